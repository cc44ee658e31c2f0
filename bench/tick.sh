#!/usr/bin/env bash
# The running player's cost per second, parked and playing, on a simulated
# drive under a private Xvfb and session bus with SDL's dummy sound driver:
#   - instructions per second (one status tick) of the whole process, and
#     of the tick's three parts on the main thread (the refresh, the window's
#     render, the MPRIS announcement), from callgrind: counters zeroed once
#     the player has settled, dumped `--window` seconds later, and divided
#     by the ticks the dump counts;
#   - wake-ups per second (voluntary + involuntary context switches over
#     every thread) and CPU seconds a minute, without valgrind, over
#     `--wakeups` seconds from /proc/PID/task/*.
# States: parked (stopped at the start of the disc), playing (compact
# layout) and extended (playing, the second row in view).
# TICK_KEEP=PREFIX keeps each callgrind dump as PREFIX.STATE for reading.
# Given a second player binary (an older commit's, say), both run side by
# side and the ratio of their instructions is shown.
#
#   bench/tick.sh [--window S] [--wakeups S] PLAYER [OTHER_PLAYER]
#       PLAYER: a built tolvane, e.g. build/plain/src/tolvane
set -euo pipefail

window=20 wakeups=60
while [[ $# -gt 0 && $1 == --* ]]; do
    case $1 in
    --window) window=$2; shift 2 ;;
    --wakeups) wakeups=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done
