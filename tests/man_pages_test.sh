#!/usr/bin/env bash
# The manual pages format without a single groff warning, and tolvane.1
# documents every option the player's usage text lists and every
# TOLVANE_ variable the sources name.
set -u
player=$1
sources=$2
shift 2
fail() { echo "FAIL: $*"; exit 1; }

for page in "$@"; do
  warnings=$(groff -man -Tutf8 -ww "$page" 2>&1 >/dev/null) || fail "groff failed on $page: $warnings"
  [ -z "$warnings" ] || fail "groff warns on $(basename "$page"): $warnings"
done

manual=$(groff -man -Tutf8 -P-cbou "$1" 2>/dev/null)
options=$(env -u DISPLAY -u WAYLAND_DISPLAY "$player" --help | grep -oE '(^|[[ ])(--?|/)[a-z]+' | tr -d '[ ' | sort -u)
[ -n "$options" ] || fail "found no options in tolvane --help"
for option in $options; do
  grep -qF -- "$option" <<<"$manual" || fail "$(basename "$1") does not document $option"
done

variables=$(grep -rhoE '"TOLVANE_[A-Z_]+"' "$sources" | tr -d '"' | sort -u)
[ -n "$variables" ] || fail "found no TOLVANE_ variables in $sources"
for variable in $variables; do
  grep -qF -- "$variable" <<<"$manual" || fail "$(basename "$1") does not document $variable"
done
echo "ok"
