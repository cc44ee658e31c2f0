#!/usr/bin/env bash
# The built player in a Wayland session: weston nested in a private X server
# (its X11 backend, software rendering), with Xwayland, driven with xdotool
# through weston's window and seen in the X server's screen file.
#   1. With Xwayland there the player runs on X: the strip stands at its
#      default place, then at a stored one.
#   2. QT_QPA_PLATFORM still chooses: asked for Wayland, it is no X window.
#   3. Without any X display it runs natively: it shows, plays on a click,
#      drags by the compositor's move, its menu switches the layout and takes
#      the always-on-top and place commands, F1 opens help and Escape closes
#      it, and all that without a word on stderr.
#
# Usage: wayland_test.sh PLAYER DEMO_CUE SCREEN_SCRIPT
set -u
player=$1
cue=$2
screen_script=$3

if [ -z "${TOLVANE_WAYLAND_BUS:-}" ]; then
  TOLVANE_WAYLAND_BUS=1 exec dbus-run-session -- timeout 110 bash "$0" "$@"
fi

readonly WIDTH=1024 HEIGHT=768  # weston's output, at the X screen's top-left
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

mkdir -m 700 "$tmp/fb" "$tmp/runtime" "$tmp/config"
start_private_xvfb -fbdir "$tmp/fb"  # DISPLAY is weston's and xdotool's, never the player's unless given
# Outside weston's window as it starts: weston takes the pointer's place
# from the moment it enters, and would be off by where it stood.
xdotool mousemove 1270 1010

cat >"$tmp/weston.ini" <<'EOF_INI'
[core]
idle-time=0

[shell]
background-color=0xff204060
panel-position=none
locking=false
animation=none
startup-animation=none
close-animation=none
focus-animation=none
EOF_INI
export XDG_RUNTIME_DIR=$tmp/runtime
weston --config="$tmp/weston.ini" --backend=x11-backend.so --use-pixman --width=$WIDTH --height=$HEIGHT \
  --socket=tolvane-test --xwayland >"$tmp/weston.log" 2>&1 &
weston=$!
poll 20 test -S "$XDG_RUNTIME_DIR/tolvane-test" || fail "weston did not start"
poll 20 grep -q 'xserver listening on display' "$tmp/weston.log" || fail "weston started no Xwayland"
xwayland=$(grep -o 'xserver listening on display :[0-9]*' "$tmp/weston.log" | grep -o ':[0-9]*$')

export XDG_CONFIG_HOME=$tmp/config SDL_AUDIODRIVER=dummy TOLVANE_TRACE=$tmp/trace
unset QT_QPA_PLATFORM QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_FONT_DPI QT_ENABLE_HIGHDPI_SCALING
settings=$XDG_CONFIG_HOME/tolvane/tolvane.ini
screen() { python3 "$screen_script" "$1" "$tmp/fb/Xvfb_screen0" $WIDTH $HEIGHT; }
face() { screen face; }
# Another window than the strip (the menu, the help) is there, or none is:
# a few hundred pixels are the pointer.
others_shown() { [ "$(screen other)" -gt 20000 ]; }
none_other() { [ "$(screen other)" -lt 5000 ]; }
face_is() { [ "$(face)" = "$1" ]; }
face_shown() { [ -n "$(face)" ]; }

start() {  # ENV... : the player on the demo disc with these variables
  : >"$tmp/trace"
  env "$@" "$player" --device "$cue" >"$tmp/player.log" 2>&1 &
  pid=$!
  poll 15 face_shown || fail "no strip on weston's screen (${*})"
}
stop() {
  kill -TERM "$pid"
  wait "$pid"
  local rc=$?
  pid=
  [ "$rc" -eq 0 ] || fail "the player ended with $rc"
}
on_x() { DISPLAY=$xwayland xdotool search --name '^Tolvane$' >/dev/null 2>&1; }
# Qt's Wayland plugin leaves its protocol objects to the end of the process;
# under LeakSanitizer the native runs look for no leaks.
native_asan=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

step "the X path: Xwayland is there"
start DISPLAY="$xwayland" WAYLAND_DISPLAY=tolvane-test XDG_SESSION_TYPE=wayland
on_x || fail "with Xwayland there the player is no X window"
poll 5 face_is "$((WIDTH - 250)) 0 183 23" || fail "the strip is at $(face), not 250 pixels from the right edge at the top"
stop
grep -q '^GuardarPos=' "$settings" || fail "no settings saved: $(cat "$settings" 2>/dev/null)"
printf '[init]\nGuardarPos=1\nX=%d\nY=%d\nTopmost=1\n' $((300 * 15)) $((200 * 15)) >"$settings"
start DISPLAY="$xwayland" WAYLAND_DISPLAY=tolvane-test XDG_SESSION_TYPE=wayland
poll 5 face_is "300 200 183 23" || fail "the strip is at $(face), not at its stored place 300,200"
stop

step "the user's choice: Wayland asked for"
start DISPLAY="$xwayland" WAYLAND_DISPLAY=tolvane-test QT_QPA_PLATFORM=wayland ASAN_OPTIONS="$native_asan"
! on_x || fail "asked for Wayland, the player is an X window all the same"
stop

step "natively: no X display"
start -u DISPLAY WAYLAND_DISPLAY=tolvane-test ASAN_OPTIONS="$native_asan"
read -r x y w h < <(face)
[ "$w $h" = "183 23" ] || fail "the strip is ${w}x${h}, not 183x23"

# A click on play plays.
xdotool mousemove $((x + 52)) $((y + 12)) click 1
poll 5 grep -q $'^play cdaudio\t0' "$tmp/trace" || fail "a click on play played nothing"

# A drag on the track display moves the window, by the compositor's move.
dx=100 dy=150
[ "$x" -gt $((WIDTH / 2)) ] && dx=-100
[ "$y" -gt $((HEIGHT / 2)) ] && dy=-150
xdotool mousemove $((x + 110)) $((y + 10)) mousedown 1
for _ in 1 2 3 4 5; do
  sleep 0.05
  xdotool mousemove_relative -- $((dx / 5)) $((dy / 5))
done
xdotool mouseup 1
poll 5 face_is "$((x + dx)) $((y + dy)) 183 23" || fail "dragged by $dx,$dy from $x,$y, the strip is at $(face)"
x=$((x + dx)) y=$((y + dy))

# The menu, by its access keys: the second row, always on top, the default
# place (neither of the last two can apply here, and neither complains).
menu() {
  xdotool mousemove $((x + 110)) $((y + 10)) click 3
  poll 5 others_shown || fail "a right click opened no menu"
  xdotool key "$1"
  poll 5 none_other || fail "the menu stayed open after $1"
}
menu x
poll 5 face_is "$x $y 183 43" || fail "E&xtendido left the strip at $(face)"
menu v
menu o
face_is "$x $y 183 43" || fail "the strip moved to $(face)"

xdotool key F1
poll 5 others_shown || fail "F1 opened no help"
xdotool key Escape
poll 5 none_other || fail "Escape left the help open"

kill -0 "$pid" 2>/dev/null || fail "the player ended"
[ ! -s "$tmp/player.log" ] || fail "the player wrote on stderr natively on Wayland"
stop
grep -q '^extendido=1' "$settings" && grep -q '^Topmost=0' "$settings" \
  || fail "the menu's settings were not saved: $(cat "$settings")"
echo "ok"
