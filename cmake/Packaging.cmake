# The Debian package, made by CPack from the install rules: cpack -G DEB in
# the build directory (scripts/package does it all). Its dependencies are
# the libraries the programs link, as dpkg-shlibdeps finds them.

set(CPACK_PACKAGE_NAME tolvane)
set(CPACK_PACKAGE_VENDOR "The Tolvane developers")
set(CPACK_PACKAGE_CONTACT "The Tolvane developers <tolvane@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tiny skinned audio CD player")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://github.com/tolvane/tolvane")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# SDL is opened at the first play rather than linked, so dpkg-shlibdeps
# cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl2-2.0-0")
# Nor the libraries the drives and the disc id open when first needed.
string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libcdio19, libcue2, libsndfile1, libdiscid0, libudev1")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The description's body, below the summary; CPack indents its lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tolvane plays audio CDs from one 183-pixel strip drawn from pixel art that
floats above other windows: previous, next, play and pause, stop and eject
buttons, the current track and time, a right-click menu in Spanish, keys
for every command and a volume on the mouse wheel. It reads the disc's
audio digitally and plays it through SDL2, from a drive or from a disc
image (cue sheets with BIN, WAV or FLAC files, cdrdao TOC, Nero NRG), and
serves MPRIS for the desktop's media controls. tolvane-rip rips a disc to
FLAC, a file a track, and verifies every track against AccurateRip.")

include(CPack)
