#!/usr/bin/env bash
# The desktop entry validates without a single warning or hint, and carries
# what makes the desktop list the player and offer it for an audio CD.
set -u
entry=$1
fail() { echo "FAIL: $*"; exit 1; }

out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate has remarks: $out"

while IFS= read -r line; do
  grep -qxF -- "$line" "$entry" || fail "missing line: $line"
done <<'LINES'
Type=Application
Name=Tolvane
Icon=tolvane
Terminal=false
Categories=AudioVideo;Audio;Player;
MimeType=x-content/audio-cdda;
LINES

for key in 'Exec=tolvane' 'Comment=' 'Comment\[es\]='; do
  grep -q "^$key" "$entry" || fail "no ${key//\\/} line"
done
echo "ok"
