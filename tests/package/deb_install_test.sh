#!/usr/bin/env bash
# Builds the .deb from this build tree, installs it on this machine, starts the
# installed program the way its desktop entry says under an X server of its
# own, checks that the window opens with its icon and closes cleanly, and
# removes the package again, leaving the machine's packages as they were.
# Skips (77) where it cannot install packages.
# Usage: deb_install_test.sh CPACK CPACK_CONFIG
set -uo pipefail
cpack=$1
cpack_config=$2

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
source "$(dirname "$0")/../support/x_display.sh"

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
for tool in dpkg dpkg-deb apt-get; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
for tool in dpkg-shlibdeps Xvfb openbox wmctrl xdotool xprop; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh)"
done

# One run at a time on this machine: two would install over each other.
exec 8>/run/lock/quorvel-deb-test.lock
flock -w 900 8 || fail "another run of this test kept the lock"

package_state() { dpkg-query -W -f='${db:Status-Status}' quorvel 2>/dev/null; }
case "$(package_state)" in
  "" | not-installed | config-files) ;;
  *) skip "a quorvel package is already installed here; this test leaves it alone" ;;
esac

export DEBIAN_FRONTEND=noninteractive
apt_get=(apt-get -q -y -o DPkg::Lock::Timeout=300)
work=$(mktemp -d)
chmod 755 "$work"  # apt's download user reads the .deb from here
pids=()
installed=no
extra_packages=()

remove_package() {
  [ "$installed" = yes ] || return 0
  timeout 400 "${apt_get[@]}" remove quorvel >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; return 1; }
  if [ ${#extra_packages[@]} -gt 0 ]; then
    # dpkg refuses, rather than cascades, if something else came to need them.
    timeout 400 dpkg -r "${extra_packages[@]}" >>"$work/remove.log" 2>&1 || { cat "$work/remove.log"; return 1; }
  fi
  installed=no
  case "$(package_state)" in
    "" | not-installed | config-files) ;;
    *) echo "quorvel is left $(package_state) after removal"; return 1 ;;
  esac
  [ ! -e /usr/bin/quorvel ] || { echo "/usr/bin/quorvel is left after removal"; return 1; }
}
cleanup() {
  status=$?
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  remove_package || { echo "FAIL: removing the package"; status=1; }
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# The package, and what it says of itself.
timeout 300 "$cpack" -G DEB --config "$cpack_config" -B "$work/pkg" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; fail "cpack could not make the .deb"; }
debs=("$work"/pkg/quorvel_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "cpack made no single quorvel_*.deb: $(ls "$work/pkg")"
fi
deb=${debs[0]}
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libqt6gui6 libqt6core6 libexiv2-27 qt6-qpa-plugins qt6-translations-l10n; do
  [[ ", $depends," == *", $needed "* || ", $depends," == *", $needed,"* ]] \
    || fail "Depends lacks $needed: $depends"
done

# Whatever apt pulls in besides quorvel goes again afterwards.
timeout 300 apt-get -s -o Debug::NoLocking=1 install --no-install-recommends "$deb" >"$work/simulate.log" 2>&1 \
  || { cat "$work/simulate.log"; fail "apt cannot install the package"; }
mapfile -t extra_packages < <(awk '$1 == "Inst" && $2 != "quorvel" { print $2 }' "$work/simulate.log")
[ ${#extra_packages[@]} -eq 0 ] || echo "note: also installing ${extra_packages[*]}"

installed=yes
timeout 900 "${apt_get[@]}" install --no-install-recommends "$deb" >"$work/install.log" 2>&1 \
  || { cat "$work/install.log"; fail "apt-get install of the .deb failed"; }

# The desktop entry points at the installed program and at an installed icon.
entry=/usr/share/applications/quorvel.desktop
[ -f "$entry" ] || fail "no $entry"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
fi
exec_line=$(sed -n 's/^Exec=//p' "$entry")
icon_name=$(sed -n 's/^Icon=//p' "$entry")
[ "$(command -v "${exec_line%% *}")" = /usr/bin/quorvel ] || fail "Exec=$exec_line does not start /usr/bin/quorvel"
for size in 16x16 32x32 48x48 64x64 128x128 256x256; do
  png=/usr/share/icons/hicolor/$size/apps/$icon_name.png
  file "$png" | grep -q "PNG image data, ${size/x/ x }," || fail "no $size icon at $png"
done
[ -f "/usr/share/icons/hicolor/scalable/apps/$icon_name.svg" ] || fail "no scalable icon"

# Started from the entry, on a display of its own with a window manager that
# can close it from its frame.
start_x_display

HOME="$work" $exec_line >"$work/stdout.txt" 2>"$work/stderr.txt" </dev/null &
app=$!
pids+=("$app")
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Quorvel$' | head -n1)
[ -n "$window" ] || fail "the installed program showed no window (stderr: $(cat "$work/stderr.txt"))"

# The icon compiled into the program reaches the window.
icon=$(xprop -id "$window" -notype -f _NET_WM_ICON 32c ' $0x$1' _NET_WM_ICON)
[[ $icon =~ ^_NET_WM_ICON\ [1-9][0-9]*x[1-9][0-9]*$ ]] || fail "the window has no icon: $icon"

close_from_frame_expecting_exit "$app"

remove_package || fail "removing the package"
echo "PASS: $(basename "$deb") installed, ran from its desktop entry with its icon, and was removed"
