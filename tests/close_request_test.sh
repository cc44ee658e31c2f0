#!/usr/bin/env bash
# A close request is never lost: SIGTERM sent the moment the player's handler
# exists, or while startup talks to the device, closes it as soon as startup
# has finished, with exit code 0 and the device closed last. Several tries
# each, on the display the suite runs under (offscreen without one). A
# window that startup shows (the device error) ends with the player on
# SIGTERM or SIGINT, the lock released, without anyone clicking OK.
set -u
player=$1
tmp=$(mktemp -d)
trap 'kill -9 $(jobs -p) 2>/dev/null; rm -rf "$tmp"' EXIT
chmod 700 "$tmp"
export XDG_RUNTIME_DIR=$tmp XDG_CONFIG_HOME=$tmp/config
[ -n "${DISPLAY:-}" ] || export QT_QPA_PLATFORM=offscreen
fail() { echo "FAIL: $*"; exit 1; }

# The moment SIGTERM is caught rather than fatal (SigCgt in /proc), or the
# first device command of startup.
handler_installed() { (( 0x$(sed -n 's/^SigCgt:\s*//p' "/proc/$1/status" 2>/dev/null || echo 0) & 0x4000 )); }
startup_began() { [ -s "$2" ]; }

try() {  # name condition
  local trace=$tmp/$1.trace
  rm -f "$trace"
  TOLVANE_TRACE=$trace "$player" --device sim:60000,30000 -play &
  local pid=$!
  for _ in $(seq 20000); do "$2" $pid "$trace" && break; kill -0 $pid 2>/dev/null || break; done
  kill -TERM $pid 2>/dev/null || fail "$1: the player was gone before the signal"
  for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill -0 $pid 2>/dev/null && fail "$1: the player did not close on SIGTERM"
  wait $pid
  local rc=$?
  [ $rc -eq 0 ] || fail "$1: exited with $rc"
  grep -q "^open cdaudio" "$trace" || fail "$1: startup did not open the device"
  [ "$(tail -n 1 "$trace" | cut -f1)" = "close cdaudio" ] || fail "$1: the device was not closed last: $(tail -n 2 "$trace")"
}

# The message box is up: on a display it is a window of its own, offscreen
# the failed open in the trace is the last thing before it.
error_window_up() {
  if [ -n "${DISPLAY:-}" ]; then
    xdotool search --onlyvisible --pid "$1" --name '^Tolvane$' >/dev/null 2>&1
  else
    grep -q $'^open cdaudio\t[1-9]' "$2" 2>/dev/null && sleep 0.5
  fi
}

startup_window() {  # name signal
  local trace=$tmp/$1.trace
  rm -f "$trace"
  TOLVANE_TRACE=$trace "$player" --device "$tmp/no-such-disc.cue" &
  local pid=$!
  for _ in $(seq 600); do error_window_up $pid "$trace" && break; kill -0 $pid 2>/dev/null || break; sleep 0.05; done
  kill -0 $pid 2>/dev/null || fail "$1: the player was gone before the signal"
  error_window_up $pid "$trace" || fail "$1: the device error never showed"
  kill "-$2" $pid
  for _ in $(seq 200); do kill -0 $pid 2>/dev/null || break; sleep 0.05; done
  kill -0 $pid 2>/dev/null && fail "$1: the error window held the player after SIG$2"
  wait $pid
  local rc=$?
  [ $rc -eq 1 ] || fail "$1: exited with $rc, not 1 (a start that failed)"
  flock -n "$XDG_RUNTIME_DIR/tolvane.lock" true || fail "$1: the lock was still held"
}
startup_window error-term TERM
startup_window error-int INT

for i in $(seq 6); do
  try "handler-$i" handler_installed
  try "startup-$i" startup_began
done
exit 0
