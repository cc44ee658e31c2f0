#!/usr/bin/env bash
# The built player on the session bus: the desktop finds it by its MPRIS
# name and can close it, which shuts it down as the menu's exit does; without
# a session bus it runs as before and says so in one line, and it never
# starts a bus of its own.
set -u
player=$1
tmp=$(mktemp -d)
trap 'kill -9 $(jobs -p) 2>/dev/null; rm -rf "$tmp"' EXIT
chmod 700 "$tmp"
# Settings go to the test's own directory, never to those of the user running it.
export XDG_RUNTIME_DIR=$tmp QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$tmp/config
fail() { echo "FAIL: $*"; exit 1; }
name=org.mpris.MediaPlayer2.tolvane

wait_for() {  # file text
  for _ in $(seq 200); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
ask() {  # interface method [arguments...]
  dbus-send --session --print-reply --reply-timeout=5000 --dest=$name /org/mpris/MediaPlayer2 "$@"
}

[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "no session bus: run inside dbus-run-session"

TOLVANE_TRACE=$tmp/trace "$player" --device sim:60000 2>"$tmp/err" &
pid=$!
wait_for "$tmp/trace" "^open cdaudio" || fail "the player did not open the device"
for _ in $(seq 100); do ask org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1 && break; sleep 0.1; done
identity=$(ask org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2 string:Identity) ||
  fail "the player is not on the bus as $name"
grep -q '"Tolvane"' <<<"$identity" || fail "Identity: $identity"
ask org.mpris.MediaPlayer2.Player.PlayPause >/dev/null || fail "PlayPause failed"
wait_for "$tmp/trace" "^play cdaudio	0" || fail "PlayPause did not play: $(cat "$tmp/trace")"

# What the desktop may set, and what it may not.
set_prop() {  # property variant
  ask org.freedesktop.DBus.Properties.Set string:org.mpris.MediaPlayer2.Player string:"$1" variant:"$2" 2>&1
}
get_prop() {
  ask org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player string:"$1" | tail -n 1
}
for bad in "LoopStatus string:Track" "LoopStatus string:Bogus" "LoopStatus int32:3" "Volume string:loud" "Volume int32:1"; do
  out=$(set_prop $bad) && fail "$bad was accepted"
  grep -q "org.freedesktop.DBus.Error.InvalidArgs" <<<"$out" || fail "$bad: $out"
done
set_prop Volume double:0.25 >/dev/null || fail "Volume 0.25 was refused"
get_prop Volume | grep -q "double 0.25" || fail "Volume: $(get_prop Volume)"
get_prop CanPlay | grep -q "boolean true" || fail "CanPlay: $(get_prop CanPlay)"
if command -v playerctl >/dev/null; then
  [ "$(playerctl -p tolvane volume)" = "0.250000" ] || fail "playerctl volume: $(playerctl -p tolvane volume)"
  playerctl -p tolvane loop | grep -qx Playlist || fail "playerctl loop: $(playerctl -p tolvane loop)"
fi

ask org.mpris.MediaPlayer2.Quit >/dev/null || fail "Quit failed"
for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill -0 $pid 2>/dev/null && fail "Quit did not close the player"
wait $pid || fail "the player exited with $?"
[ "$(tail -n 1 "$tmp/trace" | cut -f1)" = "close cdaudio" ] || fail "the shutdown did not run: $(tail -n 2 "$tmp/trace")"
[ ! -s "$tmp/err" ] || fail "the player wrote on stderr: $(cat "$tmp/err")"
grep -qx "Volumen *= *25" "$tmp/config/tolvane/tolvane.ini" || fail "the volume was not kept: $(cat "$tmp/config/tolvane/tolvane.ini")"

rm -f "$tmp/trace"
DBUS_SESSION_BUS_ADDRESS=unix:path=$tmp/no-bus TOLVANE_TRACE=$tmp/trace "$player" --device sim:60000 2>"$tmp/err" &
pid=$!
wait_for "$tmp/trace" "^open cdaudio" || fail "without a bus the player did not start"
wait_for "$tmp/err" "no session bus" || fail "without a bus nothing was said: $(cat "$tmp/err")"
sleep 1
kill -0 $pid 2>/dev/null || fail "without a bus the player ended"
[ "$(wc -l <"$tmp/err")" -eq 1 ] || fail "more than one line on stderr: $(cat "$tmp/err")"
grep -q "^tolvane: no session bus" "$tmp/err" || fail "stderr: $(cat "$tmp/err")"
kill -TERM $pid
wait $pid || fail "the player exited with $?"

# No bus at all: nothing may start one. Where an X display is reachable and
# dbus-x11 is installed, libdbus would autolaunch a private bus that
# outlives the player, and leave its address under ~/.dbus.
platform=offscreen
[ -n "${DISPLAY:-}" ] && command -v dbus-launch >/dev/null && platform=xcb
mkdir -p "$tmp/home"
rm -f "$tmp/trace"
env -u DBUS_SESSION_BUS_ADDRESS HOME="$tmp/home" QT_QPA_PLATFORM=$platform TOLVANE_TRACE="$tmp/trace" \
  "$player" --device sim:60000 2>"$tmp/err" &
pid=$!
wait_for "$tmp/trace" "^open cdaudio" || fail "with no bus the player did not start"
wait_for "$tmp/err" "no session bus" || fail "with no bus nothing was said: $(cat "$tmp/err")"
sleep 1
kill -TERM $pid
wait $pid || fail "the player exited with $?"
if [ -e "$tmp/home/.dbus" ]; then
  # End the bus it started before failing.
  bus_pid=$(sed -n 's/^DBUS_SESSION_BUS_PID=//p' "$tmp"/home/.dbus/session-bus/* 2>/dev/null | head -n 1)
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
  fail "a session bus was autolaunched ($platform)"
fi
[ "$(wc -l <"$tmp/err")" -eq 1 ] || fail "more than one line on stderr: $(cat "$tmp/err")"
grep -q '^tolvane: no session bus.*DBUS_SESSION_BUS_ADDRESS' "$tmp/err" || fail "stderr: $(cat "$tmp/err")"

# The user's bus socket in the runtime directory, with no address set: the
# player finds its bus there.
sock=$XDG_RUNTIME_DIR/bus
dbus-daemon --session --address="unix:path=$sock" --nofork --nopidfile >/dev/null 2>&1 &
daemon=$!
for _ in $(seq 50); do [ -S "$sock" ] && break; sleep 0.1; done
[ -S "$sock" ] || fail "the test's own bus did not start"
rm -f "$tmp/trace"
env -u DBUS_SESSION_BUS_ADDRESS HOME="$tmp/home" QT_QPA_PLATFORM=$platform TOLVANE_TRACE="$tmp/trace" \
  "$player" --device sim:60000 2>"$tmp/err" &
pid=$!
wait_for "$tmp/trace" "^open cdaudio" || fail "with the bus socket the player did not start"
export DBUS_SESSION_BUS_ADDRESS=unix:path=$sock
for _ in $(seq 100); do ask org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1 && break; sleep 0.1; done
ask org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2 string:Identity | grep -q '"Tolvane"' ||
  fail "the player is not on the bus at $sock"
kill -TERM $pid
wait $pid || fail "the player exited with $?"
kill $daemon
wait $daemon 2>/dev/null
[ ! -s "$tmp/err" ] || fail "with the bus socket the player wrote on stderr: $(cat "$tmp/err")"
exit 0
