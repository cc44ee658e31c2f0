#pragma once

#include "drive/drive.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <random>

namespace tolvane {

// Milliseconds on some steady time line. The program uses the steady clock;
// tests hand in a ManualClock and move it themselves.
using Clock = std::function<std::int64_t()>;
Clock steadyClock();

class ManualClock {
public:
    void advance(std::int64_t ms) { m_now += ms; }
    Clock clock() { return [this] { return m_now; }; }

private:
    std::int64_t m_now = 0;
};

struct SimTrack {
    std::int64_t lengthMs = 0;
    bool audio = true;
    std::string title = {};  // CD-TEXT; empty: none
    std::string performer = {};
    std::string isrc = {};  // empty: none
    bool preEmphasis = false;
};

// What a "sim:" device name describes:
//   sim:h1000,245333,180000,d60000;seek=300;mode=paused;fail=2;first=5
// track lengths in ms ("d" marks a data track; none: an empty drive), which
// together fit on a disc, led by an optional "h" item: audio of that length
// before the first track's first index (a hidden track 0); then optional
// switches: a settle time after play and seek, a mode held on purpose, a
// number of drive requests that fail, the number of the first track, and
// faults at random moments from a seed ("chaos=7"): now and then a request
// fails or the drive reports a mode of its own ("not ready", "seeking",
// "paused") for a few status requests, and a tray that closes may find the
// disc gone or another one in. The same seed and the same requests give the
// same faults.
struct SimConfig {
    std::int64_t hiddenMs = 0;  // before track 1
    std::vector<SimTrack> tracks;
    int firstTrack = 1;
    int settleMs = 0;
    std::optional<DriveMode> heldMode;
    int failures = 0;
    std::optional<std::uint32_t> chaosSeed;
};
std::optional<SimConfig> parseSimName(std::string_view name, std::string& why);

// A drive that behaves like a CD audio drive, with the switches tests need
// to make it misbehave. Positions advance with the clock it is given.
class SimDrive final : public Drive {
public:
    explicit SimDrive(SimConfig config, Clock clock = steadyClock());

    bool open(DriveFailure& why) override;
    void close() noexcept override;
    bool status(DriveStatus& out) override;
    bool disc(Disc& out) override;
    bool play(Frame from, Frame end) override;
    bool seek(Frame to) override;
    bool stop() override;
    bool setDoor(bool open) override;

    // Test switches.
    void removeDisc();
    void insertDisc();                            // the disc it was made with
    void insertDisc(std::vector<SimTrack> tracks, std::int64_t hiddenMs = 0);  // another disc
    // The CD-TEXT of the disc itself, for this disc and the ones inserted after it.
    void setDiscText(std::string title, std::string performer);
    // The catalogue number, for this disc and the ones inserted after it.
    void setCatalog(std::string catalog);
    void failNext(int requests) { m_failures = requests; }
    void holdMode(std::optional<DriveMode> mode) { m_heldMode = mode; }
    void setSettleTime(int ms) { m_settleMs = ms; }

private:
    bool failing();
    bool chance(int outOf);
    void chaosMode(DriveStatus& out);
    void chaosSwap();
    void advance();
    bool ready() const { return !m_trayOpen && m_inserted; }
    void park(Frame at);

    Clock m_clock;
    std::vector<SimTrack> m_tracks;
    std::int64_t m_hiddenMs = 0;
    std::string m_discTitle, m_discPerformer, m_discCatalog;
    int m_firstTrack = 1;
    Disc m_disc;
    bool m_inserted = false;
    bool m_trayOpen = false;
    int m_settleMs = 0;
    std::optional<DriveMode> m_heldMode;
    int m_failures = 0;
    std::optional<std::mt19937> m_chaos;
    std::optional<DriveMode> m_chaosMode;
    int m_chaosModeLeft = 0;  // status requests

    // Where the disc stands: parked at m_position, or playing from
    // m_position since m_settledAtMs up to m_end.
    Frame m_position = kFirstTrackStart;
    bool m_playing = false;
    std::int64_t m_settledAtMs = 0;
    Frame m_end = 0;
};

}  // namespace tolvane
