#pragma once

#include "drive/playback_engine.h"

#include <optional>
#include <string>

namespace tolvane {

struct CdioOptions : PlaybackOptions {
    std::string path;  // a device node or a disc image; empty: the first CD drive found
    int speed = 4;     // read speed cap of a drive (times 1x), for quiet playback
    bool libcdioMessages = false;  // lets libcdio's own messages through to the log
    std::string language;  // the user's, ISO 639-1: picks the CD-TEXT block; empty: the first
};

// A physical drive or a cdrdao TOC or Nero NRG image read through libcdio,
// played by the PlaybackEngine. Cue sheets are the CueDrive's: libcdio's
// own cue parser is never used.
//
// Every libcdio call is made on the engine's device thread (libcdio is not
// thread-safe: its logging asserts when two threads log at once). On an
// image the tray is simulated (open means no disc). A drive is asked what it
// holds when udev tells of a change to its block device or a read finds no
// disc, and a changed disc is read again; without libudev, once a second.
class CdioDrive final : public PlaybackEngine {
public:
    explicit CdioDrive(CdioOptions options);
};

// The source a CdioDrive plays, for reading a disc or an image without the
// engine's thread and sound.
std::unique_ptr<SectorSource> makeCdioSource(CdioOptions options);

// Why a device name cannot be opened, or nothing when it may be: no such
// file, permission denied, not a drive or an image.
std::optional<DriveFailure> checkDevicePath(const std::string& path);

}  // namespace tolvane
