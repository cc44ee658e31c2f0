#!/usr/bin/env bash
# A close request is never lost: SIGTERM sent the moment the player's handler
# exists, or while startup talks to the device, closes it as soon as startup
# has finished, with exit code 0 and the device closed last. Several tries
# each, on the display the suite runs under (offscreen without one).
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

for i in $(seq 6); do
  try "handler-$i" handler_installed
  try "startup-$i" startup_began
done
exit 0
