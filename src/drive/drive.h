#pragma once

#include "audio/gain.h"
#include "drive/disc.h"
#include "drive/drive_error.h"
#include "common/log.h"

#include <memory>
#include <string>
#include <string_view>

namespace tolvane {

struct DriveStatus {
    DriveMode mode = DriveMode::NotReady;
    bool mediaPresent = false;
    Frame position = 0;  // the frame being heard (or the parked position)
};

// One CD audio drive: a physical drive, a disc image or the simulated drive.
//
// Threading: every call is made from the one thread that owns the command
// layer (the player's user-interface thread, or the console's main thread).
// A backend that does work in the background (reading ahead, feeding the
// sound system) keeps its own thread and answers these calls from the state
// that thread publishes, so no call blocks on a slow read. Only open(),
// close() and setDoor() may take long (they wait for the hardware).
//
// Failure: a call that returns false changed nothing the caller relies on;
// the command layer turns it into a non-zero result code.
class Drive {
public:
    virtual ~Drive() = default;

    // Claims the device. On failure returns false and says why in `why`.
    virtual bool open(DriveFailure& why) = 0;
    // Releases the device and silences it. Safe to call when not open.
    virtual void close() noexcept = 0;

    // Current mode, media flag and position. With the tray open: Open, no
    // media. With the tray closed and no disc: NotReady, no media. After the
    // end of the audio has been heard: Stopped, positioned at that end.
    // Returns false only when the drive cannot be asked at all.
    virtual bool status(DriveStatus& out) = 0;

    // The table of contents. False with no disc (tray open included).
    virtual bool disc(Disc& out) = 0;

    // Plays audio from `from` up to (not including) `end`; both lie inside one
    // run of audio tracks, which the caller works out. Reports Seeking until
    // the first audio is under way, Playing while it sounds, and Stopped at
    // `end` once the last frame has been heard. False with no disc.
    virtual bool play(Frame from, Frame end) = 0;
    // Moves to `to` without sound; the drive then reports Stopped there.
    virtual bool seek(Frame to) = 0;
    // Stops the sound at once and keeps the position being heard, so that a
    // later play from that position goes on with no gap and no repeat. The
    // drive then reports Stopped there: it has no paused state of its own.
    virtual bool stop() = 0;

    // Moves the tray. False when the drive cannot do it (many cannot close).
    virtual bool setDoor(bool open) = 0;
};

// What the app sets for the drive it makes.
struct DriveOptions {
    Log* log = nullptr;            // where the user is told things; null: nowhere
    std::string audioTracePath;    // appends the time from each play to its first sound; empty: none
    bool libcdioMessages = false;  // lets libcdio's own messages through to the log
    bool soundMessages = false;    // lets the sound libraries' own messages through to stderr
    const Gain* gain = nullptr;    // the level the sound is played at; null: as on the disc
    std::string language;          // the user's, ISO 639-1 ("es"): picks the CD-TEXT block; empty: the first
    bool deemphasis = true;        // tracks flagged pre-emphasised are played de-emphasised
};

// Creates the backend for a device name: "sim:..." is the simulated drive, a
// name ending in ".cue" (in any letter case) a cue sheet for our own reader,
// anything else a device node or disc image for libcdio, and an empty name
// the first CD drive found. Returns null with `why` set when the name cannot
// describe a drive at all: a malformed "sim:" text (BadName) or a path that
// names nothing (NoSuchDevice).
std::unique_ptr<Drive> createDrive(std::string_view name, const DriveOptions& options, DriveFailure& why);

}  // namespace tolvane
