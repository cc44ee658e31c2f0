#!/usr/bin/env bash
# An X display that is set but does not open (here: its server wants a
# cookie the player is not given) counts as no X display:
#   1. alone, the player ends at once with one line saying why;
#   2. beside a Wayland display (weston, headless), it runs natively on
#      Wayland, having said why in one line, and ends cleanly on a signal.
#
# Usage: display_fallback_test.sh PLAYER DEMO_CUE
set -u
player=$1
cue=$2

if [ -z "${TOLVANE_FALLBACK_BUS:-}" ]; then
  TOLVANE_FALLBACK_BUS=1 exec dbus-run-session -- timeout 100 bash "$0" "$@"
fi

tmp=$(mktemp -d)
chmod 700 "$tmp"
pid=
weston=
xvfb=
cleanup() {
  [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null
  [ -n "$weston" ] && kill "$weston" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'fail "the test ran out of time"' TERM
fail() {
  echo "FAIL: $*"
  [ -s "$tmp/player.log" ] && { echo "--- player's stderr"; tail -n 20 "$tmp/player.log"; }
  [ -s "$tmp/weston.log" ] && { echo "--- weston's log"; tail -n 10 "$tmp/weston.log"; }
  exit 1
}
. "$(dirname "$0")/private_display.sh"

# The server takes only clients with this cookie (one entry for any display),
# and the player is not given it.
echo "ffff 0000 0000 0012 4d49542d4d414749432d434f4f4b49452d31 0010 $(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')" |
  xauth -q -f "$tmp/cookie" nmerge - 2>/dev/null
XAUTHORITY=$tmp/cookie start_private_xvfb -auth "$tmp/cookie"
refused=$DISPLAY
export XAUTHORITY=/dev/null SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME=$tmp/config TOLVANE_TRACE=$tmp/trace
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
! xdotool getdisplaygeometry >/dev/null 2>&1 || fail "the X server let a client in without its cookie"

one_line_naming() {  # TEXT: stderr is one line, naming the refused display and TEXT
  [ "$(wc -l <"$tmp/player.log")" -eq 1 ] && grep -q "the X display $refused does not open: .*$1" "$tmp/player.log"
}

step "no display opens: one line, and the player ends"
timeout 20 "$player" --device "$cue" >"$tmp/player.log" 2>&1
rc=$?
[ "$rc" -eq 1 ] || fail "the player ended with $rc, not 1"
one_line_naming "WAYLAND_DISPLAY is not set" || fail "not one line naming the refused display"
grep -q '^tolvane: no display to show the window on: ' "$tmp/player.log" || fail "the line does not say there is no display"

step "beside Wayland: natively there, having said why"
mkdir -m 700 "$tmp/runtime"
export XDG_RUNTIME_DIR=$tmp/runtime
weston --backend=headless-backend.so --socket=tolvane-fallback --idle-time=0 >"$tmp/weston.log" 2>&1 &
weston=$!
poll 20 test -S "$XDG_RUNTIME_DIR/tolvane-fallback" || fail "weston did not start"
# Qt's Wayland plugin leaves its protocol objects to the end of the process.
WAYLAND_DISPLAY=tolvane-fallback ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
  "$player" --device "$cue" >"$tmp/player.log" 2>&1 &
pid=$!
# The window is up when the start has opened the disc.
poll 20 grep -qs $'^open cdaudio\t0' "$tmp/trace" || fail "the player opened no disc on Wayland"
poll 5 grep -q 'running natively on Wayland' "$tmp/player.log" || fail "no line says it runs natively on Wayland"
one_line_naming "the X server refused: " || fail "not one line with the server's reason"
kill -0 "$pid" 2>/dev/null || fail "the player ended"
kill -TERM "$pid"
wait "$pid"
rc=$?
pid=
[ "$rc" -eq 0 ] || fail "the player ended with $rc"
echo "ok"
