#!/usr/bin/env bash
# Installs what building, running and testing Quorvel needs on Debian 12.
# Idempotent: only missing packages are installed.
set -euo pipefail

packages=(
  # build
  g++ cmake make pkg-config qt6-base-dev libgl-dev libexiv2-dev
  # Qt's own Japanese texts and a Japanese font
  qt6-translations-l10n fonts-noto-cjk
  # tests
  googletest libgtest-dev xvfb xauth xdotool x11-utils openbox wmctrl libimage-exiftool-perl imagemagick
  clang libclang-rt-14-dev
  # packaging and its test
  dpkg-dev file desktop-file-utils tzdata
)
if [ "${1:-}" = "--run-only" ]; then
  packages=(g++ cmake make pkg-config qt6-base-dev libgl-dev libexiv2-dev qt6-translations-l10n fonts-noto-cjk)
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
