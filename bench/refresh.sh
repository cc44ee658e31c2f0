#!/usr/bin/env bash
# The status refresh's cost per tick, parked and playing: wall time on this
# machine (median of 7 rounds), instructions (callgrind) and heap
# allocations (memcheck's count) per tick. Setup is taken out by running
# each count at two lengths and dividing the difference.
#
#   bench/refresh.sh [BUILD]        # BUILD defaults to build/plain
set -euo pipefail
build=${1:-build/plain}
bench=$build/bench/tolvane-bench-refresh
[[ -x $bench ]] || { echo "no $bench: build the tolvane-bench-refresh target" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Instructions of a whole run.
instructions() {
    valgrind --tool=callgrind --callgrind-out-file="$tmp/cg" "$bench" "$1" "$2" >/dev/null 2>"$tmp/err"
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$tmp/err"
}
# Heap allocations of a whole run.
allocations() {
    valgrind --tool=memcheck "$bench" "$1" "$2" 2>&1 >/dev/null | sed -n 's/.*total heap usage: \([0-9,]*\) allocs.*/\1/p' | tr -d ,
}

"$bench" 20000 | sed -n '3,4p' > "$tmp/wall"
printf '| state   | us per tick (wall, median) | instructions per tick | heap allocations per tick |\n'
printf '|---------|---------------------------:|----------------------:|--------------------------:|\n'
rounds=7
for state in parked playing; do
    wall=$(grep "| $state" "$tmp/wall" | awk -F'|' '{gsub(/ /,"",$5); print $5}')
    # Playing rounds are capped at 400 ticks, so stay below that.
    short=100 long=300
    i1=$(instructions $short $state) i2=$(instructions $long $state)
    a1=$(allocations $short $state) a2=$(allocations $long $state)
    ticks=$(( (long - short) * rounds ))
    printf '| %-7s | %26s | %21d | %25.2f |\n' "$state" "$wall" $(( (i2 - i1) / ticks )) \
        "$(echo "scale=2; ($a2 - $a1) / $ticks" | bc)"
done
