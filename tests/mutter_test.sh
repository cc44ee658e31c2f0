#!/usr/bin/env bash
# The built player in a GNOME session: mutter headless on a virtual monitor,
# as a Wayland compositor with Xwayland (its auth file in the runtime
# folder), driven with xdotool on that Xwayland.
#   1. On X through Xwayland: the strip stands 250 pixels left of the right
#      edge at the top, above other windows (_NET_WM_STATE_ABOVE, and above
#      its own help window opened after it), moves on a drag, its menu
#      switches the layout, F1 opens help and Escape closes it.
#   2. Natively on mutter's Wayland (no X display): it starts, runs without
#      a word on stderr and ends cleanly; headless mutter has no input
#      devices to click or drag it with.
#
# Usage: mutter_test.sh PLAYER DEMO_CUE
set -u
player=$1
cue=$2

if [ -z "${TOLVANE_MUTTER_BUS:-}" ]; then
  TOLVANE_MUTTER_BUS=1 exec dbus-run-session -- timeout 110 bash "$0" "$@"
fi

readonly WIDTH=1024 HEIGHT=768  # the virtual monitor
tmp=$(mktemp -d)
chmod 700 "$tmp"
pid=
mutter=
cleanup() {
  [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null
  [ -n "$mutter" ] && kill "$mutter" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'fail "the test ran out of time"' TERM
fail() {
  echo "FAIL: $*"
  [ -s "$tmp/player.log" ] && { echo "--- player's stderr"; tail -n 20 "$tmp/player.log"; }
  [ -s "$tmp/mutter.log" ] && { echo "--- mutter's log"; tail -n 10 "$tmp/mutter.log"; }
  exit 1
}
. "$(dirname "$0")/private_display.sh"

mkdir -m 700 "$tmp/runtime" "$tmp/config"
export XDG_RUNTIME_DIR=$tmp/runtime
unset DISPLAY WAYLAND_DISPLAY XAUTHORITY
mutter --headless --wayland --virtual-monitor ${WIDTH}x$HEIGHT --wayland-display tolvane-mutter \
  >"$tmp/mutter.log" 2>&1 &
mutter=$!
poll 30 test -S "$XDG_RUNTIME_DIR/tolvane-mutter" || fail "mutter did not start"
poll 30 grep -q 'Using public X11 display :[0-9]*' "$tmp/mutter.log" || fail "mutter started no Xwayland"
xwayland=$(grep -o 'Using public X11 display :[0-9]*' "$tmp/mutter.log" | grep -o ':[0-9]*$')
poll 30 bash -c 'ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* >/dev/null 2>&1' || fail "no Xwayland auth file"
auth=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* | head -n 1)
# xdotool and xprop talk to Xwayland; the player gets it only when given.
x() { DISPLAY=$xwayland XAUTHORITY=$auth "$@"; }
poll 30 x xdotool getdisplaygeometry >/dev/null 2>&1 || fail "Xwayland on $xwayland takes no clients"

export XDG_CONFIG_HOME=$tmp/config SDL_AUDIODRIVER=dummy TOLVANE_TRACE=$tmp/trace
unset QT_QPA_PLATFORM QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_FONT_DPI QT_ENABLE_HIGHDPI_SCALING
settings=$XDG_CONFIG_HOME/tolvane/tolvane.ini

start() {  # ENV... : the player on the demo disc with these variables
  : >"$tmp/trace"
  env "$@" "$player" --device "$cue" >"$tmp/player.log" 2>&1 &
  pid=$!
}
stop() {
  kill -TERM "$pid"
  wait "$pid"
  local rc=$?
  pid=
  [ "$rc" -eq 0 ] || fail "the player ended with $rc"
}
strip() { x xdotool search --onlyvisible --name '^Tolvane$' 2>/dev/null | head -n 1; }
strip_shown() { [ -n "$(strip)" ]; }
# "x y width height" of the strip as the X server places it.
geometry() {
  x xdotool getwindowgeometry --shell "$window" 2>/dev/null |
    awk -F= '/^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END{print x, y, w, h}'
}
at() { [ "$(geometry)" = "$1" ]; }
help_shown() { x xdotool search --onlyvisible --name '^Ayuda de Tolvane$' >/dev/null 2>&1; }
# The windows mutter stacks, bottom first, as it lists them.
stacking() { x xprop -root _NET_CLIENT_LIST_STACKING | grep -o '0x[0-9a-f]*' | xargs -n 1 printf '%d\n'; }

step "on X through Xwayland"
start DISPLAY="$xwayland" XAUTHORITY="$auth" WAYLAND_DISPLAY=tolvane-mutter XDG_SESSION_TYPE=wayland
poll 20 strip_shown || fail "no strip on Xwayland"
window=$(strip)
poll 10 at "$((WIDTH - 250)) 0 183 23" || fail "the strip is at $(geometry), not 250 pixels from the right edge at the top"
poll 10 bash -c "DISPLAY=$xwayland XAUTHORITY=$auth xprop -id $window _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE" \
  || fail "mutter does not keep the strip above others: $(x xprop -id "$window" _NET_WM_STATE)"

# A drag on the track display moves the window; the grabbed point stays
# under the pointer.
read -r sx sy _ <<<"$(geometry)"
dx=-300 dy=200
x xdotool mousemove $((sx + 110)) $((sy + 10)) mousedown 1
for _ in 1 2 3 4 5; do
  sleep 0.05
  x xdotool mousemove_relative -- $((dx / 5)) $((dy / 5))
done
x xdotool mouseup 1
poll 10 at "$((sx + dx)) $((sy + dy)) 183 23" || fail "dragged by $dx,$dy from $sx,$sy, the strip is at $(geometry)"
sx=$((sx + dx)) sy=$((sy + dy))

# The menu, by its access key: the second row.
x xdotool mousemove $((sx + 110)) $((sy + 10)) click 3
poll 10 bash -c "[ \$(DISPLAY=$xwayland XAUTHORITY=$auth xdotool search --onlyvisible --pid $pid 2>/dev/null | wc -l) -gt 1 ]" \
  || fail "a right click opened no menu"
x xdotool key x
poll 10 at "$sx $sy 183 43" || fail "E&xtendido left the strip at $(geometry)"

# Help, a window of its own opened after the strip and active, stays below it.
x xdotool key F1
poll 10 help_shown || fail "F1 opened no help"
helpwin=$(x xdotool search --onlyvisible --name '^Ayuda de Tolvane$' | head -n 1)
strip_above_help() {
  local order
  order=$(stacking | tr '\n' ' ')
  [[ " $order" == *" $helpwin "*"$window "* ]]
}
poll 10 strip_above_help || fail "the help window stands above the strip: $(stacking | tr '\n' ' ')"
x xdotool windowfocus --sync "$helpwin"
x xdotool key Escape
poll 10 bash -c "! DISPLAY=$xwayland XAUTHORITY=$auth xdotool search --onlyvisible --name '^Ayuda de Tolvane$' >/dev/null 2>&1" \
  || fail "Escape left the help open"
kill -0 "$pid" 2>/dev/null || fail "the player ended"
stop
grep -q '^extendido=1' "$settings" || fail "the second row was not saved: $(cat "$settings")"

step "natively on mutter's Wayland"
# Qt's Wayland plugin leaves its protocol objects to the end of the process;
# under LeakSanitizer the native run looks for no leaks.
start -u DISPLAY -u XAUTHORITY WAYLAND_DISPLAY=tolvane-mutter XDG_SESSION_TYPE=wayland \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
poll 20 grep -qs $'^open cdaudio\t0' "$tmp/trace" || fail "the player opened no disc natively"
poll 10 grep -qs '^status cdaudio mode' "$tmp/trace" || fail "the player did not refresh natively"
[ -z "$(strip)" ] || fail "natively, the player is an X window all the same"
kill -0 "$pid" 2>/dev/null || fail "the player ended"
[ ! -s "$tmp/player.log" ] || fail "the player wrote on stderr natively on mutter"
stop
echo "ok"
