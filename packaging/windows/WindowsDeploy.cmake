# On Windows, `cmake --install` (and so CPack) makes a folder that runs on a
# machine without Qt or vcpkg: the MSVC runtime, the DLLs quorvel.exe loads,
# Qt's plugins and Qt's Japanese texts go into bin/ beside it. The work is
# done by deploy_runtime.cmake at install time.

set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION bin)
include(InstallRequiredSystemLibraries)

if(MSVC)
  # dumpbin sits beside the linker.
  cmake_path(GET CMAKE_LINKER PARENT_PATH linker_dir)
  find_program(QUORVEL_DUMPBIN dumpbin HINTS "${linker_dir}" REQUIRED)
  set(deps_tool dumpbin)
  set(deps_command "${QUORVEL_DUMPBIN}")
else()
  set(deps_tool objdump)
  set(deps_command "${CMAKE_OBJDUMP}")
endif()

if(TARGET Qt6::windeployqt)
  set(windeployqt "$<TARGET_FILE:Qt6::windeployqt>")
else()
  find_program(QUORVEL_WINDEPLOYQT NAMES windeployqt6 windeployqt
               HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" "${QT6_INSTALL_PREFIX}/tools/Qt6/bin" REQUIRED)
  set(windeployqt "${QUORVEL_WINDEPLOYQT}")
endif()

install(CODE "
  set(QUORVEL_EXE \"\${CMAKE_INSTALL_PREFIX}/bin/$<TARGET_FILE_NAME:quorvel>\")
  set(QUORVEL_DLL_DIRS \"$<TARGET_FILE_DIR:Qt6::Core>;$<TARGET_FILE_DIR:${QUORVEL_EXIV2_TARGET}>\")
  set(QUORVEL_DEPS_TOOL \"${deps_tool}\")
  set(QUORVEL_DEPS_COMMAND \"${deps_command}\")
  set(QUORVEL_WINDEPLOYQT \"${windeployqt}\")
  set(QUORVEL_QT_JA_QM \"${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS}/qtbase_ja.qm\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/deploy_runtime.cmake\")
")
