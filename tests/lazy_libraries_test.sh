#!/usr/bin/env bash
# The drives' libraries and libdiscid are opened when first needed, not at
# exec: the programs do not link them, export none of the functions that
# stand in for theirs (the libraries' own calls must stay inside them), and
# a machine that lacks one gets a message naming it instead of a crash.
#
# Usage: lazy_libraries_test.sh PLAYER CONSOLE HIDE_LIBRARY_SHIM DEMO_DIR
set -u
player=$1
console=$2
shim=$3
demo=$4
tmp=$(mktemp -d)
trap 'kill -9 $(jobs -p) 2>/dev/null; rm -rf "$tmp"' EXIT
chmod 700 "$tmp"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

libraries='libcdio|libcue|libsndfile|libdiscid|libudev'
for program in "$player" "$console"; do
  needed=$(readelf -d "$program" | grep NEEDED)
  grep -Eq "\[($libraries)\." <<<"$needed" && fail "$(basename "$program") links $(grep -Eo "($libraries)[^]]*" <<<"$needed" | tr '\n' ' ')"
  exported=$(nm -D --defined-only "$program" | grep -Ew "(cdio|cdtext|sf|cue|cd|track|discid|udev)_[a-z_]+")
  [ -z "$exported" ] || fail "$(basename "$program") exports $exported"
done

# The sanitizers' runtime wants to come first; the shim is a plain library.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
hidden() {  # soname program args...
  local soname=$1
  shift
  TOLVANE_HIDDEN_LIBRARY=$soname LD_PRELOAD=$shim "$@"
}

# A drive of each kind, its library missing: the open fails, and says why.
printf 'FILE "a.wav" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n' >"$tmp/wave.cue"
: >"$tmp/a.wav"
while read -r soname image; do
  out=$(hidden "$soname" "$console" --device "$image" "open cdaudio" 2>"$tmp/err")
  rc=$?
  [ $rc -eq 0 ] && [ "$(cut -f1 <<<"$out")" != 0 ] ||
    fail "$soname hidden, $image: rc $rc, reply '$out'"
  grep -qF "$image: cannot load $soname (hidden/$soname: cannot open shared object file" "$tmp/err" ||
    fail "$soname hidden, $image: no message naming it: $(cat "$tmp/err")"
done <<LIST
libcdio.so.19 $demo/demo.toc
libcue.so.2 $demo/demo.cue
libsndfile.so.1 $tmp/wave.cue
LIST
# A sheet of raw files plays without libsndfile.
out=$(hidden libsndfile.so.1 "$console" --device "$demo/demo.cue" "open cdaudio" "status cdaudio number of tracks" 2>"$tmp/err")
[ "$out" = $'0\t\n0\t5' ] || fail "demo.cue without libsndfile: '$out' $(cat "$tmp/err")"

# The player without libdiscid: one line says why, the disc still plays.
export XDG_RUNTIME_DIR=$tmp XDG_CONFIG_HOME=$tmp/config XDG_CACHE_HOME=$tmp/cache HOME=$tmp
[ -n "${DISPLAY:-}" ] || export QT_QPA_PLATFORM=offscreen
TOLVANE_HIDDEN_LIBRARY=libdiscid.so.0 LD_PRELOAD=$shim SDL_AUDIODRIVER=dummy DBUS_SESSION_BUS_ADDRESS= \
  "$player" --offline --device "$demo/demo.cue" 2>"$tmp/player.err" &
pid=$!
line="titles are not looked up: cannot load libdiscid.so.0 (hidden/libdiscid.so.0: cannot open shared object file"
for _ in $(seq 200); do grep -qF "$line" "$tmp/player.err" && break; kill -0 $pid 2>/dev/null || break; sleep 0.05; done
grep -qF "$line" "$tmp/player.err" || fail "the player without libdiscid: $(cat "$tmp/player.err")"
kill -0 $pid 2>/dev/null || fail "the player without libdiscid ended"
kill -TERM $pid 2>/dev/null
wait $pid
[ "$(grep -c "libdiscid" "$tmp/player.err")" = 1 ] || fail "more than one line on libdiscid: $(cat "$tmp/player.err")"

[ $failed = 0 ] && echo ok
exit $failed
