#pragma once

#include "audio/audio_output.h"
#include "drive/drive.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

struct CdioOptions {
    std::string path;  // a device node or a disc image; empty: the first CD drive found
    int speed = 4;     // read speed cap of a drive (times 1x), for quiet playback
    // Makes the sound output at open(); when it cannot open, a silent output
    // that keeps time takes its place.
    std::function<std::unique_ptr<AudioOutput>()> makeOutput = makeSdlOutput;
    // Fault switch for tests: asked before every read of `count` sectors from
    // `first`, on the device thread; true makes that read fail. It may also
    // block, as a drive stuck on a scratch does.
    std::function<bool(Frame first, int count)> readFault;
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

    bool open(std::string& why) override;
    void close() noexcept override;
    bool status(DriveStatus& out) override;
    bool disc(Disc& out) override;
    bool play(Frame from, Frame end) override;
    bool seek(Frame to) override;
    bool pause() override;
    bool stop() override;
    bool setDoor(bool open) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// A table of contents as a drive reports it: track starts and kinds, the
// lead-out, and where the last session begins (0 on a single-session disc).
struct TocEntry {
    int number = 0;
    Frame start = 0;
    bool audio = true;
};
// Track lengths from the starts. On an enhanced CD (audio, then a data
// session) the last audio track stops where its session's audio stops, not
// at the data track: the gap between them holds a lead-out and a lead-in.
Disc discFromToc(const std::vector<TocEntry>& toc, Frame leadOut, Frame lastSessionStart);
inline constexpr Frame kSessionGap = 11400;  // lead-out 6750 + lead-in 4500 + pregap 150

// Why a device name cannot be opened, in one line, or empty when it may be:
// no such file, permission denied, not a drive or an image.
std::string checkDevicePath(const std::string& path);

}  // namespace tolvane
