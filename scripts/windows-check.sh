#!/usr/bin/env bash
# Builds Quorvel for Windows on this Debian machine and runs it under wine:
# the unit tests, the real program in Xvfb driven like a user would, and the
# NSIS installer. Installs what is missing; builds Qt, exiv2 and their
# libraries for Windows once, into $QUORVEL_WINDOWS_CACHE (default
# ~/.cache/quorvel-windows), and reuses them. Ends with one summary line.
set -uo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
started=$(date +%s)
cache=${QUORVEL_WINDOWS_CACHE:-$HOME/.cache/quorvel-windows}
prefix=$cache/prefix
build=${QUORVEL_WINDOWS_BUILD:-$repo/build/windows-mingw}
fixtures=$repo/../shared/fixtures/photos
shots=$build/screenshots
export QUORVEL_WINDOWS_CACHE=$cache
export WINEPREFIX=$cache/wineprefix WINEARCH=win64 WINEDEBUG=-all
mkdir -p "$cache/logs"

summary() {
  echo "windows-check: $1 ($(( ($(date +%s) - started) / 60 )) min; logs in $cache/logs, screenshots in $shots)"
}
die() {
  summary "FAILED: $1"
  exit 1
}

bash scripts/windows/install-packages.sh || die "the packages could not be installed"
bash scripts/windows/build-libraries.sh >>"$cache/logs/build-libraries.log" 2>&1 ||
  die "building the Windows libraries failed (see $cache/logs/build-libraries.log)"
[ -d "$WINEPREFIX/drive_c" ] || wineboot --init >"$cache/logs/wineboot.log" 2>&1 || die "wine could not make its prefix"

# --- build ---
# gtest_discover_tests lists each test program's tests when it first runs
# them, under wine, rather than after linking.
nice -n 10 cmake -S . -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST \
  >"$cache/logs/configure.log" 2>&1 || die "configure failed (see $cache/logs/configure.log)"
nice -n 10 cmake --build "$build" -j2 >"$cache/logs/build.log" 2>&1 || die "the build failed (see $cache/logs/build.log)"
if grep 'warning:' "$cache/logs/build.log" | grep -q "^$repo/"; then
  die "the build has warnings (see $cache/logs/build.log)"
fi

# --- unit tests under wine ---
# The DLLs: the libraries built above and mingw's runtime.
winepath_of() { echo "Z:${1//\//\\}"; }
runtime_dir() { dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name="$1")"; }
export WINEPATH="$(winepath_of "$prefix/bin");$(winepath_of "$(runtime_dir libstdc++-6.dll)");$(winepath_of "$(runtime_dir libwinpthread-1.dll)")"
wineserver -p 60
# Wine's first program of a session also starts its services and may update
# the prefix, which can take longer than CTest gives a test program to list
# its tests: let a program of no consequence pay for that.
wine cmd /c exit >"$cache/logs/wine-warm-up.log" 2>&1
# Windows' time zone is the one wine finds on the host; the zone tests run
# once in Tokyo time (with everything else), then again in each other zone
# they cover.
run_ctest() {
  local log=$1
  shift
  (cd "$build" && QT_QPA_PLATFORM=offscreen nice -n 10 ctest -L unit --timeout 300 -j2 "$@") >"$log" 2>&1
}
TZ=Asia/Tokyo run_ctest "$cache/logs/unit-tests.log"
unit_status=$?
zone_tests='ExifLocalDateTime|CaptureDateOf|RealDialogs.AChosenPhotoIsConverted'
for zone in UTC America/New_York; do
  TZ=$zone run_ctest "$cache/logs/unit-tests-${zone//\//-}.log" -R "$zone_tests" || unit_status=1
done
count() { cat "$cache"/logs/unit-tests*.log | grep -E '^ *[0-9]+/[0-9]+ Test +#' | grep -cE "$1"; }
passed=$(count ' Passed ')
skipped=$(count 'Skipped ')
failed=$(count 'Failed|Timeout|Exception|Not Run')
units="unit tests under wine: $passed passed, $skipped skipped, $failed failed"
[ $unit_status -eq 0 ] || die "$units (see $cache/logs/unit-tests*.log)"

# --- the real program under wine ---
bash scripts/windows/wine-window-check.sh "$build/shell/quorvel.exe" "$fixtures" "$shots" \
  >"$cache/logs/window-check.log" 2>&1 || die "$units; window: $(tail -n1 "$cache/logs/window-check.log")"

# --- the installer ---
rm -rf "$build/packages"
(cd "$build" && nice -n 10 cpack -G NSIS -B "$build/packages") >"$cache/logs/cpack.log" 2>&1 ||
  die "$units; window check passed; cpack failed (see $cache/logs/cpack.log)"
installer=$(ls "$build"/packages/quorvel-*.exe | head -n1)
bash scripts/windows/wine-installer-check.sh "$installer" "$shots" >"$cache/logs/installer-check.log" 2>&1 ||
  die "$units; window check passed; installer: $(tail -n1 "$cache/logs/installer-check.log")"

summary "PASSED: $units; the window under wine; the installer $(basename "$installer")"
