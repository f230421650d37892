# Installing Quorvel as a desktop application, and the packages CPack makes of
# it: a .deb on Linux; a ZIP and an NSIS installer on Windows. The executable
# itself is installed by shell/CMakeLists.txt.

set(QUORVEL_PACKAGING_DIR "${CMAKE_CURRENT_LIST_DIR}")

if(UNIX AND NOT APPLE)
  include(GNUInstallDirs)
  install(FILES "${QUORVEL_PACKAGING_DIR}/linux/quorvel.desktop"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
  install(DIRECTORY "${QUORVEL_PACKAGING_DIR}/icons/hicolor"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons" FILES_MATCHING PATTERN "quorvel.png")
  install(FILES "${QUORVEL_PACKAGING_DIR}/icons/quorvel.svg"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
endif()

if(WIN32)
  include("${QUORVEL_PACKAGING_DIR}/windows/WindowsDeploy.cmake")
endif()

# Values reach cpack exactly as written here.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME "quorvel")
set(CPACK_PACKAGE_VENDOR "Quorvel")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Copies photos with their file time as the Exif capture date")
set(CPACK_PACKAGE_DESCRIPTION
    "For each JPEG photo picked, Quorvel writes a copy named \"henkan\" plus the\n"
    "original name beside it, whose Exif DateTimeOriginal and DateTimeDigitized\n"
    "hold the original file's modification time. The original is never changed.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Quorvel")
set(CPACK_PACKAGE_EXECUTABLES "quorvel" "Quorvel")
set(CPACK_STRIP_FILES ON)
set(QUORVEL_PACKAGE_MAINTAINER "Quorvel developers <maintainers@quorvel.invalid>"
    CACHE STRING "Maintainer named in the packages")
set(CPACK_PACKAGE_CONTACT "${QUORVEL_PACKAGE_MAINTAINER}")

set(CPACK_SOURCE_GENERATOR "TGZ")
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/build[^/]*/" "\\.swp$")

if(WIN32)
  set(CPACK_GENERATOR "ZIP;NSIS")
else()
  set(CPACK_GENERATOR "DEB")
endif()

# Debian: the libraries come from dpkg-shlibdeps; Qt's platform plugins and
# its Japanese texts are loaded at run time, so they are named here.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUORVEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# NSIS: our own script (windows/NSIS.template.in) installs for the current
# user without an administrator prompt, adds the Start menu entry and the
# registration with Settings > Apps, and uninstalls exactly what it put there.
set(CPACK_MODULE_PATH "${QUORVEL_PACKAGING_DIR}/windows")
set(CPACK_NSIS_PACKAGE_NAME "Quorvel")
set(CPACK_NSIS_DISPLAY_NAME "Quorvel")
set(CPACK_NSIS_MUI_ICON "${QUORVEL_PACKAGING_DIR}/windows/quorvel.ico")
set(CPACK_NSIS_MUI_UNIICON "${QUORVEL_PACKAGING_DIR}/windows/quorvel.ico")
# The welcome and finish pages' picture (made by icons/generate-icons.sh)
set(CPACK_NSIS_MUI_WELCOMEFINISHPAGE_BITMAP "${QUORVEL_PACKAGING_DIR}/windows/installer-picture.bmp")
set(CPACK_NSIS_MUI_UNWELCOMEFINISHPAGE_BITMAP "${QUORVEL_PACKAGING_DIR}/windows/installer-picture.bmp")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Quorvel")
# Built on Linux, the installer is a 64-bit program like quorvel.exe, so that
# a 64-bit-only wine can run it; Windows' own NSIS has only 32-bit stubs.
# The script puts CPACK_NSIS_DEFINES among its first commands (makensis' -X
# cannot be passed through CPack: it splits the argument).
if(WIN32 AND CMAKE_HOST_UNIX)
  set(CPACK_NSIS_DEFINES "  Target amd64-unicode")
endif()

include(CPack)
