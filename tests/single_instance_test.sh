#!/usr/bin/env bash
# One player per user: a second start ends at once without touching the
# device, the first goes on, a signal closes it properly, and a crashed run
# leaves no lock behind. Whatever a lock file holds does not matter; without
# a usable runtime directory the lock lives in a private cache directory, and
# with no place for it at all the player says so and starts anyway.
set -u
player=$1
tmp=$(mktemp -d)
trap 'kill -9 $(jobs -p) 2>/dev/null; rm -rf "$tmp"' EXIT
chmod 700 "$tmp"
# Settings go to the test's own directory, never to those of the user running it.
export XDG_RUNTIME_DIR=$tmp QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$tmp/config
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

# Leftovers planted in the lock file: garbage, or another host's name.
for planted in "garbage" "otherhost:12345"; do
  printf '%s\n' "$planted" >"$tmp/tolvane.lock"
  TOLVANE_TRACE=$tmp/planted "$player" --device sim:60000 2>"$tmp/planted.err" &
  pid=$!
  wait_for "$tmp/planted" "^open cdaudio" || fail "a lock file holding '$planted' kept the player from starting"
  [ ! -s "$tmp/planted.err" ] || fail "the planted lock file gave a message: $(cat "$tmp/planted.err")"
  out=$(TOLVANE_TRACE=$tmp/planted-second timeout 20 "$player" --device sim:60000 2>&1)
  [ $? -eq 0 ] && [ -z "$out" ] && [ ! -e "$tmp/planted-second" ] || fail "a second start next to a planted lock file was not refused quietly"
  kill -TERM $pid; wait $pid
  rm -f "$tmp/planted" "$tmp/planted-second"
done

# A runtime directory others may write to is not used: the lock goes to the
# private cache directory, and still keeps a second player out.
shared=$tmp/shared
mkdir -m 1777 "$shared"
XDG_RUNTIME_DIR=$shared XDG_CACHE_HOME=$tmp/cache TOLVANE_TRACE=$tmp/cached "$player" --device sim:60000 &
pid=$!
wait_for "$tmp/cached" "^open cdaudio" || fail "an unusable runtime directory kept the player from starting"
[ -e "$tmp/cache/tolvane/tolvane.lock" ] || fail "the lock is not in the private cache directory"
[ ! -e "$shared/tolvane.lock" ] || fail "the lock went into a directory others may write to"
[ "$(stat -c %a "$tmp/cache/tolvane")" = 700 ] || fail "the cache directory is not private"
out=$(XDG_RUNTIME_DIR=$shared XDG_CACHE_HOME=$tmp/cache timeout 20 "$player" --device sim:60000 2>&1)
[ $? -eq 0 ] && [ -z "$out" ] || fail "a second start with the lock in the cache directory was not refused quietly: $out"
kill -TERM $pid; wait $pid

# No place for a lock at all: one line says why, and the player starts.
err=$(XDG_RUNTIME_DIR=relative XDG_CACHE_HOME= HOME=/nonexistent/home XDG_CONFIG_HOME=$tmp/config TOLVANE_TRACE=$tmp/nowhere \
      timeout 20 "$player" --device sim:60000 2>&1 >/dev/null &
      pid=$!; wait_for "$tmp/nowhere" "^open cdaudio"; kill -TERM $pid; wait $pid)
wait_for "$tmp/nowhere" "^close cdaudio" || fail "without a place for the lock the player did not run"
[ "$(wc -l <<<"$err")" -eq 1 ] && [[ "$err" == "tolvane: no private place for the instance lock: "* ]] ||
  fail "without a place for the lock the player said: $err"
exit 0
