#!/usr/bin/env bash
# Runs a Windows program under wine for CMake and CTest (the toolchain file's
# CMAKE_CROSSCOMPILING_EMULATOR). Its standard output's Windows line ends
# become "\n": CMake reads a test program's --gtest_list_tests line by line,
# and a "\r" left at a line's end would become part of each test's name.
set -o pipefail
export WINEDEBUG=${WINEDEBUG:--all}
wine "$@" | tr -d '\r'
