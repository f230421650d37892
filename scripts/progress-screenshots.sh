#!/usr/bin/env bash
# Screenshots of a long run's progress window (with 中止 and the time left)
# and of the message after it is stopped, in an X server of their own.
# Usage: progress-screenshots.sh SLOW_RUN_DEMO OUTPUT_FOLDER [SCALE]
# SLOW_RUN_DEMO is build/tests/slow_run_demo; SCALE as for screenshot.sh.
set -uo pipefail
demo=$1
out=$2
scale=${3:-1}
fail() { echo "FAIL: $*"; exit 1; }
source "$(dirname "$0")/../tests/support/x_display.sh"
begin_x_test
start_x_display
mkdir -p "$out"

# the picture of a window with the frame the window manager draws
shoot() {
  local frame
  frame=$(xwininfo -children -id "$1" | awk '/Parent window id/ {print $4}')
  import -window "${frame:-$1}" "$2" && echo "$2"
}

QT_SCALE_FACTOR=$scale "$demo" >/dev/null &
pids+=($!)
progress=$(wait_for_window '^変換中$')
[ -n "$progress" ] || fail "the progress window did not appear"
sleep 5   # the time left shows once the run has gone on a few seconds
shoot "$progress" "$out/progress-$scale.png"
xdotool windowactivate --sync "$progress" 2>/dev/null
xdotool key Escape
box=$(wait_for_window '^メッセージ$')
[ -n "$box" ] || fail "the stopped message did not appear"
sleep 0.5
shoot "$box" "$out/stopped-$scale.png"
