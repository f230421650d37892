# What the quorvel executable carries inside it: the window icon as a Qt
# resource and, on Windows, the .exe's icon, version information and
# application manifest, built as a GUI program (no console window).

set(QUORVEL_PACKAGING_DIR "${CMAKE_CURRENT_LIST_DIR}")

# The window icon at ":/quorvel/quorvel.png", for every program that shows the
# main window.
function(quorvel_add_window_icon target)
  set(icon "${QUORVEL_PACKAGING_DIR}/icons/hicolor/256x256/apps/quorvel.png")
  set_source_files_properties("${icon}" PROPERTIES QT_RESOURCE_ALIAS quorvel.png)
  qt_add_resources(${target} quorvel_window_icon PREFIX /quorvel FILES "${icon}")
endfunction()

function(quorvel_make_windows_app target)
  if(NOT WIN32)
    return()
  endif()
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)

  set(QUORVEL_ICO "${QUORVEL_PACKAGING_DIR}/windows/quorvel.ico")
  configure_file("${QUORVEL_PACKAGING_DIR}/windows/quorvel.rc.in" "${CMAKE_CURRENT_BINARY_DIR}/quorvel.rc" @ONLY)
  target_sources(${target} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/quorvel.rc")

  set(QUORVEL_MANIFEST "${QUORVEL_PACKAGING_DIR}/windows/quorvel.manifest")
  configure_file("${QUORVEL_PACKAGING_DIR}/windows/quorvel_manifest.rc.in"
                 "${CMAKE_CURRENT_BINARY_DIR}/quorvel_manifest.rc" @ONLY)
  target_sources(${target} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/quorvel_manifest.rc")
endfunction()
