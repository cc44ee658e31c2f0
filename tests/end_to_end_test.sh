#!/usr/bin/env bash
# The built player as a user drives it: on a private X server and session
# bus, on the demo disc, with its sound written to a file by SDL's disk
# driver, real pointer and key events (xdotool) at the buttons' pixels, and
# what it plays compared with the disc image's bytes. Then playerctl over
# MPRIS when the build serves it.
#
# Usage: end_to_end_test.sh PLAYER DEMO_DIR SOUND_MATCH MPRIS(1|0)
set -u
player=$1
demo=$2
match=$3
mpris=$4

# A bus of our own, so that no other player's MPRIS name is in the way; and
# a time limit of our own, below CTest's, that still lets the trap below
# end the player and the X server.
if [ -z "${TOLVANE_E2E_BUS:-}" ]; then
  TOLVANE_E2E_BUS=1 exec dbus-run-session -- timeout 100 bash "$0" "$@"
fi

tmp=$(mktemp -d)
chmod 700 "$tmp"
pid=
xvfb=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
  fi
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'fail "the test ran out of time"' TERM

fail() {
  echo "FAIL: $*"
  if [ -s "$tmp/trace" ]; then
    echo "--- last device commands"
    tail -n 12 "$tmp/trace"
  fi
  if [ -s "$tmp/player.log" ]; then
    echo "--- player's stderr"
    tail -n 20 "$tmp/player.log"
  fi
  exit 1
}

. "$(dirname "$0")/private_display.sh"

[ -x "$player" ] || fail "no player at $player"
[ -f "$demo/demo.cue" ] && [ -f "$demo/demo.bin" ] && [ -f "$demo/demo.txt" ] || fail "no demo disc in $demo"
# A settings file beside the program would be read and written instead of ours.
portable=$(dirname "$player")/tolvane.ini
[ ! -e "$portable" ] || fail "$portable exists and would take the settings"

# Our own X server: the window's place and size are known exactly, no
# window manager moves it, and no one's desktop gets our pointer events.
# Without -noreset the server starts afresh whenever its last client leaves,
# and refuses the next one meanwhile.
start_private_xvfb
read -r screen_width _ < <(xdotool getdisplaygeometry)

mkdir -m 700 "$tmp/runtime" "$tmp/config"
export XDG_RUNTIME_DIR=$tmp/runtime XDG_CONFIG_HOME=$tmp/config SDL_AUDIODRIVER=disk TOLVANE_TRACE=$tmp/trace
export QT_QPA_PLATFORM=xcb
unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_FONT_DPI QT_ENABLE_HIGHDPI_SCALING
settings=$XDG_CONFIG_HOME/tolvane/tolvane.ini
image=$demo/demo.bin

# The disc: 2352-byte sectors, 44100 stereo samples of 4 bytes a second.
readonly SECTOR=2352 SECOND=176400 HALF_SECOND=88200
declare -a track_start track_end
at=0
while read -r number sectors; do
  track_start[number]=$at
  at=$((at + sectors * SECTOR))
  track_end[number]=$at
