#!/usr/bin/env bash
# The player starts without Qt Network and libdiscid: they come with the
# titles module, loaded at the first disc, which shows the player nothing
# but its factory.
# Usage: titles_module_test.sh PLAYER MODULE
set -u
player=$1
module=$2
fail() { echo "FAIL: $*"; exit 1; }
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }

player_needs=$(needed "$player")
[ -n "$player_needs" ] || fail "no DT_NEEDED read from $player"
grep -E '^lib(Qt6Network|discid)\.' <<<"$player_needs" && fail "the player links what the titles module holds"
module_needs=$(needed "$module")
grep -q '^libQt6Network\.' <<<"$module_needs" || fail "the module links no Qt Network: $module_needs"
exported=$(nm -D --defined-only "$module" | awk '{print $3}')
[ "$exported" = tolvane_create_title_service ] || fail "the module exports more than its factory: $exported"
echo "ok"
