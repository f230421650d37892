#!/usr/bin/env bash
# Drives the real quorvel executable in its own X server, as a user would:
# press 変換開始, pick a photo in the file dialog, dismiss the message, close
# the window from its frame, and read "Exit" from its standard output.
# Usage: real_window_test.sh QUORVEL_EXECUTABLE FIXTURES_DIR
set -uo pipefail
exe=$1
fixtures=$2
for tool in Xvfb xdotool openbox wmctrl exiftool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

fail() { echo "FAIL: $*"; exit 1; }
source "$(dirname "$0")/../support/x_display.sh"
begin_x_test

start_x_display

photos="$work/photos"
mkdir -p "$photos"
if [ -f "$fixtures/Canon_40D.jpg" ]; then
  cp "$fixtures/Canon_40D.jpg" "$photos/IMG_0001.jpg"
else
  echo "note: camera photos not found at $fixtures, using a generated JPEG"
  convert -size 64x48 gradient:navy-orange "$photos/IMG_0001.jpg"
fi
chmod u+w "$photos/IMG_0001.jpg"
TZ=Asia/Tokyo touch -d '2021-05-06 07:08:09.75' "$photos/IMG_0001.jpg"

start_quorvel_and_press_start "$exe"
sleep 0.5
xdotool type --delay 15 "$photos/IMG_0001.jpg"
xdotool key Return

box=$(wait_for_window '^メッセージ$')
[ -n "$box" ] || fail "the finished message did not appear"
copy="$photos/henkanIMG_0001.jpg"
[ -f "$copy" ] || fail "no converted copy"
dates=$(exiftool -s3 -EXIF:DateTimeOriginal -EXIF:CreateDate "$copy")
[ "$dates" = $'2021:05:06 07:08:09\n2021:05:06 07:08:09' ] || fail "dates in the copy: $dates"
# the run's worker process ended before its closing message
pgrep -P "$app" >/dev/null && fail "a worker process outlived its run: $(pgrep -a -P "$app")"
focus_window "$box" || fail "the message never got the focus"
xdotool key Return

close_from_frame_expecting_exit "$app"
[ "$(wc -c <"$work/stdout.txt")" -eq 5 ] || fail "standard output is not exactly one line"
echo "PASS: converted through the real window; closing it printed Exit"
