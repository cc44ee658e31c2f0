#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR and checks that exactly the
# promised files land under the usual prefixes, and that they fit together:
# the entry starts an installed program and names an installed icon, the
# metainfo names the entry, the manual pages are filled in; the titles
# module is where the player looks for it from its own directory.
#
# Usage: install_test.sh BUILD_DIR MODULE MODULE_FROM_BINDIR
#   (MODULE: the titles module's path under the prefix; MODULE_FROM_BINDIR:
#   its directory as the player reaches it from bin)
set -u
build=$1
module=$2
module_from_bindir=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

DESTDIR=$tmp/root cmake --install "$build" --prefix /usr >"$tmp/log" 2>&1 || fail "cmake --install: $(cat "$tmp/log")"
root=$tmp/root/usr
id=io.github.tolvane.Tolvane

expected=$(sort <<EOF_FILES
bin/tolvane
bin/tolvane-device
bin/tolvane-rip
$module
share/applications/tolvane.desktop
share/metainfo/$id.metainfo.xml
share/icons/hicolor/16x16/apps/tolvane.png
share/icons/hicolor/22x22/apps/tolvane.png
share/icons/hicolor/24x24/apps/tolvane.png
share/icons/hicolor/32x32/apps/tolvane.png
share/icons/hicolor/48x48/apps/tolvane.png
share/icons/hicolor/64x64/apps/tolvane.png
share/icons/hicolor/128x128/apps/tolvane.png
share/icons/hicolor/256x256/apps/tolvane.png
share/icons/hicolor/scalable/apps/tolvane.svg
share/doc/tolvane/tolvane.html
share/doc/tolvane/copyright
share/doc/tolvane/changelog.gz
share/man/man1/tolvane.1.gz
share/man/man1/tolvane-device.1.gz
share/man/man1/tolvane-rip.1.gz
EOF_FILES
)
installed=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort)
[ "$installed" = "$expected" ] || fail "installed files differ from the promised ones:
$(diff <(echo "$expected") <(echo "$installed"))"

for program in tolvane tolvane-device tolvane-rip; do
  [ -x "$root/bin/$program" ] || fail "bin/$program is not executable"
done
env -u DISPLAY -u WAYLAND_DISPLAY "$root/bin/tolvane" --version | grep -q '^tolvane ' || fail "the installed player does not run"
[ "$(stat -c %a "$root/$module")" = 644 ] || fail "$module is not 0644: $(stat -c %a "$root/$module")"
[ "$root/bin/$module_from_bindir/$(basename "$module")" -ef "$root/$module" ] ||
  fail "the player looks for the titles module in bin/$module_from_bindir, not where it is installed"

entry=$root/share/applications/tolvane.desktop
exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
[ -x "$root/bin/$exec_program" ] || fail "Exec names $exec_program, which is not installed in bin"
icon=$(sed -n 's/^Icon=//p' "$entry")
[ -f "$root/share/icons/hicolor/32x32/apps/$icon.png" ] || fail "Icon names $icon, which is not in the hicolor theme"

metainfo=$root/share/metainfo/$id.metainfo.xml
grep -q "<id>$id</id>" "$metainfo" || fail "the metainfo's id is not $id"
grep -q '<launchable type="desktop-id">tolvane.desktop</launchable>' "$metainfo" || fail "the metainfo does not name tolvane.desktop"

for page in "$root"/share/man/man1/*.1.gz; do
  zcat "$page" | grep -q '@[A-Z_]*@' && fail "$(basename "$page") has unfilled placeholders"
done
zcat "$root/share/man/man1/tolvane.1.gz" | grep -q "/share/doc/tolvane/tolvane.html" ||
  fail "tolvane.1 does not name the installed help page"
grep -q "^License: GPL-3.0+" "$root/share/doc/tolvane/copyright" || fail "the copyright file names no GPL-3.0+"
grep -q "<project_license>GPL-3.0-or-later</project_license>" "$metainfo" || fail "the metainfo names no GPL-3.0-or-later"
zcat "$root/share/doc/tolvane/changelog.gz" | head -n 1 | grep -q "^tolvane ($(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n 1))" ||
  fail "the changelog's first entry is not the metainfo's latest release"
echo "ok"
