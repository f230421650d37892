# Shell helpers for tests that drive the real program in an X server of
# their own. Source it; the caller defines fail(), and either calls
# begin_x_test or sets up the folder $work and the array pids (processes to
# stop at the end) itself.

# A scratch folder $work and a list $pids of processes, both cleared away
# when the script ends.
begin_x_test() {
  work=$(mktemp -d)
  pids=()
  trap end_x_test EXIT
}
end_x_test() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}

# An Xvfb display with openbox, so a window can be closed from its frame.
# Exports DISPLAY and makes Qt use it whatever the rest of the test run uses.
# A display that no client could open was seen once, while another test's
# X server ended as this one started: such a display is given up for a new
# one, up to three times.
start_x_display() {
  local attempt xvfb wm
  for attempt in 1 2 3; do
    exec 5<> <(:)
    Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb=$!
    read -r -t 10 display <&5 || { kill "$xvfb" 2>/dev/null; fail "Xvfb did not start"; }
    export DISPLAY=":$display"
    if timeout 10 bash -c 'until xdpyinfo >/dev/null 2>&1; do sleep 0.1; done'; then
      openbox --sm-disable >"$work/openbox.log" 2>&1 &
      wm=$!
      # a window mapped while the window manager is still starting can stay unmapped
      if timeout 20 bash -c 'until wmctrl -m >/dev/null 2>&1; do sleep 0.1; done'; then
        pids+=("$xvfb" "$wm")
        unset WAYLAND_DISPLAY
        export QT_QPA_PLATFORM=xcb
        return 0
      fi
      kill "$wm" 2>/dev/null
    fi
    echo "note: display :$display unusable (attempt $attempt): $(cat "$work/openbox.log" 2>/dev/null)" >&2
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" "$wm" 2>/dev/null
    wm=
  done
  fail "no usable Xvfb display: Xvfb: $(cat "$work/xvfb.log"); openbox: $(cat "$work/openbox.log" 2>/dev/null)"
}

# The id of the first visible window whose name matches $1, within a minute;
# empty if none. Polls rather than xdotool's --sync, which gives up with
# BadWindow when another window (a closing file dialog) vanishes mid-search.
wait_for_window() {
  local id
  for _ in $(seq 300); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1)
    [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.2
  done
}

# Gives window $1 the focus and waits, up to ten seconds, until the window
# manager reports it active: keys pressed before then go to whichever window
# had the focus, which on a busy machine can still be the one before it.
focus_window() {
  for _ in $(seq 50); do
    xdotool windowactivate "$1" 2>/dev/null
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ] && return 0
    sleep 0.2
  done
  return 1
}

# Starts quorvel ($1) in Tokyo time, with $work as its home and its output
# in $work/stdout.txt and stderr.txt, then presses 変換開始 (it has the
# focus). Sets $app, $window and $dialog (the file dialog).
start_quorvel_and_press_start() {
  HOME="$work" TZ=Asia/Tokyo "$1" >"$work/stdout.txt" 2>"$work/stderr.txt" &
  app=$!
  pids+=($app)
  window=$(wait_for_window '^Quorvel$')
  [ -n "$window" ] || fail "the main window did not appear"
  focus_window "$window" || fail "the main window never got the focus"
  sleep 0.5
  xdotool key space
  dialog=$(wait_for_window '開く|Open|ファイル')
  [ -n "$dialog" ] || fail "the file dialog did not appear"
  focus_window "$dialog" || fail "the file dialog never got the focus"
}

# Closes the window "Quorvel" from its frame, then checks that the program
# (pid $1) ended with status 0, "Exit" in $work/stdout.txt and nothing in
# $work/stderr.txt.
close_from_frame_expecting_exit() {
  local app=$1 status
  sleep 0.5
  timeout 10 wmctrl -c Quorvel || fail "the window manager could not ask the window to close"
  for _ in $(seq 75); do kill -0 "$app" 2>/dev/null || break; sleep 0.2; done
  kill -0 "$app" 2>/dev/null && fail "quorvel did not end after its window was closed"
  wait "$app"
  status=$?
  [ "$status" -eq 0 ] || fail "exit status $status"
  [ "$(cat "$work/stdout.txt")" = "Exit" ] || fail "standard output was: $(cat "$work/stdout.txt")"
  [ ! -s "$work/stderr.txt" ] || fail "standard error was not empty: $(cat "$work/stderr.txt")"
}
