# On Windows, `cmake --install` (and so CPack) makes a folder that runs on a
# machine without Qt: the compiler's runtime, the DLLs quorvel.exe
# loads, Qt's plugins and Qt's Japanese texts go into bin/ beside it. The work
# is done by deploy_runtime.cmake at install time.

set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION bin)
include(InstallRequiredSystemLibraries)

# objdump of the same toolchain reads the DLLs a program loads.
set(deps_tool objdump)
set(deps_command "${CMAKE_OBJDUMP}")

set(dll_dirs "$<TARGET_FILE_DIR:Qt6::Core>" "$<TARGET_FILE_DIR:${QUORVEL_EXIV2_TARGET}>")
if(MINGW)
  # mingw's C++ runtime and its threads, wherever this compiler keeps them
  foreach(runtime_dll IN ITEMS libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=${runtime_dll}
                    OUTPUT_VARIABLE runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    cmake_path(GET runtime_path PARENT_PATH runtime_dir)
    list(APPEND dll_dirs "${runtime_dir}")
  endforeach()
endif()

# windeployqt runs on Windows only; a cross-build from Linux has none, and
# gets the two plugins the window needs named here instead.
if(TARGET Qt6::windeployqt)
  set(windeployqt "$<TARGET_FILE:Qt6::windeployqt>")
else()
  find_program(QUORVEL_WINDEPLOYQT NAMES windeployqt6 windeployqt
               HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" "${QT6_INSTALL_PREFIX}/tools/Qt6/bin")
  set(windeployqt "${QUORVEL_WINDEPLOYQT}")
  if(NOT QUORVEL_WINDEPLOYQT AND NOT CMAKE_CROSSCOMPILING)
    message(FATAL_ERROR "windeployqt not found")
  endif()
endif()
set(qt_plugins "")
if(NOT windeployqt)
  set(qt_plugins "platforms=$<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>"
                 "styles=$<TARGET_FILE:Qt6::QWindowsVistaStylePlugin>")
endif()

# Qt's Japanese texts; Debian's qt6-translations-l10n has the same file for a
# cross-build, whose Qt was built without its translations.
set(QUORVEL_QT_JA_QM "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS}/qtbase_ja.qm"
    CACHE FILEPATH "Qt's Japanese texts (qtbase_ja.qm), installed beside quorvel.exe")

install(CODE "
  set(QUORVEL_EXE \"\${CMAKE_INSTALL_PREFIX}/bin/$<TARGET_FILE_NAME:quorvel>\")
  set(QUORVEL_DLL_DIRS \"${dll_dirs}\")
  set(QUORVEL_DEPS_TOOL \"${deps_tool}\")
  set(QUORVEL_DEPS_COMMAND \"${deps_command}\")
  set(QUORVEL_WINDEPLOYQT \"${windeployqt}\")
  set(QUORVEL_QT_PLUGINS \"${qt_plugins}\")
  set(QUORVEL_QT_JA_QM \"${QUORVEL_QT_JA_QM}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/deploy_runtime.cmake\")
")
