#!/usr/bin/env bash
# One player per user: a second start ends at once without touching the
# device, the first goes on, a signal closes it properly, and a crashed run
# leaves no lock behind.
set -u
player=$1
tmp=$(mktemp -d)
trap 'kill -9 $(jobs -p) 2>/dev/null; rm -rf "$tmp"' EXIT
chmod 700 "$tmp"
export XDG_RUNTIME_DIR=$tmp QT_QPA_PLATFORM=offscreen
fail() { echo "FAIL: $*"; exit 1; }

wait_for() {  # file text
  for _ in $(seq 200); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}

TOLVANE_TRACE=$tmp/first "$player" --device sim:60000 &
first=$!
wait_for "$tmp/first" "^open cdaudio" || fail "the first player did not open the device"

out=$(TOLVANE_TRACE=$tmp/second timeout 20 "$player" --device sim:60000 2>&1)
rc=$?
[ $rc -eq 0 ] || fail "the second start exited with $rc"
[ -z "$out" ] || fail "the second start printed: $out"
[ ! -e "$tmp/second" ] || fail "the second start sent device commands: $(cat "$tmp/second")"
kill -0 $first 2>/dev/null || fail "the first player is gone"

kill -TERM $first
for _ in $(seq 100); do kill -0 $first 2>/dev/null || break; sleep 0.1; done
kill -0 $first 2>/dev/null && fail "the first player did not close on SIGTERM"
wait $first
[ "$(tail -n 1 "$tmp/first" | cut -f1)" = "close cdaudio" ] || fail "the device was not closed last: $(tail -n 2 "$tmp/first")"

TOLVANE_TRACE=$tmp/third "$player" --device sim:60000 &
third=$!
wait_for "$tmp/third" "^open cdaudio" || fail "the third player did not start"
kill -9 $third; wait $third 2>/dev/null
TOLVANE_TRACE=$tmp/fourth "$player" --device sim:60000 &
fourth=$!
wait_for "$tmp/fourth" "^open cdaudio" || fail "a crashed player left its lock behind"
kill -TERM $fourth; wait $fourth
exit 0
