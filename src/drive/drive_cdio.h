#pragma once

#include "audio/audio_output.h"
#include "drive/drive.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

struct CdioOptions {
    std::string path;  // a device node or a disc image; empty: the first CD drive found
    int speed = 4;     // read speed cap of a drive (times 1x), for quiet playback
    // Makes the sound output at open(); when it cannot open, a silent output
    // that keeps time takes its place.
    std::function<std::unique_ptr<AudioOutput>()> makeOutput = [] { return makeSdlOutput(); };
    // Fault switch for tests: asked before every read of `count` sectors from
    // `first`, on the device thread; true makes that read fail. It may also
    // block, as a drive stuck on a scratch does.
    std::function<bool(Frame first, int count)> readFault;
    Log* log = nullptr;            // read errors, a missing or lost sound device; null: nowhere
    std::string audioTracePath;    // appends the time from each play to its first sound; empty: none
    bool libcdioMessages = false;  // lets libcdio's own messages through to the log
};

// A physical drive or a disc image read through libcdio, played digitally:
// the audio sectors are read and sent to an AudioOutput.
//
// One device thread, started by open() and ended by close(), makes every
// libcdio call (libcdio is not thread-safe: its logging asserts when two
// threads log at once) and every sound-device call that may block. The Drive
// calls only lock the state that thread keeps and return at once; open(),
// close() and setDoor() on a drive wait for it.
//
// Mode: Seeking from a play until its first sample reaches the sound device
// (or from a seek until the sectors there have been read), then Playing,
// Stopped at the end once the last sample has been heard. Read errors do not
// stop playback: an unreadable sector plays as silence and the read skips on.
// On an image the tray is simulated (open means no disc); on a drive the
// kernel's drive status is polled once a second and a changed disc is read
// again.
class CdioDrive final : public Drive {
public:
    explicit CdioDrive(CdioOptions options);
    ~CdioDrive() override;
    CdioDrive(const CdioDrive&) = delete;
    CdioDrive& operator=(const CdioDrive&) = delete;

    bool open(DriveFailure& why) override;
    void close() noexcept override;
    bool status(DriveStatus& out) override;
    bool disc(Disc& out) override;
    bool play(Frame from, Frame end) override;
    bool seek(Frame to) override;
    bool stop() override;
    bool setDoor(bool open) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// Why a device name cannot be opened, or nothing when it may be: no such
// file, permission denied, not a drive or an image.
std::optional<DriveFailure> checkDevicePath(const std::string& path);

}  // namespace tolvane
