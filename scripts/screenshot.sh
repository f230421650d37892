#!/usr/bin/env bash
# Takes a screenshot of Quorvel's window in its own X server.
# Usage: screenshot.sh QUORVEL_EXECUTABLE OUTPUT.png [SCALE]
# SCALE is the display scaling (1, 1.5, 2: 100 %, 150 %, 200 %).
set -euo pipefail
exe=$1
out=$2
scale=${3:-1}

work=$(mktemp -d)
exec 5<> <(:)
Xvfb -displayfd 5 -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $app $wm $xvfb 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
read -r -t 10 display <&5
export DISPLAY=":$display"
# a real window on that display, whatever the rest of the test run uses
export QT_QPA_PLATFORM=xcb
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
for _ in $(seq 50); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.2; done
QT_SCALE_FACTOR=$scale "$exe" >/dev/null &
app=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Quorvel$' | head -n1)
sleep 1
# the frame the window manager draws belongs in the picture too
frame=$(xwininfo -children -id "$window" | awk '/Parent window id/ {print $4}')
import -window "${frame:-$window}" "$out"
echo "$out"
