#!/usr/bin/env bash
# Without a session bus a second start reaches the running player through
# the socket beside its lock: it passes on -play and a device, and ends at
# once with nothing said; a device that does not open is told and fails.
set -u
player=$1
tmp=$(mktemp -d)
trap 'kill -9 $(jobs -p) 2>/dev/null; rm -rf "$tmp"' EXIT
chmod 700 "$tmp"
export XDG_RUNTIME_DIR=$tmp QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$tmp/config
export DBUS_SESSION_BUS_ADDRESS=unix:path=$tmp/no-bus
fail() { echo "FAIL: $*"; exit 1; }
wait_for() {  # file text
  for _ in $(seq 100); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
second() {
  local out rc
  out=$(timeout 10 "$player" "$@" 2>&1)
  rc=$?
  [ $rc -eq 0 ] || fail "the second start ($*) exited with $rc: $out"
  [ -z "$out" ] || fail "the second start ($*) printed: $out"
}

TOLVANE_TRACE=$tmp/first "$player" --device sim:60000 2>/dev/null &
first=$!
wait_for "$tmp/first" "^status cdaudio length" || fail "the first player did not start"
[ -S "$tmp/tolvane.raise" ] || fail "no socket beside the lock"

second -play
wait_for "$tmp/first" $'^play cdaudio\t0' || fail "the running player did not play: $(cat "$tmp/first")"

second --device sim:30000,30000
wait_for "$tmp/first" $'^status cdaudio number of tracks\t0\t2' ||
  fail "the running player did not open the device passed on: $(tail -n 5 "$tmp/first")"
kill -0 $first 2>/dev/null || fail "the first player is gone"

# A drive that does not open: the second start says why and fails, and the
# running player keeps its disc, its old drive never closed.
lines=$(wc -l <"$tmp/first")
out=$(timeout 20 "$player" --device "$tmp/no such disc.cue" 2>&1)
rc=$?
[ $rc -eq 1 ] || fail "a second start naming a missing disc exited with $rc: $out"
case $out in *"did not open"*) ;; *) fail "the second start did not say why: $out" ;; esac
tail -n +"$((lines + 1))" "$tmp/first" | grep -q '^close cdaudio' && fail "the running player closed its drive"
second
wait_for "$tmp/first" $'^status cdaudio number of tracks\t0\t2' || fail "the running player lost its disc"
kill -0 $first 2>/dev/null || fail "the first player is gone"

kill -TERM $first; wait $first
[ ! -e "$tmp/tolvane.raise" ] || fail "the socket stayed behind"
echo "ok"
