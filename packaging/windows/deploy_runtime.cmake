# Runs at install time for Windows (set up in WindowsDeploy.cmake). Puts
# beside the installed quorvel.exe what it needs to start on a machine
# without Qt: every DLL it and its Qt plugins load that Windows does
# not ship, the plugins themselves (through windeployqt, or the ones named in
# QUORVEL_QT_PLUGINS where there is none), and Qt's own Japanese texts in
# translations/, where the program looks first.
#
# Set by the caller: QUORVEL_EXE, QUORVEL_DLL_DIRS, QUORVEL_DEPS_TOOL,
# QUORVEL_DEPS_COMMAND, QUORVEL_WINDEPLOYQT, QUORVEL_QT_PLUGINS (a list of
# FOLDER=DLL), QUORVEL_QT_JA_QM.

cmake_path(GET QUORVEL_EXE PARENT_PATH bin_dir)

set(plugins "")
foreach(entry IN LISTS QUORVEL_QT_PLUGINS)
  string(REGEX MATCH "^([^=]+)=(.*)$" matched "${entry}")
  file(INSTALL "${CMAKE_MATCH_2}" DESTINATION "${bin_dir}/${CMAKE_MATCH_1}")
  cmake_path(GET CMAKE_MATCH_2 FILENAME plugin_name)
  list(APPEND plugins "${bin_dir}/${CMAKE_MATCH_1}/${plugin_name}")
endforeach()

set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM "windows+pe")
set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL "${QUORVEL_DEPS_TOOL}")
set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND "${QUORVEL_DEPS_COMMAND}")
# The DLL named `name` in one of QUORVEL_DLL_DIRS, whatever the case of its
# file name, or "".
function(find_dll_ignoring_case name result)
  foreach(dir IN LISTS QUORVEL_DLL_DIRS)
    file(GLOB candidates LIST_DIRECTORIES false "${dir}/*.dll")
    foreach(candidate IN LISTS candidates)
      cmake_path(GET candidate FILENAME candidate_name)
      string(TOLOWER "${candidate_name}" candidate_name)
      if(candidate_name STREQUAL name)
        set(${result} "${candidate}" PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
  set(${result} "" PARENT_SCOPE)
endfunction()

# CMake looks for each DLL under its name in lower case. On Linux, where file
# names keep their case, that misses Qt6Core.dll and the like: those are found
# here, and what they load is looked for in turn.
set(executables "${QUORVEL_EXE}")
set(modules ${plugins})
set(libraries "")
set(deployed "")
while(executables OR modules OR libraries)
  file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES ${executables}
    MODULES ${modules}
    LIBRARIES ${libraries}
    DIRECTORIES ${QUORVEL_DLL_DIRS}
    PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-"
    POST_EXCLUDE_REGEXES "[/\\\\][Ww][Ii][Nn][Dd][Oo][Ww][Ss][/\\\\]"
    RESOLVED_DEPENDENCIES_VAR dlls
    UNRESOLVED_DEPENDENCIES_VAR unresolved
  )
  set(executables "")
  set(modules "")
  set(libraries "")
  foreach(name IN LISTS unresolved)
    find_dll_ignoring_case("${name}" dll)
    if(dll)
      list(APPEND dlls "${dll}")
      list(APPEND libraries "${dll}")
    elseif(CMAKE_HOST_WIN32)
      # Windows' own DLLs are found only on Windows; anything else missing is ours.
      message(FATAL_ERROR "quorvel.exe needs ${name}, which is in none of: ${QUORVEL_DLL_DIRS}")
    endif()
  endforeach()
  if(deployed)
    list(REMOVE_ITEM libraries ${deployed})
  endif()
  foreach(dll IN LISTS dlls)
    list(FIND deployed "${dll}" index)
    if(index EQUAL -1)
      file(INSTALL "${dll}" DESTINATION "${bin_dir}")
      list(APPEND deployed "${dll}")
    endif()
  endforeach()
endwhile()

if(QUORVEL_WINDEPLOYQT)
  execute_process(
    COMMAND "${QUORVEL_WINDEPLOYQT}" --no-translations --no-compiler-runtime --no-system-d3d-compiler
            --no-opengl-sw "${QUORVEL_EXE}"
    COMMAND_ERROR_IS_FATAL ANY)
endif()

# windeployqt would merge Qt's texts into qt_ja.qm; the program loads
# qtbase_ja.qm, so that file is copied as it is.
if(EXISTS "${QUORVEL_QT_JA_QM}")
  file(INSTALL "${QUORVEL_QT_JA_QM}" DESTINATION "${bin_dir}/translations")
else()
  message(WARNING "No ${QUORVEL_QT_JA_QM}: Qt's dialogs will not be in Japanese")
endif()
