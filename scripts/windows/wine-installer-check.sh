#!/usr/bin/env bash
# Checks what a Japanese Windows user downloads, under wine in Japanese:
# - the installer, silently, for the current user (installed-check.cmd, the
#   same script the real Windows runner runs): files, Start menu entry,
#   registration with Settings > Apps, the installed program started and
#   closed, and an uninstall that leaves none of it;
# - the ZIP: unpacked, quorvel.exe starts from its folder and writes nothing
#   anywhere else;
# - the installer's pages in Japanese (screenshots), Quorvel's picture on its
#   welcome and finish pages, the installed program
#   converting a photo chosen in wine's file dialog and ending with "Exit";
# - a newer version installed over an older one replacing it;
# - the uninstaller removing the program and nothing the user made.
#
# Usage: wine-installer-check.sh INSTALLER OLDER_INSTALLER ZIP VERSION SCREENSHOT_DIR
# WINEPREFIX must be set.
set -uo pipefail
installer=$1
older_installer=$2
zip=$3
version=$4
shots=$5
mkdir -p "$shots"
unset WINEPATH
# Without wine's menu builder, which copies Windows' Start menu into this
# machine's own menus: it runs on its own schedule, after a shortcut is
# saved and again at the start of each session (to drop the entries of
# shortcuts since deleted), and records what it did in the registry.
export WINEDLLOVERRIDES=winemenubuilder.exe=d
here=$(cd "$(dirname "$0")" && pwd)

fail() { echo "FAIL: $*"; exit 1; }
source "$here/../../tests/support/x_display.sh"
begin_x_test
source "$here/wine_helpers.sh"

start_x_display
use_wine_on_this_display

