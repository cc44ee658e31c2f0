#!/usr/bin/env bash
# Builds each probe: one that includes a header from a layer below its own
# must compile, one that reaches a layer above must fail because the header
# is not found (and for no other reason), and one whose include climbs out of
# its folder must be refused by the include check.
set -u
build=$1
shift
[ $# -gt 0 ] || { echo "FAIL: no rows"; exit 1; }
status=0
for row in "$@"; do
  IFS='|' read -r probe layer header allowed <<<"$row"
  case $allowed in yes | no | climbs) ;; *) echo "FAIL: a malformed row: $row"; exit 1 ;; esac
  # Only the probe's own object: the layer it links is already built.
  out=$(cmake --build "$build" --target "$probe" 2>&1)
  rc=$?
  if [ "$allowed" = climbs ]; then
    # Refused by the include check, before the compiler would find it.
    if [ $rc -eq 0 ]; then
      echo "FAIL: $layer builds with the climbing include $header"; status=1
    elif ! grep -q "$header\": a relative include that climbs out of its folder" <<<"$out"; then
      echo "FAIL: the climbing include $header failed for another reason:"; echo "$out" | tail -n 5; status=1
    fi
  elif [ "$allowed" = yes ]; then
    [ $rc -eq 0 ] || { echo "FAIL: $layer may include $header, but:"; echo "$out" | tail -n 5; status=1; }
  elif [ $rc -eq 0 ]; then
    echo "FAIL: $layer reaches $header, a layer above it"; status=1
  elif ! grep -q "$header: No such file or directory" <<<"$out"; then
    echo "FAIL: $layer including $header failed for another reason:"; echo "$out" | tail -n 5; status=1
  fi
done
[ $status -eq 0 ] && echo "ok"
exit $status