players=("${1:-build/plain/src/tolvane}")
[[ $# -ge 2 ]] && players+=("$2")
for p in "${players[@]}"; do
    [[ -x $p ]] || { echo "no player at $p: build it first" >&2; exit 2; }
done
for tool in valgrind callgrind_control callgrind_annotate Xvfb dbus-daemon; do
    command -v $tool >/dev/null || { echo "$tool is needed (scripts/install-deps --bench)" >&2; exit 2; }
done

tmp=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT
trap "exit 1" INT TERM

# A private X server (on a display it picks) and session bus.
Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp >"$tmp/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [[ -s $tmp/display ]] && break; sleep 0.1; done
[[ -s $tmp/display ]] || { echo "Xvfb did not start" >&2; exit 2; }
dbus-daemon --session --nofork --nopidfile --print-address=1 >"$tmp/bus" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [[ -s $tmp/bus ]] && break; sleep 0.1; done
mkdir -m 700 "$tmp/runtime" "$tmp/home"
export DISPLAY=":$(head -n1 "$tmp/display")" DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$tmp/bus")"
export XDG_RUNTIME_DIR=$tmp/runtime HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config XDG_CACHE_HOME=$tmp/home/.cache
export QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy
unset WAYLAND_DISPLAY SESSION_MANAGER

# Twelve five-minute tracks: no window reaches the end of a track.
disc="sim:300000,300000,300000,300000,300000,300000,300000,300000,300000,300000,300000,300000"
# "extended": playing with the second row in view, whose seconds change
# every tick; in the compact layout no tick changes what the window shows.
args() {
    mkdir -p "$XDG_CONFIG_HOME/tolvane"
    printf '[init]\nextendido=%d\n' "$([[ $1 == extended ]] && echo 1 || echo 0)" >"$XDG_CONFIG_HOME/tolvane/tolvane.ini"
    [[ $1 == parked ]] && echo "--offline --device $disc" || echo "--offline --device $disc -play"
}

# Inclusive instructions of the functions whose names match, from a dump.
inclusive() {  # file pattern
    callgrind_annotate --inclusive=yes --threshold=100 "$1" 2>/dev/null |
        awk -v pat="$2" 'index($0, pat) { gsub(/,/, "", $1); print $1; exit }'
}
# The calls into a function, summed over its callers.
calls() {  # file function-name-fragment
    awk -v pat="$2" '
        /^c?fn=/ { n = $1; sub(/^c?fn=/, "", n)
                   if (index($0, " ")) names[n] = substr($0, index($0, " ") + 1)
                   want = /^cfn=/ && index(names[n], pat) > 0; next }
        /^calls=/ && want { split($0, a, /[= ]/); total += a[2]; want = 0; next }
        { want = 0 }
        END { print total + 0 }' "$1"
}

callgrind_run() {  # player state -> "ticks whole refresh render mpris"
    local out=$tmp/callgrind
    # shellcheck disable=SC2046
    valgrind --tool=callgrind --callgrind-out-file="$out" --dump-instr=no \
        "$1" $(args "$2") >/dev/null 2>"$tmp/vg.err" &
    local pid=$!
    # Start-up under valgrind and a few ordinary ticks; extended, a minute
    # more, so that every caption the seconds show has been drawn once.
    sleep $([[ $2 == extended ]] && echo 80 || echo 20)
    callgrind_control -z "$pid" >/dev/null 2>&1
    sleep "$window"
    callgrind_control -d "$pid" >/dev/null 2>&1
    sleep 1
    kill "$pid"; wait "$pid" 2>/dev/null || true
    local dump=$out.1  # the zeroed window alone
    local total ticks
    total=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$dump")
    [[ -n $total ]] || total=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$dump")
    ticks=$(calls "$dump" "StatusRefresh::run()")
    echo "$ticks $total $(inclusive "$dump" "StatusRefresh::run()") $(inclusive "$dump" "MainWindow::render()") \
$(inclusive "$dump" "MprisService::announceChanges()")"
    [[ -n ${TICK_KEEP:-} ]] && cp "$dump" "$TICK_KEEP.$2"
    rm -f "$out"*
}

proc_sample() {  # pid -> "switches ns"
    local sw=0 ns=0 t v n
    for t in /proc/"$1"/task/*; do
        v=$(awk '/^(voluntary|nonvoluntary)_ctxt_switches/ { s += $2 } END { print s + 0 }' "$t/status" 2>/dev/null || echo 0)
        n=$(awk '{ print $1 }' "$t/schedstat" 2>/dev/null || echo 0)
        sw=$((sw + v)) ns=$((ns + n))
    done
    echo "$sw $ns"
}

wakeup_run() {  # player state -> "wake-ups/s cpu-s/min"
    # shellcheck disable=SC2046
    "$1" $(args "$2") >/dev/null 2>&1 &
    local pid=$!
    sleep 4  # start-up done, the sound device claimed or let go
    local a b
    a=$(proc_sample "$pid")
    sleep "$wakeups"
    b=$(proc_sample "$pid")
    kill "$pid"; wait "$pid" 2>/dev/null || true
    awk -v a="$a" -v b="$b" -v s="$wakeups" 'BEGIN { split(a, x, " "); split(b, y, " ")
        printf "%.2f %.4f", (y[1] - x[1]) / s, (y[2] - x[2]) / 1e9 / s * 60 }'
}

per() { awk -v a="$1" -v t="$2" 'BEGIN { if (t > 0 && a != "") printf "%d", a / t; else printf "-" }'; }

printf '| player | state | ticks | instructions per tick, whole process | refresh | render | MPRIS | wake-ups per second | CPU s per minute |\n'
printf '|--------|-------|------:|-------------------------------------:|--------:|-------:|------:|--------------------:|-----------------:|\n'
declare -A whole
for state in parked playing extended; do
    for p in "${players[@]}"; do
        read -r ticks total refresh render mpris <<<"$(callgrind_run "$p" "$state")"
        read -r wake cpu <<<"$(wakeup_run "$p" "$state")"
        whole[$p,$state]=$(per "$total" "$ticks")
        printf '| %s | %s | %d | %s | %s | %s | %s | %s | %s |\n' "$p" "$state" "$ticks" "${whole[$p,$state]}" \
            "$(per "$refresh" "$ticks")" "$(per "$render" "$ticks")" "$(per "$mpris" "$ticks")" "$wake" "$cpu"
    done
done
if [[ ${#players[@]} -eq 2 ]]; then
    for state in parked playing extended; do
        printf 'instructions per tick, %s: %s / %s = %s\n' "$state" "${players[0]}" "${players[1]}" \
            "$(awk -v a="${whole[${players[0]},$state]}" -v b="${whole[${players[1]},$state]}" \
                'BEGIN { printf "%.2f", a / b }')"
    done
fi
