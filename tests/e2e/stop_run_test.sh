#!/usr/bin/env bash
# Stops a long run of the real quorvel executable from its progress window
# with Esc, in its own X server: the run chooses 3,000 small photos (Ctrl+A
# in the file dialog), Esc comes once the progress window is up, and then
# the closing message appears and the files on disk are the copies of the
# first photos, each with its dates, with no partial file, the photos
# themselves untouched and no worker left. (The message's count is checked
# by the real dialogs test: Qt's message box offers its text to no X tool.)
# Usage: stop_run_test.sh QUORVEL_EXECUTABLE
set -uo pipefail
exe=$1
for tool in Xvfb xdotool openbox wmctrl exiftool convert; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

fail() { echo "FAIL: $*"; exit 1; }
source "$(dirname "$0")/../support/x_display.sh"
begin_x_test
start_x_display

photos="$work/photos"
mkdir -p "$photos"
# 3,000 copies of one photo, cut apart by one split: a process a photo
# took minutes on a busy disk
convert -size 32x24 gradient:navy-orange "$work/one.jpg"
size=$(stat -c %s "$work/one.jpg")
cp "$work/one.jpg" "$work/many"
for _ in $(seq 12); do cat "$work/many" "$work/many" >"$work/twice" && mv "$work/twice" "$work/many"; done
head -c $((size * 3000)) "$work/many" |
  split -b "$size" -d -a 4 --numeric-suffixes=1 --additional-suffix=.jpg - "$photos/p"
TZ=Asia/Tokyo touch -d '2021-05-06 07:08:09' "$photos"/*.jpg
before=$(cd "$photos" && ls | xargs md5sum | md5sum)
[ "$(ls "$photos" | wc -l)" -eq 3000 ] || fail "the photos were not made"

start_quorvel_and_press_start "$exe"
# the worker is there while the user chooses
sleep 0.5
pgrep -P "$app" >/dev/null || fail "no worker while the file dialog is open"
# into the folder, then every photo in its list
xdotool type --delay 15 "$photos/"
xdotool key Return
# Ctrl+A in the file list: on a busy machine the dialog may still be
# reading the folder, and selecting nothing it stays open, as it would for
# a user, who then presses Ctrl+A again once the list is there.
dialog_open() { xdotool search --onlyvisible --name '開く|Open|ファイル' 2>/dev/null | grep -qx "$dialog"; }
for attempt in 1 2 3 4 5; do
  sleep 1
  xdotool key shift+Tab ctrl+a
  sleep 0.5
  xdotool key Tab Return
  for _ in $(seq 25); do dialog_open || break; sleep 0.2; done
  dialog_open || break
  echo "note: the file list selected nothing at attempt $attempt; again"
done
dialog_open && fail "the file dialog took no choice"

progress=$(wait_for_window '^変換中$')
[ -n "$progress" ] || fail "the progress window did not appear (windows: $(xdotool search --onlyvisible --name . 2>/dev/null | while read -r w; do printf '[%s] ' "$(xdotool getwindowname "$w" 2>/dev/null)"; done), copies: $(ls "$photos" | grep -c '^henkan'), worker: $(pgrep -P "$app" | wc -l))"
focus_window "$progress" || fail "the progress window never got the focus (active: $(xdotool getactivewindow getwindowname 2>&1))"
xdotool key Escape

box=$(wait_for_window '^メッセージ$')
[ -n "$box" ] || fail "the stopped message did not appear (progress window still there: $(xdotool search --onlyvisible --name '^変換中$' | wc -l), active: $(xdotool getactivewindow getwindowname 2>&1), copies so far: $(ls "$photos" | grep -c '^henkan'))"
pgrep -P "$app" >/dev/null && fail "a worker process outlived its run: $(pgrep -a -P "$app")"
focus_window "$box" || fail "the message never got the focus"
xdotool key Return

copies=$(ls "$photos" | grep -c '^henkanp[0-9]\{4\}\.jpg$')
others=$(ls "$photos" | grep -v '^\(henkan\)\?p[0-9]\{4\}\.jpg$')
[ -z "$others" ] || fail "files beside the photos and their copies (a partial copy?): $others"
[ "$copies" -gt 0 ] && [ "$copies" -lt 3000 ] || fail "$copies copies: the run was not stopped midway"
# the copies are those of the first photos, in order, each with its dates
last=$(printf 'henkanp%04d.jpg' "$copies")
[ -f "$photos/$last" ] || fail "the copies are not the first $copies photos"
dates=$(exiftool -s3 -EXIF:DateTimeOriginal -EXIF:CreateDate "$photos/$last")
[ "$dates" = $'2021:05:06 07:08:09\n2021:05:06 07:08:09' ] || fail "dates in $last: $dates"
after=$(cd "$photos" && ls p*.jpg | xargs md5sum | md5sum)
[ "$before" = "$after" ] || fail "a photo was changed"

close_from_frame_expecting_exit "$app"
echo "PASS: stopped with Esc after $copies of 3000 photos"
