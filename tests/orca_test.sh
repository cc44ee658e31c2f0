#!/usr/bin/env bash
# The built player read by Orca itself, the screen reader GNOME ships: on a
# private X server, session bus and accessibility bus, Orca with no speech
# server (its debug log keeps every utterance it would speak). What it says
# as the strip takes the focus, as Tab takes the focus round the buttons in
# the order they stand, and as its flat review reads each row (the track
# display and the time among them); then Space presses the focused button.
# (Orca reads a button's new name when the focus comes back to it, not as
# it changes under the focus.)
#
# Usage: orca_test.sh PLAYER DEMO_CUE
set -u
player=$1
cue=$2

if [ -z "${TOLVANE_ORCA_BUS:-}" ]; then
  TOLVANE_ORCA_BUS=1 exec dbus-run-session -- timeout 400 bash "$0" "$@"
fi

tmp=$(mktemp -d)
chmod 700 "$tmp"
pid=
orca=
xvfb=
cleanup() {
  [ -n "$orca" ] && kill -TERM "$orca" 2>/dev/null
  [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'fail "the test ran out of time"' TERM
fail() {
  echo "FAIL: $*"
  [ -s "$tmp/player.log" ] && { echo "--- player's stderr"; tail -n 20 "$tmp/player.log"; }
  echo "--- what Orca said"
  said
  exit 1
}
. "$(dirname "$0")/private_display.sh"

# Every utterance so far, one a line, without Orca's voice settings.
said() { sed -n "s/^.* - SPEECH OUTPUT: '\(.*\)'[[{].*$/\1/p" "$tmp/orca.debug" 2>/dev/null; }
heard() { said | grep -qxF -- "$1"; }
# Waits for an utterance that was not there before: $1 the count before,
# $2 a pattern (grep -E) it matches whole.
said_count() { said | wc -l; }
heard_new() { said | tail -n +"$(($1 + 1))" | grep -qxE -- "$2"; }

start_private_xvfb
# The accessibility bus keeps its socket in the runtime folder (else in
# ~/.cache, where another test's would be) and names itself on the X
# server's root window: a private folder and the private server, given to
# what the session bus starts.
mkdir -m 700 "$tmp/runtime"
export XDG_RUNTIME_DIR=$tmp/runtime
dbus-update-activation-environment XDG_RUNTIME_DIR DISPLAY || fail "the session bus took no runtime folder"
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
  org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null \
  || fail "no accessibility bus (at-spi2-core) on the session bus"

mkdir -m 700 "$tmp/config" "$tmp/config/tolvane" "$tmp/orca"
export XDG_CONFIG_HOME=$tmp/config SDL_AUDIODRIVER=dummy TOLVANE_TRACE=$tmp/trace
export QT_QPA_PLATFORM=xcb
unset QT_LINUX_ACCESSIBILITY_ALWAYS_ON QT_ACCESSIBILITY
# Both rows, so that the time is on the screen too.
printf '[init]\nextendido=1\n' >"$tmp/config/tolvane/tolvane.ini"
"$player" --device "$cue" >"$tmp/player.log" 2>&1 &
pid=$!
poll 15 xdotool search --name '^Tolvane$' >/dev/null 2>&1 || fail "no window named Tolvane"
window=$(xdotool search --name '^Tolvane$' | head -n 1)

# The accessibility bus and its registry answer, and the player is on it.
player_on_bus() {
  /usr/bin/python3 -c 'import sys, pyatspi
sys.exit(0 if any(a is not None and a.name == "tolvane" for a in pyatspi.Registry.getDesktop(0)) else 1)' 2>/dev/null
}
poll 60 player_on_bus || fail "the player is not on the accessibility bus"

# Orca's debug log is written in blocks; line by line, each utterance can
# be waited for as it comes.
cat >"$tmp/orca/orca-customizations.py" <<'EOF_PY'
import orca.debug
if orca.debug.debugFile:
    orca.debug.debugFile.reconfigure(line_buffering=True)
EOF_PY
# No speech server: none runs in the private runtime folder, and the speech
# library finds no program to start one with. Orca then speaks into its log.
start_orca() {
  SPEECHD_CMD=$tmp/no-speech-dispatcher \
    /usr/bin/orca --user-prefs "$tmp/orca" --debug-file "$tmp/orca.debug" >"$tmp/orca.log" 2>&1 &
  orca=$!
}
orca_up() { heard "Screen reader on." || ! kill -0 "$orca" 2>/dev/null; }
# Orca does not start while another of this user's runs: one run of this
# test at a time on the machine, whatever session it is in.
exec 9>"/tmp/tolvane-orca-test.$(id -u).lock"
flock -w 300 9 || fail "another run of this test held the machine's Orca for 5 minutes"
# Orca gives up at once when the bus is slow to answer under load: twice.
for attempt in 1 2; do
  start_orca
  poll 60 orca_up
  heard "Screen reader on." && break
  wait "$orca" 2>/dev/null
  orca=
  [ "$attempt" -eq 2 ] && fail "Orca did not start: $(tail -n 5 "$tmp/orca.log")"
done

step "the strip takes the focus"
n=$(said_count)
xdotool windowfocus "$window"
poll 10 heard_new "$n" "Tolvane frame\." || fail "Orca did not name the strip as it took the focus"

step "Tab goes round the buttons in the order they stand"
# Each Tab names one button; over a round they come in the order they stand,
# those never greyed among them, and the round starts again.
order=("Pista anterior" "Pista siguiente" "Reproducir" "Detener" "Expulsar" "Segunda fila" "Minimizar" "Cerrar"
       "Retroceder" "Avanzar" "Repetir")
focused=()
while :; do
  n=$(said_count)
  xdotool key Tab
  # A button greyed just as the focus reaches it is read so ("push button
  # grayed"): the refresh may grey it between the two.
  poll 10 heard_new "$n" ".* (push button( grayed)?|check box.*)\." || fail "Orca named no button after Tab"
  name=$(said | tail -n +"$((n + 1))" | grep -E ' (push button( grayed)?|check box.*)\.$' | tail -n 1 |
         sed -E 's/ (push button( grayed)?|check box.*)\.$//')
  [ "${#focused[@]}" -gt 0 ] && [ "$name" = "${focused[0]}" ] && break
  focused+=("$name")
  [ "${#focused[@]}" -le ${#order[@]} ] || fail "Tab went round more buttons than there are: ${focused[*]}"
done
last=-1
for name in "${focused[@]}"; do
  at=-1
  for i in "${!order[@]}"; do [ "${order[$i]}" = "$name" ] && at=$i; done
  [ "$at" -gt "$last" ] || fail "Tab took the focus out of order: ${focused[*]}"
  last=$at
done
for always in "Expulsar" "Segunda fila" "Minimizar" "Cerrar" "Repetir"; do
  printf '%s\n' "${focused[@]}" | grep -qxF "$always" || fail "Tab never reached $always: ${focused[*]}"
done
heard "Segunda fila check box checked." && heard "Repetir check box checked." \
  || fail "Orca did not read the two switches as checked check boxes"

step "flat review reads each row"
tracks=$(sed -n 's/^status cdaudio number of tracks\t0\t\([0-9]*\)$/\1/p' "$tmp/trace" | tail -n 1)
length=$(sed -n 's/^status cdaudio length\t0\t\([0-9][0-9]:[0-9][0-9]\).*$/\1/p' "$tmp/trace" | tail -n 1)
[ -n "$tracks" ] && [ -n "$length" ] || fail "the trace shows no track count or length"
track=$(printf '%02d' "$tracks")
n=$(said_count)
xdotool key KP_Up  # the current line
poll 10 heard_new "$n" "Pista anterior Pista siguiente Reproducir Detener Expulsar $track .*Segunda fila Minimizar Cerrar" \
  || fail "the top row did not read with its buttons and the track display $track"
n=$(said_count)
xdotool key KP_Page_Up  # the next line
poll 10 heard_new "$n" "Retroceder Avanzar Detenido $length .*Repetir" \
  || fail "the second row did not read with the state light and the time $length"

step "Space presses the button the focus is on"
n=$(said_count)
# The focus is on the first button again; Reproducir follows it.
until said | tail -n 1 | grep -qxF "Reproducir push button."; do
  n=$(said_count)
  xdotool key Tab
  poll 10 heard_new "$n" ".* (push button|check box.*)\." || fail "Orca named no button after Tab"
done
xdotool key space
poll 10 grep -q $'^play cdaudio\t0' "$tmp/trace" || fail "Space on Reproducir played nothing"

kill -0 "$pid" 2>/dev/null || fail "the player ended"
kill -TERM "$pid"
wait "$pid"
rc=$?
pid=
[ "$rc" -eq 0 ] || fail "the player ended with $rc"
echo "ok"
