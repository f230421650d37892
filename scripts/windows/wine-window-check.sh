#!/usr/bin/env bash
# Drives the Windows quorvel.exe under wine in its own X server, as a user
# would, with the machine in Tokyo time: the window and its instruction, the
# file dialog at C:\, a photo in a folder with a Japanese name on drive C
# converted through the worker process, a second run over a file that is not
# an image ending in the failure pop-up, closing from the frame ("Exit" on
# the redirected standard output) and the Exit button (nothing written).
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

# a photo and a text file in a folder with a Japanese name on drive C
folder="$WINEPREFIX/drive_c/写真"
rm -rf "$folder"
mkdir -p "$folder"
if [ -f "$fixtures/Canon_40D.jpg" ]; then
  cp "$fixtures/Canon_40D.jpg" "$folder/IMG_0001.jpg"
else
  echo "note: camera photos not found at $fixtures, using a generated JPEG"
  convert -size 64x48 gradient:navy-orange "$folder/IMG_0001.jpg"
fi
chmod u+w "$folder/IMG_0001.jpg"
TZ=Asia/Tokyo touch -d '2021-05-06 07:08:09.75' "$folder/IMG_0001.jpg"
echo "not a photo" >"$folder/メモ.txt"

# --- a run that converts, a run that fails, then closing from the frame ---
start_quorvel "$exe"
window=$(wait_for_window '^Quorvel$')
[ -n "$window" ] || fail "the main window did not appear: $(cat "$work/stderr.txt")"
sleep 2
shoot "$window" "$shots/window.png"

press_start "$window"
dialog=$(wait_for_second_window '^開く$' "$window")
[ -n "$dialog" ] || fail "the file dialog did not appear"
sleep 1
shoot "$dialog" "$shots/file-dialog.png"
# a name relative to the folder the dialog opened in: found only if that is C:\
watch_for_worker
enter_text '写真\IMG_0001.jpg'
sleep 0.5
xdotool key Return

box=$(wait_for_window '^メッセージ$')
[ -n "$box" ] || fail "the finished message did not appear"
sleep 1
shoot "$box" "$shots/finished-message.png"
worker_seen || fail "no worker process was seen during the run"
worker_running && fail "a worker process outlived its run: $(worker_processes)"
copy="$folder/henkanIMG_0001.jpg"
[ -f "$copy" ] || fail "no converted copy at C:\\写真\\henkanIMG_0001.jpg"
dates=$(exiftool -s3 -EXIF:DateTimeOriginal -EXIF:CreateDate "$copy")
[ "$dates" = $'2021:05:06 07:08:09\n2021:05:06 07:08:09' ] || fail "dates in the copy: $dates"
[ "$(cmp -s "$fixtures/Canon_40D.jpg" "$folder/IMG_0001.jpg" && echo same)" = same ] ||
  [ ! -f "$fixtures/Canon_40D.jpg" ] || fail "the source changed"
echo "ok: converted C:\\写真\\IMG_0001.jpg through the worker; exiftool reads 2021:05:06 07:08:09 twice"
timeout 5 xdotool windowactivate --sync "$box" 2>/dev/null
xdotool key Return
for _ in $(seq 50); do xdotool search --onlyvisible --name '^メッセージ$' >/dev/null 2>&1 || break; sleep 0.2; done

press_start "$window"
dialog=$(wait_for_second_window '^開く$' "$window")
[ -n "$dialog" ] || fail "the file dialog did not appear for the second run"
sleep 1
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
echo "PASS: quorvel.exe under wine"
