#!/usr/bin/env bash
# Installs what cross-building Quorvel for Windows and running it under wine
# needs on Debian 12, and enables Debian's source packages (deb-src) for the
# suites already configured, so that Qt, exiv2, expat and zlib can be built
# from Debian's own sources. Idempotent: only what is missing is changed.
set -euo pipefail

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
need_update=0

# deb822 sources: "Types: deb" becomes "Types: deb deb-src" for Debian's suites.
for f in /etc/apt/sources.list.d/debian.sources; do
  [ -f "$f" ] || continue
  if grep -q '^Types: deb$' "$f"; then
    $sudo sed -i 's/^Types: deb$/Types: deb deb-src/' "$f"
    need_update=1
  fi
done
# one-line sources
if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list &&
   ! grep -q '^deb-src ' /etc/apt/sources.list; then
  grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $sudo tee -a /etc/apt/sources.list >/dev/null
  need_update=1
fi

packages=(
  # cross compilers (the posix flavour has std::thread) and build tools
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  cmake ninja-build make pkg-config dpkg-dev
  # Debian's own moc, rcc and uic serve the cross-build; Qt's Japanese texts
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
  # running Windows programs (64-bit only: wine32 needs a kernel that runs
  # i386 programs, which this one need not), and the installer
  wine wine64 nsis
  # the window checks
  xvfb xauth xdotool xclip x11-utils openbox wmctrl imagemagick libimage-exiftool-perl
  fonts-noto-cjk tzdata locales unzip
  # reading the built quorvel.exe's resources
  python3-pefile
)
missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || [ $need_update -eq 1 ]; then
  $sudo apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Wine speaks the language of the locale it runs in: the window and installer
# checks run in Japanese.
if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf8'; then
  $sudo sed -i 's/^# *ja_JP.UTF-8 UTF-8/ja_JP.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  $sudo locale-gen >/dev/null
fi
