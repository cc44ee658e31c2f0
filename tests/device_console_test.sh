#!/usr/bin/env bash
# The device console end to end: replies, buffer size, arguments, bad options,
# the hidden track 0, and a quiet stderr without a sound device.
set -u
console=$1
image=$2  # the demo disc's cue sheet
fail=0
check() {  # name expected actual
  if [ "$2" != "$3" ]; then
    printf 'FAIL %s\n--- expected\n%s\n--- got\n%s\n' "$1" "$2" "$3"; fail=1
  fi
}

out=$(printf 'open cdaudio\nset cdaudio time format tmsf\nstatus cdaudio length track 1\n' |
      "$console" --device sim:245333,180000)
check "stdin session" $'0\t\n0\t\n0\t04:05:25' "$out"

out=$("$console" --device sim:245333 --buffer 5 "open cdaudio" "status cdaudio mode" "status cdaudio media present")
check "arguments and a small buffer" $'0\t\n263\t\n0\ttrue' "$out"

out=$(printf 'open cdaudio\r\nstatus cdaudio mode\r\n' | "$console" --device sim:1000)
check "CRLF lines" $'0\t\n0\tstopped' "$out"

# Track 0 is the audio before track 1; a typed "0" sends two blanks before it.
out=$("$console" --device sim:h1000,5000 "open cdaudio" "status cdaudio length track 0" \
      "status cdaudio position track 0" "play cdaudio from  0" "status cdaudio mode")
check "hidden track 0" $'0\t\n0\t00:01:00\n0\t00:00:00:00\n0\t\n0\tplaying' "$out"
out=$("$console" --device sim:1000,5000 "open cdaudio" "play cdaudio from  0")
check "no hidden track" $'0\t\n261\t' "$out"

# The sound device is claimed at the first play: plays the disc until the
# console says it is playing (or gives up after ten seconds), and prints what
# the console wrote on stderr meanwhile.
play_stderr() {
  local err=/tmp/console-play-err.$$ reply tries=0
  coproc console_session { "$@" --device "$image" 2>"$err"; }
  printf 'open cdaudio\nplay cdaudio from 1\n' >&"${console_session[1]}"
  read -r -u "${console_session[0]}" reply
  read -r -u "${console_session[0]}" reply
  while [ "$tries" -lt 200 ]; do
    printf 'status cdaudio mode\n' >&"${console_session[1]}"
    read -r -u "${console_session[0]}" reply || break
    [ "$reply" = $'0\tplaying' ] && break
    tries=$((tries + 1))
    sleep 0.05
  done
  exec {console_session[1]}>&-
  wait "$console_session_PID"
  cat "$err"
  rm -f "$err"
}

# Without a sound device (ALSA asked for one that does not exist) stderr holds
# the one line that says so; the sound library's own complaints only on request.
quiet() { SDL_AUDIODRIVER=alsa AUDIODEV=tolvane-no-such-pcm "$@"; }
err=$(quiet "$console" --device "$image" "open cdaudio" "status cdaudio mode" 2>&1 >/dev/null)
if [ -n "$err" ]; then
  printf 'FAIL the sound device was claimed before a play: stderr was\n%s\n' "$err"; fail=1
fi
err=$(play_stderr quiet "$console")
if [ "$(printf '%s\n' "$err" | wc -l)" != 1 ] || [[ "$err" != "tolvane: no sound device ("*"); playing silently" ]]; then
  printf 'FAIL no sound device: stderr was\n%s\n' "$err"; fail=1
fi
err=$(TOLVANE_SOUND_LOG=1 play_stderr quiet "$console")
if [ "$(printf '%s\n' "$err" | grep -vc '^tolvane: ')" = 0 ]; then
  printf 'FAIL TOLVANE_SOUND_LOG=1 let nothing of the sound library through:\n%s\n' "$err"; fail=1
fi
# Whatever this machine has, nothing but our own lines.
err=$(play_stderr "$console")
if printf '%s\n' "$err" | grep -v '^tolvane: ' | grep -q .; then
  printf 'FAIL a library printed on stderr:\n%s\n' "$err"; fail=1
fi

for args in "--device" "--device sim:1000 --buffer x" "--device sim:1000 --bogus" "--device sim:abc" "--device /nonexistent/drive"; do
  # shellcheck disable=SC2086
  if "$console" $args </dev/null >/dev/null 2>/tmp/console-err.$$; then
    echo "FAIL: '$args' exited 0"; fail=1
  elif [ ! -s /tmp/console-err.$$ ]; then
    echo "FAIL: '$args' gave no message"; fail=1
  fi
done
rm -f /tmp/console-err.$$
exit $fail
