# Shell helpers for driving a Windows quorvel.exe under wine in an X server
# of tests/support/x_display.sh. Source both after the caller has defined
# fail() and called begin_x_test, and set WINEPREFIX.

# Qt under wine is a Windows program: it draws through wine's own X driver,
# not through a Qt platform plugin named in the environment. Wine speaks
# Japanese, as Windows does for these users.
use_wine_on_this_display() {
  unset QT_QPA_PLATFORM QT_PLUGIN_PATH
  export WINEDEBUG=-all LANG=ja_JP.UTF-8
  # A wine session keeps the display it was started with: one left running
  # by programs without a display (the unit tests) or on another X server
  # would serve this check's programs and never show their windows. Each
  # check ends whatever session there is and starts its own on this display.
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  wineserver -p 60 2>/dev/null || true
  # Wine's first program on a display also starts wine's own processes
  # (its desktop, its services), which would keep that program's standard
  # output and error: let a program of no consequence be the first.
  wine cmd /c exit >"$work/wine-warm-up.txt" 2>&1
}

# Ends this check's wine session, so that the next check starts its own.
# Ending it is also when wineserver saves the registry to user.reg and
# system.reg (in a session, only every 30 seconds).
end_wine_session() {
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
}

# Copies the registry as saved, with no session running, into folder $1.
save_registry() {
  mkdir -p "$1"
  cp "$WINEPREFIX/user.reg" "$WINEPREFIX/system.reg" "$1/"
}

# What changed in the registry since save_registry saved it in folder $1,
# one change a line; with no session running. Fails when a copy cannot be
# read.
registry_changes_since() {
  local file changes
  for file in user.reg system.reg; do
    changes=$(/usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/registry-changes.py" "$1/$file" "$WINEPREFIX/$file" 2>&1) ||
      { echo "$file could not be compared: $changes"; return 1; }
    [ -z "$changes" ] || sed "s/^/$file: /" <<<"$changes"
  done
}

# Starts quorvel.exe ($1) with the machine in Tokyo time, its standard output
# and error redirected, and the variables NAME=VALUE that follow; sets $app
# to its process id.
start_quorvel() {
  env TZ=Asia/Tokyo "${@:2}" wine "$1" >"$work/stdout.txt" 2>"$work/stderr.txt" &
  app=$!
  pids+=("$app")
}

# A screenshot of window $1 with the frame the window manager draws, as $2.
shoot() {
  local frame
  frame=$(xwininfo -children -id "$1" 2>/dev/null | awk '/Parent window id/ {print $4}')
  case "$frame" in 0x*) ;; *) frame=$1 ;; esac
  timeout 20 import -window "$frame" "$2" 2>/dev/null || timeout 20 import -window "$1" "$2" || fail "no screenshot of $1"
}

# Enters the text $1 in the field that has the focus, in place of what it
# holds (wine's file dialog keeps a folder's name after going into it).
# Wine's keyboard takes only what the X keymap has, so Japanese reaches it
# as a user's paste would: through the clipboard.
enter_text() {
  printf '%s' "$1" | xclip -selection clipboard
  sleep 0.3
  xdotool key ctrl+a
  xdotool key ctrl+v
}

# Presses 変換開始 in the main window $1, from the keyboard (it has the focus).
press_start() {
  timeout 5 xdotool windowactivate --sync "$1" 2>/dev/null || timeout 5 xdotool windowfocus --sync "$1"
  sleep 0.5
  xdotool key space
}

# The id of a visible window named like $1 other than $2, within a minute.
wait_for_second_window() {
  local id
  for _ in $(seq 300); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -vx "$2" | head -n1)
    [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.2
  done
}

# The visible top-level windows of wine's programs, one id a line.
wine_windows() {
  xdotool search --onlyvisible --class 'exe$' 2>/dev/null | sort
}

# The id of a visible wine window that is not among the ids in file $1,
# within a minute: a dialog without a title (wine's file dialog has none).
wait_for_new_window() {
  local id
  for _ in $(seq 300); do
    id=$(wine_windows | comm -13 "$1" - | head -n1)
    [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.2
  done
}

# The worker: the same executable, started by the window with its worker
# argument. Under wine each Windows process is a process of the host.
# Only the Windows program's workers: a Linux build's tests may run beside.
worker_processes() {
  pgrep -aif -- 'quorvel\.exe.*--conversion-worker' | grep -v pgrep
}
worker_running() {
  [ -n "$(worker_processes)" ]
}
# Watches in the background, until worker_seen is asked, for a worker.
watch_for_worker() {
  rm -f "$work/worker-seen"
  (
    for _ in $(seq 600); do
      if worker_running; then worker_processes >"$work/worker-seen"; exit 0; fi
      sleep 0.05
    done
  ) &
  watcher=$!
  pids+=("$watcher")
}
worker_seen() {
  kill "$watcher" 2>/dev/null
  wait "$watcher" 2>/dev/null
  [ -s "$work/worker-seen" ]
}

# Waits for the program (pid $1) to end, then checks that it ended with
# status 0, that its standard output holds exactly the bytes $2 and that its
# standard error is empty.
end_expecting_output() {
  local app=$1 status
  for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.2; done
  kill -0 "$app" 2>/dev/null && fail "quorvel.exe did not end"
  wait "$app"
  status=$?
  [ "$status" -eq 0 ] || fail "exit status $status"
  printf '%s' "$2" >"$work/expected.txt"
  cmp -s "$work/expected.txt" "$work/stdout.txt" ||
    fail "standard output was: $(od -An -c "$work/stdout.txt" | tr -s ' ')"
  # wine's own notes (from its file system layer, in the program's process)
  # are not the program's
  grep -v '^wine: ' "$work/stderr.txt" >"$work/stderr-own.txt"
  [ ! -s "$work/stderr-own.txt" ] || fail "standard error was not empty: $(cat "$work/stderr.txt")"
}

# Closes the window "Quorvel" from its frame and expects "Exit" and a
# Windows line end on standard output.
close_from_frame_expecting_exit_line() {
  sleep 0.5
  timeout 10 wmctrl -c Quorvel || fail "the window manager could not ask the window to close"
  end_expecting_output "$1" $'Exit\r\n'
}