done <"$demo/demo.txt"
[ "${#track_start[@]}" -ge 4 ] || fail "the demo disc has fewer than 4 tracks"
# CD-TEXT as the cue sheet gives it: cd_text TRACK|0 (the disc) TITLE|PERFORMER
cd_text() {
  awk -v track="$1" -v field="$2" 'BEGIN { n = 0 }
    /^ *TRACK / { n = $2 + 0 } n == track && $1 == field { sub(/^[^"]*"/, ""); sub(/".*/, ""); print; exit }' \
    "$demo/demo.cue"
}

track_at() {  # image offset -> track number, or 0
  local n
  for n in "${!track_start[@]}"; do
    [ "$1" -ge "${track_start[n]}" ] && [ "$1" -lt "${track_end[n]}" ] && { echo "$n"; return; }
  done
  echo 0
}

size() { stat -c %s "$sound" 2>/dev/null || echo 0; }  # none before the first play
seconds() { awk -v bytes="$1" -v second=$SECOND 'BEGIN { printf "%.1f s", bytes / second }'; }  # of sound

# Where on the disc the sound file's last stretch may come from, in words.
heard() {
  local at n where=
  for at in $(python3 "$match" places "$image" "$sound"); do
    n=$(track_at "$at")
    where+="${where:+ or }track $n at $(seconds $((at - track_start[n])))"
  done
  echo "${where:-nothing from the disc}"
}

found= found_image=
sound_matches() {  # from to image_from image_to
  local result
  result=$(python3 "$match" match "$image" "$sound" "$@") && read -r found found_image <<<"$result"
}
matched_or_past() { sound_matches "$@" || [ "$(size)" -ge $(($2 + 2048)) ]; }

# Waits until the sound written in the $2 seconds of sound after byte $1
# comes from the image between $3 and $4; `found` is then where in the
# sound, `found_image` where on the disc. The sound file is the clock: once
# the first play has claimed the sound device it grows by a second of sound
# a second, playing or not, until a few seconds after the sound stops.
expect_sound() {
  local from=$1 within=$2 image_from=$3 image_to=$4 what=$5
  local to=$((from + within * SECOND))
  poll $((within + 20)) matched_or_past "$from" "$to" "$image_from" "$image_to" ||
    fail "$what: the sound file stopped growing at $(seconds "$(size)")"
  sound_matches "$from" "$to" "$image_from" "$image_to" ||
    fail "$what: none of the $within s of sound since came from there (the sound ends with $(heard))"
}

# Track $1 from its start, within $3 seconds of sound after byte $2; sets
# `began`, where in the sound it began.
expect_track() {
  local track=$1 from=$2 within=$3 what=$4
  expect_sound "$from" "$within" "${track_start[track]}" $((track_start[track] + HALF_SECOND)) \
    "$what: track $track from its start"
  began=$((found - (found_image - track_start[track])))
  step "  track $track plays ($what)"
  commands_seen=$(wc -l <"$TOLVANE_TRACE")
}

# A disc just told to play seeks first, and the player, going by the mode
# its once-a-second refresh last read, takes it for not playing: the
# transport buttons are disabled, and the next positioning pauses. Steps
# that need a playing disc wait for a refresh that has found it playing.
refreshed_playing() {
  tail -n +$((commands_seen + 1)) "$TOLVANE_TRACE" | grep -q $'^status cdaudio mode\t0\tplaying$'
}
seen_playing() { poll 10 refreshed_playing || fail "the player never found the disc playing after $1"; }

grown_past() { [ "$(size)" -ge "$1" ]; }

# The first play command since line $1 of the trace, which a scrub release
# sends after asking for its track's start, both in ms: sets landed_track,
# landed_start and landed_to.
landing() {
  local line
  line=$(tail -n +$(($1 + 1)) "$TOLVANE_TRACE" | awk -F '\t' '
    $1 ~ /^status cdaudio position track / && $2 == 0 { track = $1; sub(/.* /, "", track); start = $3 }
    $1 ~ /^play cdaudio from / && start != "" { to = $1; sub(/.* /, "", to); print track + 0, start, to; exit }') &&
    [ -n "$line" ] && read -r landed_track landed_start landed_to <<<"$line"
}

# The window -----------------------------------------------------------------

wid=
geometry() {  # sets X Y WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$wid")"
}
at_place() {  # x y width height
  geometry && [ "$X" -eq "$1" ] && [ "$Y" -eq "$2" ] && [ "$WIDTH" -eq "$3" ] && [ "$HEIGHT" -eq "$4" ]
}
expect_place() {  # x y width height what
  poll 10 at_place "$1" "$2" "$3" "$4" ||
    fail "$5: the window is at $X,$Y, ${WIDTH}x$HEIGHT, not at $1,$2, $3x$4"
}

# The face's elements (left, top, width, height in twips, as the player lays
# them out) and their centres in window pixels: 15 twips a pixel at 96 DPI.
declare -A button
while read -r name left top width height; do
  button[$name]="$(((left + width / 2) / 15)) $(((top + height / 2) / 15))"
done <<'EOF_FACE'
next 360 75 272 206
play 645 75 272 206
track 1545 75 285 180
plus 1905 75 272 206
close 2445 75 244 206
fast_forward 360 360 272 206
EOF_FACE
pointer_at() {  # x y
  local where
  where=$(xdotool getmouselocation) && [[ $where == "x:$1 y:$2 "* ]]
}
# (mousemove --sync waits some 15 s when the pointer is there already.)
move_pointer() {  # x y
  xdotool mousemove "$1" "$2"
  poll 5 pointer_at "$1" "$2" || fail "the pointer did not go to $1,$2: $(xdotool getmouselocation)"
}
point_at() {  # button
  local x y
  read -r x y <<<"${button[$1]}"
  geometry
  move_pointer $((X + x)) $((Y + y))
}
click() {  # button [mouse button]
  point_at "$1"
  xdotool click "${2:-1}"
}

popups=
popups_shown() {  # count
  popups=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -vx "$wid" | wc -l)
  [ "$popups" -eq "$1" ]
}

start_player() {  # sound file
  sound=$1
  SDL_DISKAUDIOFILE=$sound "$player" --device "$demo/demo.cue" >>"$tmp/player.log" 2>&1 &
  pid=$!
  wid=$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid" --name '^Tolvane$' 2>/dev/null | head -n 1)
  [ -n "$wid" ] || fail "no window named Tolvane appeared within 30 s"
  [ "$(xdotool getwindowname "$wid")" = Tolvane ] || fail "the window is called \"$(xdotool getwindowname "$wid")\""
  # A parked player leaves the sound device alone: SDL's disk driver has
  # written nothing yet.
  [ ! -e "$sound" ] || fail "the parked player claimed the sound device before anything played"
}

close_player() {
  click close
  poll 20 eval '! kill -0 "$pid" 2>/dev/null' || fail "the close button did not end the player"
  wait "$pid"
  local rc=$?
  pid=
  [ "$rc" -eq 0 ] || fail "the player exited with $rc after the close button"
}

# First run: the buttons, the menu, the keys, the layout, scrubbing, a drag --

step "first start"
start_player "$tmp/sound1.raw"
default_x=$((screen_width - 250))
expect_place "$default_x" 0 183 23 "at the first start"
step "  at $X,$Y, ${WIDTH}x$HEIGHT"

step "play"
from=$(size)
click play
expect_track 1 "$from" 5 "after a click on play"

step "next"
seen_playing "the click on play"
from=$(size)
click next
expect_track 2 "$from" 5 "after a click on next"

step "menu: R&eproducir, Pista &3"
click track 3
poll 10 popups_shown 1 || fail "a right click opened $popups menus, not 1"
xdotool key e
poll 10 popups_shown 2 || fail "the access key e did not open the submenu ($popups menus shown)"
from=$(size)
xdotool key 3
poll 10 popups_shown 0 || fail "the menu stayed open after Pista 3 ($popups menus shown)"
expect_track 3 "$from" 5 "after Pista 3 in the menu"

step "typed 4"
xdotool windowfocus --sync "$wid"
from=$(size)
xdotool key 4
expect_track 4 "$from" 8 "after typing 4"
track4_began=$began
waited=$((track4_began - from))
[ "$waited" -ge $((3 * HALF_SECOND)) ] ||
  fail "track 4 started $(seconds "$waited") after the key, before the two seconds of a one-digit entry"
[ "$waited" -le $((6 * SECOND)) ] || fail "track 4 started $(seconds "$waited") after the key, long after two seconds"
step "  after $(seconds "$waited")"

step "plus: extended layout"
click plus
expect_place "$default_x" 0 183 43 "after a click on plus"

step "hold fast-forward"
# The tunes repeat whole bars, so the sound alone cannot say where in a
# track it is. The device trace says where the release sent the player;
# the sound must then come from there at once.
seen_playing "typing 4"
point_at fast_forward
commands_before=$(wc -l <"$TOLVANE_TRACE")
xdotool mousedown 1
sleep 1.5  # the hold itself
xdotool mouseup 1
released=$(size)
poll 10 landing "$commands_before" || fail "the release sent no play command"
[ "$landed_track" -eq 4 ] || fail "the release went to track $landed_track, not on in track 4"
landed_ms=$((landed_to - landed_start))
# Where plain playback would have been at the release, at most.
plain_ms=$(( (released - track4_began) * 1000 / SECOND ))
[ $((landed_ms - plain_ms)) -ge 3000 ] ||
  fail "the release went to ${landed_ms} ms into track 4, not 3 s past plain playback (${plain_ms} ms)"
landed_at=$((track_start[4] + landed_ms * SECOND / 1000 / 4 * 4))
expect_sound "$released" 2 $((landed_at - SECOND / 10)) $((landed_at + HALF_SECOND)) \
  "after the release: track 4 from ${landed_ms} ms"
step "  landed ${landed_ms} ms into track 4, plain playback was at ${plain_ms} ms"

step "drag the track display"
geometry
drag_x=$((X - 300)) drag_y=$((Y + 250))
read -r grab_x grab_y <<<"${button[track]}"
point_at track
xdotool mousedown 1
for i in 1 2 3 4 5; do move_pointer $((X + grab_x - 60 * i)) $((Y + grab_y + 50 * i)); done
xdotool mouseup 1
expect_place "$drag_x" "$drag_y" 183 43 "after dragging the track display by -300,+250"

step "menu: &Guardar Posición, then close"
click track 3
poll 10 popups_shown 1 || fail "a right click opened $popups menus, not 1"
xdotool key g
poll 10 popups_shown 0 || fail "the menu stayed open after Guardar Posición"
[ ! -e "$settings" ] || fail "the settings file was written before the close"
close_player
[ -f "$settings" ] || fail "the close wrote no $settings"
for line in GuardarPos=-1 X=$((drag_x * 15)) Y=$((drag_y * 15)) extendido=1 Repeat=1; do
  grep -qix "$line" "$settings" || fail "the settings file lacks $line: $(tr '\n' ' ' <"$settings")"
done

# Second run: back where it was left, then MPRIS -----------------------------

step "second start"
start_player "$tmp/sound2.raw"
expect_place "$drag_x" "$drag_y" 183 43 "at the second start, with the position saved"

if [ "$mpris" != 1 ]; then
  echo "SKIP: this build serves no MPRIS (TOLVANE_MPRIS off): the playerctl steps were left out"
else
  ctl() { playerctl -p tolvane "$@" 2>&1; }
  status_is() { [ "$(ctl status)" = "$1" ]; }
  step "playerctl"
  poll 10 eval 'ctl status >/dev/null' || fail "playerctl finds no tolvane on the bus: $(ctl status)"
  status_is Stopped || fail "status at the start: $(ctl status), not Stopped"

  from=$(size)
  ctl play-pause >/dev/null
  poll 10 status_is Playing || fail "status after play-pause: $(ctl status), not Playing"
  expect_track 1 "$from" 5 "after playerctl play-pause"
  metadata=$(ctl metadata --format \
    '{{xesam:trackNumber}}|{{xesam:title}}|{{xesam:artist}}|{{xesam:album}}|{{mpris:length}}')
  length_us=$(( (track_end[1] - track_start[1]) / SECTOR * 40000 / 3 ))  # 1/75 s a sector
  want="1|$(cd_text 1 TITLE)|$(cd_text 1 PERFORMER)|$(cd_text 0 TITLE)|$length_us"
  [ "$metadata" = "$want" ] || fail "metadata of track 1: \"$metadata\", not \"$want\""

  seen_playing "playerctl play-pause"
  from=$(size)
  ctl next >/dev/null
  expect_track 2 "$from" 5 "after playerctl next"
  title_is() { [ "$(ctl metadata xesam:title)" = "$1" ]; }
  poll 5 title_is "$(cd_text 2 TITLE)" ||
    fail "title after next: \"$(ctl metadata xesam:title)\", not \"$(cd_text 2 TITLE)\""

  seen_playing "playerctl next"
  from=$(size)
  ctl position 10 >/dev/null
  # Played on from where it was, track 2 would reach 10 s only some nine
  # seconds later.
  ten=$((track_start[2] + 10 * SECOND))
  expect_sound "$from" 3 $((ten - SECOND / 10)) $((ten + HALF_SECOND)) "after playerctl position 10: track 2 from 10 s"
  position=$(ctl position)
  [ "${position%%.*}" -ge 10 ] && [ "${position%%.*}" -lt 20 ] || fail "position after the seek: $position s"
  step "  seek to 10 s: at $position s"

  ctl play-pause >/dev/null
  poll 10 status_is Paused || fail "status after play-pause while playing: $(ctl status), not Paused"
  poll 10 python3 "$match" silent "$sound" 1 || fail "still playing after the pause: $(heard)"
  step "  paused"
fi

step "close"
close_player
echo "ok"
