# How Quorvel's own code is compiled: its warnings and, in the checking
# builds, the sanitizers and the standard library's assertions. Each of our
# targets links quorvel_build_flags; the libraries we use are left as they are.
add_library(quorvel_build_flags INTERFACE)
target_compile_options(quorvel_build_flags INTERFACE -Wall -Wextra)

if(QUORVEL_SANITIZE OR QUORVEL_FUZZ)
  target_compile_options(quorvel_build_flags INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(quorvel_build_flags INTERFACE -fsanitize=address,undefined)
  # the standard library's own checks: `*` on an empty optional, `[]` out of range
  target_compile_definitions(quorvel_build_flags INTERFACE _GLIBCXX_ASSERTIONS)
endif()
if(QUORVEL_FUZZ)
  # coverage for libFuzzer in every library the fuzz targets link
  target_compile_options(quorvel_build_flags INTERFACE -fsanitize=fuzzer-no-link -g)
endif()

# quorvel_target_flags(TARGET...): our own flags for these targets.
function(quorvel_target_flags)
  foreach(target ${ARGN})
    target_link_libraries(${target} PRIVATE quorvel_build_flags)
  endforeach()
endfunction()
