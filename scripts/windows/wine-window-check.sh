#!/usr/bin/env bash
# Drives the Windows quorvel.exe under wine in its own X server, as a
# Japanese user would, with the machine in Tokyo time: the window and its
# instruction; wine's own file dialog (Explorer's on Windows), in Japanese, at
# C:\; a photo in a folder with a Japanese name on drive C converted through
# the worker process; a second run over two photos chosen at once; a third
# over a file that is not an image, ending in the failure pop-up; closing
# from the frame ("Exit" on the redirected standard output) and the Exit
# button (nothing written).
#
# Usage: wine-window-check.sh QUORVEL_EXE FIXTURES_DIR SCREENSHOT_DIR
# WINEPREFIX must be set; WINEPATH, where set, is where the DLLs are.
set -uo pipefail
exe=$1
fixtures=$2
shots=$3
mkdir -p "$shots"

fail() { echo "FAIL: $*"; exit 1; }
source "$(dirname "$0")/../../tests/support/x_display.sh"
begin_x_test
source "$(dirname "$0")/wine_helpers.sh"

start_x_display
use_wine_on_this_display

# two photos and a text file in a folder with a Japanese name on drive C
folder="$WINEPREFIX/drive_c/写真"
rm -rf "$folder"
mkdir -p "$folder"
for photo in IMG_0001.jpg IMG_0002.jpg; do
  if [ -f "$fixtures/Canon_40D.jpg" ]; then
    cp "$fixtures/Canon_40D.jpg" "$folder/$photo"
  else
    echo "note: camera photos not found at $fixtures, using a generated JPEG"
    convert -size 64x48 gradient:navy-orange "$folder/$photo"
  fi
  chmod u+w "$folder/$photo"
done
TZ=Asia/Tokyo touch -d '2021-05-06 07:08:09.75' "$folder/IMG_0001.jpg"
TZ=Asia/Tokyo touch -d '2022-11-12 13:14:15' "$folder/IMG_0002.jpg"
cp "$folder/IMG_0001.jpg" "$work/IMG_0001.jpg.before"
echo "not a photo" >"$folder/メモ.txt"

# Presses 変換開始 in the main window and waits for wine's file dialog,
# which has no title: the new top-level window. Sets $dialog.
open_file_dialog() {
  wine_windows >"$work/windows-before"
  press_start "$window"
  dialog=$(wait_for_new_window "$work/windows-before")
  [ -n "$dialog" ] || fail "the file dialog did not appear ($1)"
  sleep 1.5
}

# Checks that the copy of photo $1 carries the date $2 twice.
expect_converted() {
  local copy="$folder/henkan$1" dates
  [ -f "$copy" ] || fail "no converted copy at C:\\写真\\henkan$1"
  dates=$(exiftool -s3 -EXIF:DateTimeOriginal -EXIF:CreateDate "$copy")
  [ "$dates" = "$2"$'\n'"$2" ] || fail "dates in the copy of $1: $dates"
}

# Acknowledges the finished message.
expect_finished_message() {
  box=$(wait_for_window '^メッセージ$')
  [ -n "$box" ] || fail "the finished message did not appear ($1)"
  sleep 1
  [ -n "${2:-}" ] && shoot "$box" "$2"
  timeout 5 xdotool windowactivate --sync "$box" 2>/dev/null
  xdotool key Return
  for _ in $(seq 50); do xdotool search --onlyvisible --name '^メッセージ$' >/dev/null 2>&1 || break; sleep 0.2; done
}

# --- a run over one photo, one over two, one that fails, then closing from the frame ---
start_quorvel "$exe"
window=$(wait_for_window '^Quorvel$')
[ -n "$window" ] || fail "the main window did not appear: $(cat "$work/stderr.txt")"
sleep 2
shoot "$window" "$shots/window.png"

open_file_dialog "first run"
shoot "$dialog" "$shots/file-dialog.png"
# a name relative to the folder the dialog opened in: found only if that is C:\
watch_for_worker
enter_text '写真\IMG_0001.jpg'
sleep 0.5
xdotool key Return
expect_finished_message "one photo" "$shots/finished-message.png"
worker_seen || fail "no worker process was seen during the run"
worker_running && fail "a worker process outlived its run: $(worker_processes)"
expect_converted IMG_0001.jpg '2021:05:06 07:08:09'
[ ! -e "$folder/henkanIMG_0002.jpg" ] || fail "the photo that was not chosen was converted"
cmp -s "$work/IMG_0001.jpg.before" "$folder/IMG_0001.jpg" || fail "the source changed"
echo "ok: chose C:\\写真\\IMG_0001.jpg in wine's dialog by its Japanese name; converted through the worker; exiftool reads 2021:05:06 07:08:09 twice"

rm -f "$folder/henkanIMG_0001.jpg"
open_file_dialog "second run"
# into the folder, then both names at once, as a user types them
enter_text '写真'
xdotool key Return
sleep 1.5
shoot "$dialog" "$shots/file-dialog-in-folder.png"
enter_text '"IMG_0001.jpg" "IMG_0002.jpg"'
sleep 0.5
shoot "$dialog" "$shots/file-dialog-two-photos.png"
xdotool key Return
expect_finished_message "two photos"
expect_converted IMG_0001.jpg '2021:05:06 07:08:09'
expect_converted IMG_0002.jpg '2022:11:12 13:14:15'
echo "ok: chose two photos at once in wine's dialog; both converted"

open_file_dialog "third run"
enter_text '写真\メモ.txt'
sleep 0.5
xdotool key Return
popup=$(wait_for_second_window '^Quorvel$' "$window")
[ -n "$popup" ] || fail "the failure pop-up did not appear"
sleep 1
shoot "$popup" "$shots/failure-popup.png"
worker_running && fail "a worker process outlived the failed run: $(worker_processes)"
timeout 5 xdotool windowactivate --sync "$popup" 2>/dev/null
xdotool key Return
for _ in $(seq 50); do [ "$(xdotool search --onlyvisible --name '^Quorvel$' 2>/dev/null | wc -l)" -le 1 ] && break; sleep 0.2; done
echo "ok: a file that is not an image ended in the failure pop-up"

close_from_frame_expecting_exit_line "$app"
echo "ok: closing from the frame wrote exactly Exit and a Windows line end"

# --- the Exit button ---
start_quorvel "$exe"
window=$(wait_for_window '^Quorvel$')
[ -n "$window" ] || fail "the main window did not appear the second time"
sleep 2
timeout 5 xdotool windowactivate --sync "$window" 2>/dev/null || timeout 5 xdotool windowfocus --sync "$window"
xdotool key Tab space   # from 変換開始 to Exit
end_expecting_output "$app" ""
echo "ok: the Exit button ended it and wrote nothing"
end_wine_session
echo "PASS: quorvel.exe under wine"
