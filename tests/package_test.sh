#!/usr/bin/env bash
# The Debian package as a user gets it: unpacked into a scratch root (dpkg -x),
# its control fields and files, then the installed player's --version and the
# end-to-end run (real pointer and key events, the sound compared with the
# disc image) with the player from that root.
#
# Usage: package_test.sh PACKAGE.deb DEMO_DIR SOURCE_DIR
set -u
deb=$1
demo=$2
src=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

[ -f "$deb" ] || fail "no package at $deb"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tolvane ] || fail "Package: $(field Package)"
version=$(field Version)
depends=$(field Depends)
for library in libcdio libcue libsndfile1 libdiscid0 libsdl2 libqt6widgets6 libqt6dbus6 libqt6network6 libflac12; do
  grep -q "\b$library" <<<"$depends" || fail "Depends names no $library: $depends"
done

dpkg -x "$deb" "$tmp/root" || fail "dpkg -x failed"
root=$tmp/root/usr
for file in bin/tolvane bin/tolvane-device bin/tolvane-rip share/applications/tolvane.desktop \
    share/metainfo/io.github.tolvane.Tolvane.metainfo.xml share/doc/tolvane/tolvane.html \
    share/doc/tolvane/copyright share/doc/tolvane/changelog.gz share/man/man1/tolvane.1.gz \
    share/man/man1/tolvane-device.1.gz share/man/man1/tolvane-rip.1.gz share/icons/hicolor/scalable/apps/tolvane.svg; do
  [ -s "$root/$file" ] || fail "the package lacks $file"
done
for size in 16 22 24 32 48 64 128 256; do
  [ -s "$root/share/icons/hicolor/${size}x$size/apps/tolvane.png" ] || fail "the package lacks the $size pixel icon"
done
grep -q "^License: GPL-3.0+" "$root/share/doc/tolvane/copyright" || fail "the package's copyright names no GPL-3.0+"
# The titles module, in the program's own directory under the library path.
modules=$(find "$root/lib" -path '*/tolvane/tolvane-titles.so' -type f)
[ "$(wc -w <<<"$modules")" -eq 1 ] || fail "the package holds no one titles module: $modules"

[ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/bin/tolvane" --version)" = "tolvane $version" ] ||
  fail "the installed player's --version: $("$root/bin/tolvane" --version 2>&1)"
"$root/bin/tolvane-device" --help >/dev/null 2>&1 || fail "the installed device console does not run"
"$root/bin/tolvane-rip" --help >/dev/null 2>&1 || fail "the installed ripper does not run"

bash "$src/tests/end_to_end_test.sh" "$root/bin/tolvane" "$demo" "$src/tests/sound_match.py" 1 ||
  fail "the end-to-end run with the installed player"
echo "ok"
