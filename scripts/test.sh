#!/usr/bin/env bash
# Builds Quorvel and every test (installing what is missing) and runs them all:
# the normal build, then the unit tests again under AddressSanitizer,
# UndefinedBehaviorSanitizer and the standard library's assertions.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
yamllint --strict .github/workflows
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j2)

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=ON -DQUORVEL_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs" --target conversion_tests shell_tests
(cd build-asan && ctest --output-on-failure -j2 -L unit)