winpath() { winepath -w "$1" 2>/dev/null; }
unixpath() { winepath -u "$1" 2>/dev/null; }
local_appdata=$(unixpath "$(wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')")
[ -d "$local_appdata" ] || fail "wine's %LOCALAPPDATA% was not found"
app_dir="$local_appdata/Programs/Quorvel"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvel'
registered_value() {
  wine reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' | awk -v name="$1" '$1 == name { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'
}
wine_timeout() { timeout "$1" wine "${@:2}" >>"$work/wine-programs.txt" 2>&1; }

# Quorvel's picture on the installer's page in screenshot $1 (named $2): the
# colour of the picture's panel fills the picture's place, and the picture
# is in the middle of it pixel for pixel: not NSIS's stock picture, neither
# scaled nor stretched, in its own colours.
picture="$here/../../packaging/windows/installer-picture.bmp"
check_picture() {
  local panel size place pw ph w h x y differing
  panel=$(convert "$picture" -format '%[pixel:p{0,0}]' info:)
  size=$(identify -format '%wx%h' "$picture")
  # the smallest rectangle around every pixel of the panel's colour
  place=$(convert "$1" -fill black +opaque "$panel" -format '%@' info: 2>/dev/null)
  IFS='x+' read -r pw ph <<<"$size"
  IFS='x+' read -r w h x y <<<"$place"
  [ "$w" -ge "$pw" ] && [ "$h" -ge "$ph" ] ||
    fail "the $2 page has no place of the panel's colour as large as Quorvel's picture ($size): only $place"
  x=$((x + w / 2 - pw / 2))
  y=$((y + h / 2 - ph / 2))
  differing=$(convert "$1" -crop "${size}+$x+$y" +repage png:- | compare -metric AE - "$picture" null: 2>&1)
  [ "$differing" = 0 ] ||
    fail "the $2 page does not show Quorvel's picture as it is: $differing of its pixels differ in the middle of its place ($place)"
  echo "ok: the $2 page shows Quorvel's picture unscaled in the middle of its place ($place)"
}

# --- silently, for the current user: the same check as on Windows ---
rm -rf "$app_dir"
timeout 300 wine cmd /c "$(winpath "$here/installed-check.cmd")" "$(winpath "$installer")" "$version" \
  >"$work/installed-check.txt" 2>&1
tr -d '\r' <"$work/installed-check.txt" | grep -E '^(ok|FAIL|PASS)' | sed 's/^/  cmd: /'
grep -q '^PASS' "$work/installed-check.txt" || fail "installed-check.cmd: $(tr -d '\r' <"$work/installed-check.txt" | tail -n1)"
echo "ok: installed-check.cmd passed under wine"

# --- the ZIP: unpacked and started, writes nothing outside its folder ---
zip_dir="$WINEPREFIX/drive_c/Quorvel ZIP"
rm -rf "$zip_dir"
mkdir -p "$zip_dir"
unzip -q "$zip" -d "$zip_dir" || fail "the ZIP could not be unpacked"
zip_exe=$(find "$zip_dir" -name quorvel.exe | head -n1)
[ -n "$zip_exe" ] || fail "no quorvel.exe in the ZIP"
# The registry is compared as saved at the end of two sessions that differ
# only by quorvel.exe: one of no consequence, then its own. wineserver
# saves the registry when it chooses, and a session's start carries out
# what the uninstaller left for a restart. Both sessions are in
# quorvel.exe's time zone, which wine records when it changes.
TZ=Asia/Tokyo use_wine_on_this_display
end_wine_session
save_registry "$work/registry-before-zip"
touch "$work/before-zip"
sleep 1
TZ=Asia/Tokyo use_wine_on_this_display
start_quorvel "$(winpath "$zip_exe")"
window=$(wait_for_window '^Quorvel$')
[ -n "$window" ] || fail "quorvel.exe from the ZIP showed no window: $(cat "$work/stderr.txt")"
sleep 2
close_from_frame_expecting_exit_line "$app"
end_wine_session
written=$(find "$WINEPREFIX/drive_c" -newer "$work/before-zip" -type f \
  ! -path "$zip_dir/*" ! -path '*/Temp/*' ! -path '*/temp/*' ! -path '*/windows/*' 2>/dev/null | head -n5)
[ -z "$written" ] || fail "quorvel.exe from the ZIP wrote outside its folder: $written"
changes=$(registry_changes_since "$work/registry-before-zip") || fail "$changes"
[ -z "$changes" ] || fail "quorvel.exe from the ZIP wrote to the registry: $(head -n3 <<<"$changes" | paste -s -d '|' | sed 's/|/; /g')"
rm -rf "$zip_dir"
use_wine_on_this_display
echo "ok: the ZIP: quorvel.exe started from its folder, closed with Exit, wrote nothing elsewhere"

# --- the installer's pages, in Japanese, as a user goes through them ---
rm -rf "$app_dir"
wine_windows >"$work/windows-before"
wine "$installer" >>"$work/wine-programs.txt" 2>&1 &
pids+=($!)
page=$(wait_for_new_window "$work/windows-before")
[ -n "$page" ] || fail "the installer showed no window"
sleep 2
shoot "$page" "$shots/installer-1-welcome.png"
check_picture "$shots/installer-1-welcome.png" welcome
title=$(xdotool getwindowname "$page")
case "$title" in *セットアップ*) ;; *) fail "the installer's title is not Japanese: $title" ;; esac
xdotool key Return   # 次へ
sleep 2
shoot "$page" "$shots/installer-2-folder.png"
xdotool key Return   # インストール
for _ in $(seq 150); do [ -f "$app_dir/bin/quorvel.exe" ] && [ -f "$app_dir/Uninstall.exe" ] && break; sleep 0.2; done
sleep 3
shoot "$page" "$shots/installer-3-finished.png"
check_picture "$shots/installer-3-finished.png" finish
# 完了, with "run Quorvel" ticked as it comes: the program starts
xdotool key Return
started=$(wait_for_window '^Quorvel$')
[ -n "$started" ] || fail "the finished installer did not start Quorvel"
sleep 2
timeout 10 wmctrl -c Quorvel
for _ in $(seq 50); do xdotool search --onlyvisible --name '^Quorvel$' >/dev/null 2>&1 || break; sleep 0.2; done
[ "$(registered_value DisplayVersion)" = "$version" ] || fail "after the pages, the registered version is $(registered_value DisplayVersion)"
echo "ok: installed through its Japanese pages ($title) into $(winpath "$app_dir"); it started Quorvel at the end"

