#!/usr/bin/env bash
# Builds Quorvel (installing what is missing) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --run-only
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_BUILD_TESTS=OFF >/dev/null
cmake --build build --target quorvel -j"$(nproc)" >/dev/null
exec ./build/shell/quorvel
