#pragma once

#include "audio/audio_output.h"
#include "drive/drive.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tolvane {

// What a drive that plays its own sectors is given, whatever they come from.
struct PlaybackOptions {
    // Makes the sound output at open(); the device thread opens it at the
    // first play. When it cannot open, a silent output that keeps time takes
    // its place.
    std::function<std::unique_ptr<AudioOutput>()> makeOutput = [] { return makeSdlOutput(); };
    // Fault switch for tests: asked before every read of `count` sectors from
    // `first`, on the device thread; true makes that read fail. It may also
    // block, as a drive stuck on a scratch does.
    std::function<bool(Frame first, int count)> readFault;
    // Fault switch for tests: called on the device thread before the source
    // opens. It may block, as a drive or a file that does not answer does.
    std::function<void()> openFault;
    // How long open(), close() and setDoor() wait for the device thread
    // before they give up on it.
    std::chrono::milliseconds answerLimit{5000};
    // How long the sound device stays claimed after the sound stopped; a
    // play within it starts on a device that is already running.
    std::chrono::milliseconds soundIdleClose{5000};
    Log* log = nullptr;          // read errors, a missing or lost sound device; null: nowhere
    std::string audioTracePath;  // appends the time from each play to its first sound; empty: none
    bool deemphasis = true;      // tracks flagged pre-emphasised are played de-emphasised
};

// What a source finds in its drive.
struct Medium {
    enum class State { Disc, NoDisc, TrayOpen };
    State state = State::NoDisc;
    Disc disc;  // for State::Disc
};

// Where a PlaybackEngine's sectors come from: a drive through libcdio, the
// files of a cue sheet. Every call is made on the engine's device thread,
// one at a time, so a source needs no lock of its own; any call may block.
class SectorSource {
public:
    virtual ~SectorSource() = default;

    // Claims the device and says what is in it. False with `why` set.
    virtual bool open(Medium& found, DriveFailure& why) = 0;
    // Releases everything open() claimed. Called once after every open(),
    // failed ones included.
    virtual void close() noexcept = 0;
    // Reads `count` audio sectors (kBytesPerSector bytes each) from the
    // absolute frame `first` into `out`. False when they cannot be read; the
    // engine then tries them one by one and plays what fails as silence.
    virtual bool read(Frame first, int count, std::uint8_t* out) = 0;

    // A drive with a tray of its own is asked what it holds and moves its
    // tray itself; an image has none, and the engine keeps a simulated tray
    // for it. Asked once, after a successful open().
    virtual bool hasTray() const { return false; }
    // Asked once after open() of a drive with a tray: calls `news`, from any
    // thread, whenever the drive may hold something else (a tray moved, a
    // disc went in or out, the drive came or went, a read found no disc).
    // The engine then polls, and asks nothing while nothing happens. False
    // when the source cannot tell: it is polled once a second.
    virtual bool watch(std::function<void()> news)
    {
        (void)news;
        return false;
    }
    // False while what the drive holds is still settling (a disc spinning
    // up after the tray closed, a node another program holds): polled once
    // a second meanwhile, even when watched.
    virtual bool settled() const { return true; }
    // What the drive holds now, or nothing when that has not changed since
    // the last answer.
    virtual std::optional<Medium> poll() { return std::nullopt; }
    // Moves the tray; false when the drive cannot.
    virtual bool moveTray(bool open)
    {
        (void)open;
        return false;
    }
};

// A Drive that plays the sectors of a SectorSource digitally, through an
// AudioOutput.
//
// One device thread, started by open() and ended by close(), makes every
// source call and every sound-device call that may block. The Drive calls
// only lock the state that thread keeps and return at once; open(), close()
// and setDoor() on a drive with a tray wait for it, each for at most
// PlaybackOptions::answerLimit. A device thread that does not answer in that
// time is left to finish on its own: open() then fails with NoAnswer, and
// the drive can no longer be opened.
//
// The device thread sleeps while nothing plays: the output is paused at
// once when the sound stops and let go PlaybackOptions::soundIdleClose
// after; playing, it tops up the queue with a second's read whenever it has
// room for one. Only a drive with a tray of its own is asked about its tray:
// when its source tells of a change, or once a second when it cannot.
//
// A play sounds once two seconds are queued (or all of it), and the queue
// holds up to four: a slow read or a scratch in the first second is ridden
// out like one later on. Retries of a bad read stop while the queue still
// covers them, and each run of unreadable sectors is reported once, by its
// first sector and length.
//
// Mode: Seeking from a play until its first sample reaches the sound device
// (or from a seek until the sectors there have been read), then Playing,
// Stopped at the end once the last sample has been heard. Read errors do not
// stop playback: an unreadable sector plays as silence and the read skips on.
// Opening the tray is answered at once, even during a slow read.
class PlaybackEngine : public Drive {
public:
    // `name` is the device name failures are reported under.
    PlaybackEngine(std::unique_ptr<SectorSource> source, PlaybackOptions options, std::string name);
    ~PlaybackEngine() override;
    PlaybackEngine(const PlaybackEngine&) = delete;
    PlaybackEngine& operator=(const PlaybackEngine&) = delete;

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
    // Shared with the device thread, which may outlive this object when it
    // stopped answering.
    std::shared_ptr<Impl> m;
};

}  // namespace tolvane
