#!/usr/bin/env bash
# Stops a run of the real quorvel executable from its progress window with
# Esc, in its own X server. The run chooses 300 small photos (Ctrl+A in the
# file dialog); the 100th is held shut, as a photo on a stalled drive would
# be, so that the run is under way, at that photo, however fast the machine
# is. Esc comes once the progress window is up; once the window has ended
# the worker's input the photo is let go. Then the closing message appears
# and the files on disk are the copies of the first 100 photos (99 where
# the 99th was still being flushed at the stop), each with its dates, with no
# partial file, the photos themselves untouched and no worker left. (The
# message's count is checked by the real dialogs test: Qt's message box
# offers its text to no X tool.)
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
total=300
held=100
convert -size 32x24 gradient:navy-orange "$work/one.jpg"
for i in $(seq "$total"); do cp "$work/one.jpg" "$(printf '%s/p%04d.jpg' "$photos" "$i")"; done
TZ=Asia/Tokyo touch -d '2021-05-06 07:08:09' "$photos"/*.jpg
before=$(cd "$photos" && ls | xargs md5sum | md5sum)
[ "$(ls "$photos" | wc -l)" -eq "$total" ] || fail "the photos were not made"

# The held photo, let go with SIGUSR1 to its holder.
python3 "$(dirname "$0")/../support/hold_file.py" "$(printf '%s/p%04d.jpg' "$photos" "$held")" \
  >"$work/hold-output" 2>"$work/hold-error" &
holder=$!
pids+=("$holder")
holder_said() { grep -qsx "$1" "$work/hold-output"; }
for _ in $(seq 100); do holder_said held && break; kill -0 "$holder" 2>/dev/null || break; sleep 0.1; done
if ! holder_said held; then
  wait "$holder"
  [ $? -eq 77 ] && { echo "SKIP: $(cat "$work/hold-error")"; exit 77; }
  fail "the photo could not be held: $(cat "$work/hold-error")"
fi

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

copies_so_far() { ls "$photos" | grep -c '^henkan'; }
visible_windows() {
  xdotool search --onlyvisible --name . 2>/dev/null | while read -r w; do printf '[%s] ' "$(xdotool getwindowname "$w" 2>/dev/null)"; done
}
for _ in $(seq 300); do holder_said opened && break; sleep 0.2; done
holder_said opened || fail "the run never reached photo $held (copies: $(copies_so_far), worker: $(pgrep -P "$app" | wc -l))"
worker=$(pgrep -P "$app")
[ "$(echo "$worker" | wc -w)" -eq 1 ] || fail "not one worker but: $worker"
worker_input=$(readlink "/proc/$worker/fd/0")
window_feeds_worker() {
  for fd in /proc/"$app"/fd/*; do [ "$(readlink "$fd" 2>/dev/null)" = "$worker_input" ] && return 0; done
  return 1
}
window_feeds_worker || fail "the window holds no end of the worker's input ($worker_input)"

progress=$(wait_for_window '^変換中$')
[ -n "$progress" ] || fail "the progress window did not appear (windows: $(visible_windows), copies: $(copies_so_far))"
focus_window "$progress" || fail "the progress window never got the focus (active: $(xdotool getactivewindow getwindowname 2>&1))"
xdotool key Escape
# The stop ends the worker's input: from then on it starts no other photo.
for _ in $(seq 100); do window_feeds_worker || break; sleep 0.2; done
window_feeds_worker && fail "Esc did not stop the run: the window still feeds its worker"
kill -USR1 "$holder"

box=$(wait_for_window '^メッセージ$')
[ -n "$box" ] || fail "the stopped message did not appear (windows: $(visible_windows), progress window still there: $(xdotool search --onlyvisible --name '^変換中$' | wc -l), active: $(xdotool getactivewindow getwindowname 2>&1), copies so far: $(ls "$photos" | grep -c '^henkan'))"
pgrep -P "$app" >/dev/null && fail "a worker process outlived its run: $(pgrep -a -P "$app")"
focus_window "$box" || fail "the message never got the focus"
xdotool key Return

copies=$(ls "$photos" | grep -c '^henkanp[0-9]\{4\}\.jpg$')
others=$(ls "$photos" | grep -v '^\(henkan\)\?p[0-9]\{4\}\.jpg$')
[ -z "$others" ] || fail "files beside the photos and their copies (a partial copy?): $others"
# the photo in hand when Esc came is finished: the held one, or the one
# before it where that copy was still being flushed (the worker then drops
# the held photo, which it had taken ahead)
[ "$copies" -eq $((held - 1)) ] || [ "$copies" -eq "$held" ] ||
  fail "$copies copies where the run was stopped at photo $held"
# the copies are those of the first photos, in order, each with its dates
last=$(printf 'henkanp%04d.jpg' "$copies")
[ -f "$photos/$last" ] || fail "the copies are not the first $copies photos"
dates=$(exiftool -s3 -EXIF:DateTimeOriginal -EXIF:CreateDate "$photos/$last")
[ "$dates" = $'2021:05:06 07:08:09\n2021:05:06 07:08:09' ] || fail "dates in $last: $dates"
after=$(cd "$photos" && ls p*.jpg | xargs md5sum | md5sum)
[ "$before" = "$after" ] || fail "a photo was changed"

close_from_frame_expecting_exit "$app"
echo "PASS: stopped with Esc at photo $held of $total, with $copies copies"
