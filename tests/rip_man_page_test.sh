#!/usr/bin/env bash
# tolvane-rip.1 documents every option tolvane-rip's usage text lists, and
# the three verdicts the rip prints.
set -u
rip=$1
page=$2
fail() { echo "FAIL: $*"; exit 1; }
manual=$(groff -man -Tutf8 -P-cbou "$page" 2>/dev/null)
options=$("$rip" --help | grep -oE '(^|[[ ])--?[a-z]+' | tr -d '[ ' | sort -u)
[ -n "$options" ] || fail "found no options in tolvane-rip --help"
for option in $options; do
  grep -qF -- "$option" <<<"$manual" || fail "$(basename "$page") does not document $option"
done
for verdict in "accurate (confidence" "not accurate" "not in the database" "could not be read exactly"; do
  grep -qF -- "$verdict" <<<"$manual" || fail "$(basename "$page") does not say what \"$verdict\" means"
done
echo "ok"