# --- the installed program converts a photo and ends with Exit ---
photos="$WINEPREFIX/drive_c/インストール後の写真"
rm -rf "$photos"
mkdir -p "$photos"
convert -size 64x48 gradient:navy-orange "$photos/IMG_0100.jpg"
TZ=Asia/Tokyo touch -d '2023-03-04 05:06:07' "$photos/IMG_0100.jpg"
start_quorvel "$(winpath "$app_dir/bin/quorvel.exe")"
window=$(wait_for_window '^Quorvel$')
[ -n "$window" ] || fail "the installed program showed no window: $(cat "$work/stderr.txt")"
sleep 2
shoot "$window" "$shots/installed-window.png"
wine_windows >"$work/windows-before"
press_start "$window"
dialog=$(wait_for_new_window "$work/windows-before")
[ -n "$dialog" ] || fail "the installed program's file dialog did not appear"
sleep 1.5
shoot "$dialog" "$shots/installed-file-dialog.png"
enter_text 'C:\インストール後の写真\IMG_0100.jpg'
sleep 0.5
xdotool key Return
box=$(wait_for_window '^メッセージ$')
[ -n "$box" ] || fail "the installed program showed no finished message"
timeout 5 xdotool windowactivate --sync "$box" 2>/dev/null
xdotool key Return
for _ in $(seq 50); do xdotool search --onlyvisible --name '^メッセージ$' >/dev/null 2>&1 || break; sleep 0.2; done
dates=$(exiftool -s3 -EXIF:DateTimeOriginal -EXIF:CreateDate "$photos/henkanIMG_0100.jpg" 2>&1)
[ "$dates" = $'2023:03:04 05:06:07\n2023:03:04 05:06:07' ] || fail "dates in the installed program's copy: $dates"
close_from_frame_expecting_exit_line "$app"
echo "ok: the installed program converted a photo (exiftool reads 2023:03:04 05:06:07 twice) and ended with Exit"

# --- a newer version over an older one ---
wine_timeout 120 "$(winpath "$app_dir/Uninstall.exe")" /S || fail "the uninstaller failed"
for _ in $(seq 300); do [ -e "$app_dir" ] || break; sleep 0.2; done
wine_timeout 300 "$older_installer" /S || fail "the older installer failed"
older_version=$(registered_value DisplayVersion)
[ -n "$older_version" ] && [ "$older_version" != "$version" ] || fail "the older installer registered version [$older_version]"
touch -d '2000-01-01' "$app_dir/bin/quorvel.exe"
wine_timeout 300 "$installer" /S || fail "the newer installer failed over the older one"
[ "$(registered_value DisplayVersion)" = "$version" ] ||
  fail "after installing $version over $older_version, the registration says $(registered_value DisplayVersion)"
[ -n "$(find "$app_dir/bin/quorvel.exe" -newermt '2000-01-02')" ] || fail "the newer installer left the older quorvel.exe"
[ "$(wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' 2>/dev/null | tr -d '\r' | grep -ci 'Quorvel$')" -eq 1 ] ||
  fail "not one registration after the update"
echo "ok: $version installed over $older_version replaced it: one registration, the new files"

# --- uninstalling keeps what the user made ---
uninstaller=$(registered_value UninstallString | tr -d '"')
[ -n "$uninstaller" ] || fail "no uninstaller registered"
wine_timeout 120 "$uninstaller" /S || fail "the uninstaller failed"
for _ in $(seq 300); do [ -e "$app_dir" ] || break; sleep 0.2; done
[ -e "$app_dir" ] && fail "the uninstaller left $(find "$app_dir" | head -n5)"
[ -z "$(registered_value DisplayName)" ] || fail "the uninstaller left the registration"
[ -e "$(unixpath "$(wine cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')")/Microsoft/Windows/Start Menu/Programs/Quorvel.lnk" ] &&
  fail "the uninstaller left the Start menu entry"
[ -f "$photos/henkanIMG_0100.jpg" ] && [ -f "$photos/IMG_0100.jpg" ] || fail "the uninstaller removed the user's photos"
echo "ok: the uninstaller removed the program, its Start menu entry and registration, and kept the user's photos and copies"
rm -rf "$photos"

end_wine_session
echo "PASS: installer and ZIP under wine"
