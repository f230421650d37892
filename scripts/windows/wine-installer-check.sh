#!/usr/bin/env bash
# Installs Quorvel from its NSIS installer under wine, silently, starts the
# installed quorvel.exe from its install folder with nothing but what the
# installer put there (no WINEPATH), checks that Qt's own file dialog speaks
# Japanese (the Qt texts deployed beside it), closes it from the frame, and
# uninstalls it again.
#
# Usage: wine-installer-check.sh INSTALLER SCREENSHOT_DIR
# WINEPREFIX must be set.
set -uo pipefail
installer=$1
shots=$2
mkdir -p "$shots"
unset WINEPATH

fail() { echo "FAIL: $*"; exit 1; }
source "$(dirname "$0")/../../tests/support/x_display.sh"
begin_x_test
source "$(dirname "$0")/wine_helpers.sh"

start_x_display
use_wine_on_this_display

install_dir="$WINEPREFIX/drive_c/Program Files/Quorvel"
rm -rf "$install_dir"
timeout 300 wine "$installer" /S || fail "the installer failed"
for _ in $(seq 150); do [ -f "$install_dir/bin/quorvel.exe" ] && break; sleep 0.2; done
for file in bin/quorvel.exe bin/Qt6Core.dll bin/Qt6Gui.dll bin/Qt6Widgets.dll \
            bin/platforms/qwindows.dll bin/styles/qwindowsvistastyle.dll bin/translations/qtbase_ja.qm \
            Uninstall.exe; do
  [ -f "$install_dir/$file" ] || fail "the installer did not put $file in C:\\Program Files\\Quorvel"
done
echo "ok: installed silently: $(cd "$install_dir" && find . -type f | sort | sed 's|^\./||' | tr '\n' ' ')"

# On Windows the file dialog is the system's own (under wine, wine's); Qt's
# Japanese texts show in Qt's dialog, which the platform option
# dialogs=none puts in its place.
start_quorvel 'C:\Program Files\Quorvel\bin\quorvel.exe' QT_QPA_PLATFORM=windows:dialogs=none
window=$(wait_for_window '^Quorvel$')
[ -n "$window" ] || fail "the installed program showed no window: $(cat "$work/stderr.txt")"
sleep 2
shoot "$window" "$shots/installed-window.png"
press_start "$window"
# Qt's dialog is titled 開く once Qt's Japanese texts are loaded
dialog=$(wait_for_second_window '^開く$' "$window")
[ -n "$dialog" ] || fail "the file dialog did not appear"
sleep 1
shoot "$dialog" "$shots/installed-file-dialog.png"
[ "$(xdotool getwindowname "$dialog")" = "開く" ] ||
  fail "the file dialog is titled $(xdotool getwindowname "$dialog"), not 開く: Qt's Japanese texts were not loaded"
xdotool key Escape
box=$(wait_for_window '^メッセージ$')
[ -n "$box" ] || fail "no finished message after the dialog was cancelled"
timeout 5 xdotool windowactivate --sync "$box" 2>/dev/null
xdotool key Return
for _ in $(seq 50); do xdotool search --onlyvisible --name '^メッセージ$' >/dev/null 2>&1 || break; sleep 0.2; done
close_from_frame_expecting_exit_line "$app"
echo "ok: the installed quorvel.exe started from its folder, its file dialog in Japanese, and closed with Exit"

timeout 120 wine 'C:\Program Files\Quorvel\Uninstall.exe' /S || fail "the uninstaller failed"
# the uninstaller copies itself elsewhere and removes the folder from there
for _ in $(seq 300); do [ -e "$install_dir/bin/quorvel.exe" ] || break; sleep 0.2; done
[ -e "$install_dir/bin/quorvel.exe" ] && fail "the uninstaller left quorvel.exe"
left=$( [ -d "$install_dir" ] && find "$install_dir" -mindepth 1 | head -n5)
[ -z "$left" ] || fail "the uninstaller left: $left"
echo "ok: the uninstaller removed it"
echo "PASS: installer under wine"
