# Sourced by the tests that start the built player on an X server of their
# own. The caller defines fail() and $tmp before sourcing.

step() { echo "$(date +%T) $*"; }

# Waits up to $1 seconds for a command to succeed; no fixed sleeps.
poll() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.1
  done
}

# Starts Xvfb with any further arguments on a display number it picks
# itself, exports DISPLAY, sets $xvfb to its pid, and waits until it takes
# clients.
start_private_xvfb() {
  exec 3>"$tmp/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 "$@" -nolisten tcp -noreset >"$tmp/xvfb.log" 2>&1 &
  xvfb=$!
  exec 3>&-
  poll 20 test -s "$tmp/display" || fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
  export DISPLAY=:$(cat "$tmp/display")
  poll 20 xdotool getdisplaygeometry >/dev/null 2>&1 || fail "Xvfb on $DISPLAY takes no clients"
}
