#!/usr/bin/env bash
# The status refresh's cost per tick, parked and playing: wall time on this
# machine (median of 7 rounds), instructions (callgrind) and heap
# allocations (memcheck's count) per tick. Setup is taken out by running
# each count at two lengths and dividing the difference. Given a second
# build (an older commit's, say), both run side by side and the ratio of
# their instructions is shown.
#
#   bench/refresh.sh [BUILD] [OTHER_BUILD]     # BUILD defaults to build/plain
set -euo pipefail
builds=("${1:-build/plain}")
[[ $# -ge 2 ]] && builds+=("$2")
command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 2; }
for b in "${builds[@]}"; do
    [[ -x $b/bench/tolvane-bench-refresh ]] || { echo "no $b/bench/tolvane-bench-refresh: build that target" >&2; exit 2; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

instructions() {  # bench ticks state
    valgrind --tool=callgrind --callgrind-out-file="$tmp/cg" "$1" "$2" "$3" >/dev/null 2>"$tmp/err"
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$tmp/err"
}
allocations() {  # bench ticks state
    valgrind --tool=memcheck "$1" "$2" "$3" 2>&1 >/dev/null | sed -n 's/.*total heap usage: \([0-9,]*\) allocs.*/\1/p' | tr -d ,
}

rounds=7
short=100 long=300  # playing rounds are capped at 400 ticks
ticks=$(( (long - short) * rounds ))
printf '| build | state | us per tick (wall, median) | instructions per tick | heap allocations per tick |\n'
printf '|-------|-------|---------------------------:|----------------------:|--------------------------:|\n'
declare -A ir
for state in parked playing; do
    for b in "${builds[@]}"; do
        bench=$b/bench/tolvane-bench-refresh
        wall=$("$bench" 20000 "$state" | awk -F'|' -v s="$state" '$2 ~ s {gsub(/ /,"",$5); print $5}')
        i1=$(instructions "$bench" $short $state) i2=$(instructions "$bench" $long $state)
        a1=$(allocations "$bench" $short $state) a2=$(allocations "$bench" $long $state)
        ir[$b,$state]=$(( (i2 - i1) / ticks ))
        printf '| %s | %s | %s | %d | %s |\n' "$b" "$state" "$wall" "${ir[$b,$state]}" \
            "$(awk -v a="$a1" -v b="$a2" -v t="$ticks" 'BEGIN { printf "%.2f", (b - a) / t }')"
    done
done
if [[ ${#builds[@]} -eq 2 ]]; then
    for state in parked playing; do
        printf 'instructions per tick, %s: %s / %s = %s\n' "$state" "${builds[0]}" "${builds[1]}" \
            "$(awk -v a="${ir[${builds[0]},$state]}" -v b="${ir[${builds[1]},$state]}" 'BEGIN { printf "%.2f", a / b }')"
    done
fi
