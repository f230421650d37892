#!/usr/bin/env bash
# Builds Quorvel for Windows on this Debian machine, as users download it,
# and runs it under wine in Japanese: the executable's resources, the unit
# tests (also as the Windows runner gets them), the real program in Xvfb
# driven like a user would with wine's own file dialog, the installer and the
# ZIP. Installs what is missing; builds Qt, exiv2 and their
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
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

# --- what Explorer shows of quorvel.exe, read from the file ---
/usr/bin/python3 scripts/windows/pe-resources-check.py "$build/shell/quorvel.exe" "$version" \
  >"$cache/logs/pe-resources.log" 2>&1 || die "resources: $(tail -n1 "$cache/logs/pe-resources.log")"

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

# --- the unit tests as the Windows runner gets them: one folder with every
# DLL and plugin they load, run by the runner's script, without WINEPATH ---
stage=$build/stage
bundle=$build/unit-tests
rm -rf "$stage" "$bundle"
nice -n 10 cmake --install "$build" --prefix "$stage" >"$cache/logs/stage.log" 2>&1 || die "cmake --install failed (see $cache/logs/stage.log)"
mkdir -p "$bundle/platforms"
cp -r "$stage/bin/." "$bundle/"
cp "$build"/tests/*_tests.exe "$prefix"/bin/*.dll "$bundle/"
cp "$prefix/plugins/platforms/qoffscreen.dll" "$bundle/platforms/"
(unset WINEPATH; cd "$bundle" && TZ=Asia/Tokyo timeout 1200 wine cmd /c \
  "$(winepath -w "$repo/scripts/windows/unit-tests.cmd")" "$(winepath -w "$bundle")") \
  >"$cache/logs/unit-tests-bundle.log" 2>&1
grep -q '^PASS' "$cache/logs/unit-tests-bundle.log" ||
  die "$units; the runner's unit-tests.cmd: $(tr -d '\r' <"$cache/logs/unit-tests-bundle.log" | tail -n1)"
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null

# --- the real program under wine ---
bash scripts/windows/wine-window-check.sh "$build/shell/quorvel.exe" "$fixtures" "$shots" \
  >"$cache/logs/window-check.log" 2>&1 || die "$units; window: $(tail -n1 "$cache/logs/window-check.log")"

# --- the installer and the ZIP; an older version's installer to update ---
rm -rf "$build/packages" "$build/packages-older"
(cd "$build" && nice -n 10 cpack -G "NSIS;ZIP" -B "$build/packages") >"$cache/logs/cpack.log" 2>&1 ||
  die "$units; window check passed; cpack failed (see $cache/logs/cpack.log)"
# the same build as version 0.9.0 (cpack's -D does not override its config)
sed -e "s/\"$version\"/\"0.9.0\"/" -e "s/quorvel-$version-/quorvel-0.9.0-/" \
  "$build/CPackConfig.cmake" >"$build/CPackConfig-older.cmake"
(cd "$build" && nice -n 10 cpack --config CPackConfig-older.cmake -G NSIS -B "$build/packages-older") \
  >"$cache/logs/cpack-older.log" 2>&1 || die "$units; window check passed; cpack of an older version failed"
installer=$(ls "$build"/packages/quorvel-*.exe | head -n1)
zip=$(ls "$build"/packages/quorvel-*.zip | head -n1)
older=$(ls "$build"/packages-older/quorvel-*.exe | head -n1)
bash scripts/windows/wine-installer-check.sh "$installer" "$older" "$zip" "$version" "$shots" \
  >"$cache/logs/installer-check.log" 2>&1 ||
  die "$units; window check passed; installer: $(tail -n1 "$cache/logs/installer-check.log")"

summary "PASSED: resources of quorvel.exe; $units, and as the Windows runner runs them; the window with wine's Japanese dialog (one photo, two at once); the installer $(basename "$installer") for the user (pages, Start menu, registration, update, uninstall) and the ZIP"
