#!/usr/bin/env bash
# The built player looks its disc up in a stand-in for MusicBrainz and the
# Cover Art Archive on loopback: the desktop's media controls then show the
# titles and the cover; the next start shows them from the cache with the
# service gone; --offline and BuscarTitulos=0 send nothing.
set -u
player=$1
stand_in=$2
tmp=$(mktemp -d)
trap 'kill -9 $(jobs -p) 2>/dev/null; rm -rf "$tmp"' EXIT
chmod 700 "$tmp"
export XDG_RUNTIME_DIR=$tmp QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$tmp/config XDG_CACHE_HOME=$tmp/cache
fail() { echo "FAIL: $*"; exit 1; }
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "no session bus: run inside dbus-run-session"
command -v playerctl >/dev/null || fail "playerctl is not installed"

python3 "$stand_in" "$tmp/requests" >"$tmp/port" &
for _ in $(seq 100); do [ -s "$tmp/port" ] && break; sleep 0.1; done
port=$(head -n 1 "$tmp/port")
[ -n "$port" ] || fail "the stand-in did not start"
service=http://127.0.0.1:$port
format='{{title}}|{{artist}}|{{album}}|{{xesam:albumArtist}}|{{mpris:artUrl}}'

metadata() { playerctl -p tolvane metadata --format "$format" 2>/dev/null; }
wait_for_title() {  # text [tries]
  for _ in $(seq "${2:-100}"); do metadata | grep -q "^$1" && return 0; sleep 0.1; done
  return 1
}
quit() {  # pid
  dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.tolvane /org/mpris/MediaPlayer2 \
    org.mpris.MediaPlayer2.Quit >/dev/null || fail "Quit failed"
  wait "$1" || fail "the player exited with $?"
}
start() {  # arguments...
  "$player" --device sim:245333,180000 "$@" 2>"$tmp/err" &
  pid=$!
  for _ in $(seq 100); do playerctl -p tolvane status >/dev/null 2>&1 && return 0; sleep 0.1; done
  fail "the player is not on the bus"
}

# Found: titles, then the cover, from the two services.
start --musicbrainz "$service/found/2/ws/2/" --coverart "$service/cover/"
wait_for_title "Song 1|Stand-in Artist|Stand-in Album|Stand-in Artist|file://" 100 ||
  fail "no titles with the cover: '$(metadata)'"
art=$(metadata | cut -d'|' -f5)
cover=${art#file://}
[ -s "$cover" ] && [[ $cover == "$XDG_CACHE_HOME"/tolvane/* ]] || fail "the cover is not in the cache: $art"
[ "$(wc -l <"$tmp/requests")" -eq 2 ] || fail "requests: $(cat "$tmp/requests")"
grep -q '"agent": "Tolvane/[0-9.]* ( https://github.com/tolvane/tolvane )"' "$tmp/requests" ||
  fail "no User-Agent naming the player: $(cat "$tmp/requests")"
quit $pid
[ ! -s "$tmp/err" ] || fail "stderr: $(cat "$tmp/err")"

# The next start with the services gone: the same, from the cache, at once.
start --musicbrainz http://127.0.0.1:9/ws/2/ --coverart http://127.0.0.1:9/
wait_for_title "Song 1|Stand-in Artist|Stand-in Album|Stand-in Artist|file://$cover" 20 ||
  fail "not from the cache: '$(metadata)'"
quit $pid

# Offline, by the option and by the setting, with an empty cache: nothing sent.
rm -rf "$XDG_CACHE_HOME"
: >"$tmp/requests"
start --offline --musicbrainz "$service/found/2/ws/2/" --coverart "$service/cover/"
sleep 2
quit $pid
mkdir -p "$XDG_CONFIG_HOME/tolvane"
printf '[init]\nBuscarTitulos=0\n' >"$XDG_CONFIG_HOME/tolvane/tolvane.ini"
start --musicbrainz "$service/found/2/ws/2/" --coverart "$service/cover/"
sleep 2
# Only the name every untitled track has, and no album.
[ "$(metadata | cut -d'|' -f1,3)" = "Pista 1|" ] || fail "titles while offline: $(metadata)"
quit $pid
[ ! -s "$tmp/requests" ] || fail "offline, yet asked: $(cat "$tmp/requests")"
grep -qi '^BuscarTitulos *= *0' "$XDG_CONFIG_HOME/tolvane/tolvane.ini" || fail "the setting was lost on exit"
[ ! -s "$tmp/err" ] || fail "stderr: $(cat "$tmp/err")"

# A bad service option is refused before anything starts.
"$player" --musicbrainz ftp://example.org/ 2>"$tmp/err" && fail "an ftp URL was taken"
grep -q "needs an http or https URL" "$tmp/err" || fail "stderr: $(cat "$tmp/err")"
exit 0
