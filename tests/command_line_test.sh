#!/usr/bin/env bash
# --help and --version print and exit at once, and a wrong command line is
# refused, all without a display; a start without a display says so in one
# line: none of them may open the device, take
# the single-instance lock or start the toolkit.
set -u
player=$1
version=$2
tmp=$(mktemp -d)
# The player keeps its settings here, never in the settings of the user running the tests.
export XDG_CONFIG_HOME="$tmp/config"
trap 'rm -rf "$tmp"' EXIT
chmod 700 "$tmp"
fail() { echo "FAIL: $*"; exit 1; }

# arguments; exit code; first line of stdout; first line of stderr
while IFS=';' read -r args code out err; do
  rm -f "$tmp"/trace "$tmp"/*.lock
  # shellcheck disable=SC2086  # the arguments are split on purpose
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$tmp" TOLVANE_TRACE="$tmp/trace" \
    timeout 10 "$player" $args >"$tmp/out" 2>"$tmp/err"
  rc=$?
  [ "$rc" -eq "$code" ] || fail "tolvane $args: exit code $rc, not $code; stderr: $(cat "$tmp/err")"
  [ "$(head -n 1 "$tmp/out")" = "$out" ] || fail "tolvane $args printed \"$(head -n 1 "$tmp/out")\", not \"$out\""
  [ "$(head -n 1 "$tmp/err")" = "$err" ] || fail "tolvane $args wrote \"$(head -n 1 "$tmp/err")\" on stderr, not \"$err\""
  [ ! -e "$tmp/trace" ] || fail "tolvane $args sent device commands: $(cat "$tmp/trace")"
  [ -z "$(ls -A "$tmp" | grep -v '^out$\|^err$')" ] || fail "tolvane $args left files behind: $(ls -A "$tmp")"
done <<EOF_CASES
--help;0;usage: tolvane [--device DEVICE] [--offline] [--musicbrainz URL] [--coverart URL] [-play | /play] [URI];
--version;0;tolvane $version;
--device sim:60000 --help;0;usage: tolvane [--device DEVICE] [--offline] [--musicbrainz URL] [--coverart URL] [-play | /play] [URI];
-play --version;0;tolvane $version;
--device;2;;tolvane: --device needs a value
--musicbrainz;2;;tolvane: --musicbrainz needs a URL
--coverart=file:///etc/passwd;2;;tolvane: --coverart needs an http or https URL, not "file:///etc/passwd"
file:///tmp/demo.cue;2;;tolvane: "file:///tmp/demo.cue" is not a CD drive: only cdda:// URIs are played
--devcie x;2;;tolvane: unknown option --devcie
--device sim:60000;1;;tolvane: no display to show the window on: start it from a desktop session (neither DISPLAY nor WAYLAND_DISPLAY is set)
EOF_CASES
# -play is read from the argument text, what remains once our options and
# Qt's are taken out; any other text starts the player without playback.
while IFS=';' read -r args plays; do
  rm -f "$tmp"/trace
  # shellcheck disable=SC2086
  QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$tmp" TOLVANE_TRACE="$tmp/trace" \
    timeout 10 "$player" --device sim:60000,60000 $args >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 100); do grep -q '^status cdaudio length' "$tmp/trace" 2>/dev/null && break; sleep 0.05; done
  sleep 0.2
  kill -TERM "$pid" 2>/dev/null; wait "$pid"
  grep -q '^status cdaudio length' "$tmp/trace" 2>/dev/null || fail "tolvane $args did not start; trace: $(cat "$tmp/trace" 2>/dev/null)"
  played=no
  grep -qx $'play cdaudio\t0\t' "$tmp/trace" 2>/dev/null && played=yes
  [ "$played" = "$plays" ] || fail "tolvane $args: played $played, not $plays; trace: $(cat "$tmp/trace" 2>/dev/null)"
done <<EOF_PLAY
-play;yes
-style fusion -play;yes
-style fusion;no
-play -style fusion;yes
-PLAY;no
-playx;no
foo -play;no
-play http://elsewhere;yes
EOF_PLAY
echo "ok"
