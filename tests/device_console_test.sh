#!/usr/bin/env bash
# The device console end to end: replies, buffer size, arguments, bad options.
set -u
console=$1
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
