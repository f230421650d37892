#!/usr/bin/env bash
# Builds, once, the Windows libraries Quorvel and its tests need (Qt's base
# and its Japanese texts, exiv2 with expat and zlib, GoogleTest) from Debian's
# own source packages with mingw-w64, into $QUORVEL_WINDOWS_CACHE/prefix.
# Each library leaves a stamp there when it is installed and is skipped on
# later runs. Nothing is written into the repository.
#
# Usage: build-libraries.sh [LIBRARY...]
#   (zlib expat googletest qtbase qt_translations exiv2; all by default)
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
cache=${QUORVEL_WINDOWS_CACHE:-$HOME/.cache/quorvel-windows}
prefix=$cache/prefix
toolchain=$repo/cmake/mingw-w64-x86_64.cmake
jobs=${QUORVEL_WINDOWS_JOBS:-2}
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
mkdir -p "$cache/src" "$cache/build" "$prefix"

# Unpacks Debian's source package $1 (with Debian's patches applied) and
# prints its folder.
debian_source() {
  local package=$1 dir
  dir=$(find "$cache/src" -mindepth 1 -maxdepth 1 -type d -name "$package-[0-9]*" | head -n1)
  if [ -z "$dir" ]; then
    # the base suite: security updates' sources are not on every mirror
    (cd "$cache/src" && apt-get source -qq "$package/$suite" >/dev/null 2>&1)
    dir=$(find "$cache/src" -mindepth 1 -maxdepth 1 -type d -name "$package-[0-9]*" | head -n1)
  fi
  [ -n "$dir" ] || { echo "apt-get source $package/$suite gave no folder" >&2; exit 1; }
  echo "$dir"
}

# cmake_build NAME SOURCE_DIR CMAKE_ARGS...: configure, build, install. A
# build cut short carries on from where it stopped.
cmake_build() {
  local name=$1 src=$2
  shift 2
  local build=$cache/build/$name
  nice -n 10 cmake -S "$src" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" "$@"
  nice -n 10 cmake --build "$build" -j"$jobs"
  nice -n 10 cmake --install "$build"
}

# Static: Debian's source lacks win32/zlib1.rc, which the DLL's build needs.
# Only exiv2 uses it (Qt has its own copy).
build_zlib() {
  local src build=$cache/build/zlib
  src=$(debian_source zlib)
  nice -n 10 cmake -S "$src" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix"
  nice -n 10 cmake --build "$build" -j"$jobs" --target zlibstatic
  mkdir -p "$prefix/include" "$prefix/lib"
  cp "$src/zlib.h" "$build/zconf.h" "$prefix/include/"
  cp "$build/libzlibstatic.a" "$prefix/lib/libz.a"
}

# Without DTD support: Debian's security patches test XML_DTD == 1, which the
# CMake build defines empty. exiv2's XMP parsing needs none of it.
build_expat() {
  cmake_build expat "$(debian_source expat)/expat" -DEXPAT_DTD=OFF \
    -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF \
    -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF
}

# Only what Quorvel uses: Core, Gui, Widgets, the Windows platform plugin and
# style, and Test for the shell tests. Debian's moc, rcc and uic serve the
# build. The Windows platform plugin of 6.4 does not compile without OpenGL,
# which comes out as dynamic GL; Debian's source lacks the wintab header that
# tablet events need.
build_qtbase() {
  cmake_build qtbase "$(debian_source qt6-base)" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_tabletevent=OFF \
    -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
    -DFEATURE_testlib=ON -DFEATURE_system_zlib=OFF -DFEATURE_zstd=OFF
}

# Qt's Japanese texts: .qm files are the same on every platform, so Debian's
# qt6-translations-l10n serves the Windows Qt too.
build_qt_translations() {
  mkdir -p "$prefix/translations"
  cp /usr/share/qt6/translations/qtbase_ja.qm "$prefix/translations/"
}

# exiv2 as Quorvel uses it: the library with XMP and PNG support, nothing else.
build_exiv2() {
  cmake_build exiv2 "$(debian_source exiv2)" \
    -DBUILD_SHARED_LIBS=ON -DEXIV2_ENABLE_XMP=ON -DEXIV2_ENABLE_PNG=ON \
    -DEXIV2_ENABLE_BMFF=ON -DEXIV2_ENABLE_NLS=OFF -DEXIV2_ENABLE_WEBREADY=OFF \
    -DEXIV2_ENABLE_CURL=OFF -DEXIV2_ENABLE_SSH=OFF -DEXIV2_ENABLE_VIDEO=OFF \
    -DEXIV2_BUILD_SAMPLES=OFF -DEXIV2_BUILD_EXIV2_COMMAND=OFF \
    -DEXIV2_BUILD_UNIT_TESTS=OFF -DEXIV2_BUILD_DOC=OFF \
    -DEXIV2_ENABLE_PRINTUCS2=OFF -DEXIV2_TEAM_WARNINGS_AS_ERRORS=OFF
}

# GoogleTest from Debian's googletest package, which holds its sources.
build_googletest() {
  cmake_build googletest /usr/src/googletest -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON
}

libraries=("$@")
[ ${#libraries[@]} -gt 0 ] || libraries=(zlib expat googletest qtbase qt_translations exiv2)
for lib in "${libraries[@]}"; do
  stamp=$prefix/.built-$lib
  [ -f "$stamp" ] && continue
  start=$(date +%s)
  "build_$lib"
  echo "$lib built in $(( $(date +%s) - start )) s on $(date -u +%FT%TZ)" > "$stamp"
  cat "$stamp"
done
