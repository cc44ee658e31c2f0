#!/usr/bin/env bash
# The built player on a private X server, session bus and accessibility bus
# with assistive technologies switched on, read and driven over AT-SPI as a
# screen reader does it (accessibility_check.py); the close pressed there
# ends the player.
#
# Usage: accessibility_test.sh PLAYER DEMO_CUE CHECK_SCRIPT
set -u
player=$1
cue=$2
check=$3

if [ -z "${TOLVANE_A11Y_BUS:-}" ]; then
  TOLVANE_A11Y_BUS=1 exec dbus-run-session -- timeout 60 bash "$0" "$@"
fi

tmp=$(mktemp -d)
chmod 700 "$tmp"
pid=
xvfb=
cleanup() {
  [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [ -s "$tmp/player.log" ] && { echo "--- player's stderr"; tail -n 20 "$tmp/player.log"; }
  exit 1
}
. "$(dirname "$0")/private_display.sh"

start_private_xvfb
# The accessibility bus keeps its socket in the runtime folder (else in
# ~/.cache, where another test's would be) and names itself on the X
# server's root window: a private folder and the private server, given to
# what the session bus starts.
mkdir -m 700 "$tmp/runtime"
export XDG_RUNTIME_DIR=$tmp/runtime
dbus-update-activation-environment XDG_RUNTIME_DIR DISPLAY || fail "the session bus took no runtime folder"

# What a screen reader does as it starts: the accessibility bus comes up and
# says that assistive technologies are on, which Qt's bridge looks at.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
  org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null \
  || fail "no accessibility bus (at-spi2-core) on the session bus"

mkdir -m 700 "$tmp/config"
export XDG_CONFIG_HOME=$tmp/config SDL_AUDIODRIVER=dummy TOLVANE_TRACE=$tmp/trace
export QT_QPA_PLATFORM=xcb
unset QT_LINUX_ACCESSIBILITY_ALWAYS_ON QT_ACCESSIBILITY
"$player" --device "$cue" >"$tmp/player.log" 2>&1 &
pid=$!

/usr/bin/python3 "$check" "$tmp/trace" || fail "the player as a screen reader sees it"
poll 10 bash -c "! kill -0 $pid 2>/dev/null" || fail "the close pressed over AT-SPI did not end the player"
wait "$pid"
rc=$?
pid=
[ "$rc" -eq 0 ] || fail "the player ended with $rc"
grep -q '^close cdaudio' "$tmp/trace" || fail "the shutdown did not close the device"
echo "ok"
