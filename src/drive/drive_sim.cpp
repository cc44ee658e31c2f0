#include "drive/drive_sim.h"

#include "drive/track_table.h"

#include <chrono>

namespace tolvane {

Clock steadyClock()
{
    return [] {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    };
}

namespace {

// A track shorter than a frame could not be addressed.
constexpr std::int64_t kLeastTrackMs = 14;
constexpr std::int64_t kMostTrackMs = 100 * 60 * 1000;

// The switches after the track lengths that take a number, with its range.
struct SimSwitch {
    std::string_view key;
    std::int64_t least, most;
    void (*set)(SimConfig& config, std::int64_t n);
};
constexpr SimSwitch kSimSwitches[] = {
    {"seek", 0, 60000, [](SimConfig& c, std::int64_t n) { c.settleMs = static_cast<int>(n); }},
    {"fail", 0, 1000000, [](SimConfig& c, std::int64_t n) { c.failures = static_cast<int>(n); }},
    {"first", 1, 99, [](SimConfig& c, std::int64_t n) { c.firstTrack = static_cast<int>(n); }},
    {"chaos", 0, 0xffffffff, [](SimConfig& c, std::int64_t n) { c.chaosSeed = static_cast<std::uint32_t>(n); }},
};

// "245333,d180000" or "h1000,245333": the tracks, in milliseconds.
bool readTrackLengths(std::string_view tracks, SimConfig& config, std::string& why)
{
    bool first = true;
    while (!tracks.empty()) {
        const auto comma = tracks.find(',');
        std::string_view item = tracks.substr(0, comma);
        SimTrack track;
        const bool hidden = first && item.starts_with('h');
        first = false;
        if (hidden) {
            item.remove_prefix(1);
        } else if (item.starts_with('d')) {
            track.audio = false;
            item.remove_prefix(1);
        }
        const auto length = readNumber(item);
        track.lengthMs = length.value_or(0);
        if (!length || track.lengthMs < kLeastTrackMs || track.lengthMs > kMostTrackMs) {
            why = "bad track length \"" + std::string(item) +
                  "\" (milliseconds, 14 to 6000000, \"d\" before a data track, \"h\" before hidden audio first)";
            return false;
        }
        if (hidden)
            config.hiddenMs = track.lengthMs;
        else
            config.tracks.push_back(track);
        if (comma == std::string_view::npos)
            break;
        tracks.remove_prefix(comma + 1);
        if (tracks.empty()) {
            why = "a comma with no track length after it";
            return false;
        }
    }
    if (config.hiddenMs > 0 && config.tracks.empty()) {
        why = "hidden audio needs a track after it";
        return false;
    }
    if (config.tracks.size() > 99) {
        why = "a disc holds at most 99 tracks";
        return false;
    }
    std::int64_t end = kFirstTrackStart + framesFromMs(config.hiddenMs);
    for (const SimTrack& t : config.tracks)
        end += framesFromMs(t.lengthMs);
    if (end > kMaxDiscFrames) {
        why = "the tracks are longer than a disc holds (99:59:74 in all)";
        return false;
    }
    return true;
}

// One switch, "key=value".
bool readSwitch(std::string_view option, SimConfig& config)
{
    const auto equals = option.find('=');
    const std::string_view key = option.substr(0, equals);
    const std::string_view value = equals == std::string_view::npos ? std::string_view() : option.substr(equals + 1);
    if (key == "mode") {
        config.heldMode = modeFromWord(value);
        return config.heldMode.has_value();
    }
    const auto number = readNumber(value);
    for (const SimSwitch& s : kSimSwitches) {
        if (s.key == key && number && *number >= s.least && *number <= s.most) {
            s.set(config, *number);
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<SimConfig> parseSimName(std::string_view name, std::string& why)
{
    constexpr std::string_view prefix = "sim:";
    if (!name.starts_with(prefix)) {
        why = "not a simulated drive";
        return std::nullopt;
    }
    name.remove_prefix(prefix.size());
    SimConfig config;
    const auto semicolon = name.find(';');
    if (!readTrackLengths(name.substr(0, semicolon), config, why))
        return std::nullopt;

    std::string_view options = semicolon == std::string_view::npos ? std::string_view() : name.substr(semicolon + 1);
    while (!options.empty()) {
        const auto next = options.find(';');
        const std::string_view option = options.substr(0, next);
        options = next == std::string_view::npos ? std::string_view() : options.substr(next + 1);
        if (!readSwitch(option, config)) {
            why = "bad switch \"" + std::string(option) + "\" (seek=MS, fail=N, mode=WORD, first=N, chaos=SEED)";
            return std::nullopt;
        }
    }
    if (config.firstTrack - 1 + config.tracks.size() > 99) {
        why = "track numbers go past 99";
        return std::nullopt;
    }
    return config;
}

SimDrive::SimDrive(SimConfig config, Clock clock)
    : m_clock(std::move(clock))
    , m_firstTrack(config.firstTrack)
    , m_settleMs(config.settleMs)
    , m_heldMode(config.heldMode)
    , m_failures(config.failures)
{
    if (config.chaosSeed)
        m_chaos.emplace(*config.chaosSeed);
    insertDisc(std::move(config.tracks), config.hiddenMs);
}

void SimDrive::insertDisc(std::vector<SimTrack> tracks, std::int64_t hiddenMs)
{
    m_tracks = std::move(tracks);
    m_hiddenMs = hiddenMs;
    insertDisc();
}

void SimDrive::insertDisc()
{
    m_disc = {};
    m_disc.title = m_discTitle;
    m_disc.performer = m_discPerformer;
    m_disc.catalog = m_discCatalog;
    Frame start = kFirstTrackStart + (m_tracks.empty() ? 0 : framesFromMs(m_hiddenMs));
    int number = m_firstTrack;
    for (const SimTrack &t : m_tracks) {
        Track track;
        track.number = number++;
        track.start = start;
        track.length = framesFromMs(t.lengthMs);
        track.audio = t.audio;
        track.title = t.title;
        track.performer = t.performer;
        track.isrc = t.isrc;
        track.preEmphasis = t.preEmphasis;
        start += track.length;
        m_disc.tracks.push_back(track);
    }
    findHiddenTrack(m_disc);
    m_inserted = !m_disc.tracks.empty();
    park(firstTrackStart(m_disc));
}

void SimDrive::setDiscText(std::string title, std::string performer)
{
    m_discTitle = std::move(title);
    m_discPerformer = std::move(performer);
    m_disc.title = m_discTitle;
    m_disc.performer = m_discPerformer;
}

void SimDrive::setCatalog(std::string catalog)
{
    m_discCatalog = std::move(catalog);
    m_disc.catalog = m_discCatalog;
}

void SimDrive::removeDisc()
{
    m_inserted = false;
    park(kFirstTrackStart);
}

bool SimDrive::chance(int outOf)
{
    return m_chaos && std::uniform_int_distribution<int>(1, outOf)(*m_chaos) == 1;
}

bool SimDrive::failing()
{
    if (chance(40))
        return true;
    if (m_failures <= 0)
        return false;
    --m_failures;
    return true;
}

void SimDrive::chaosMode(DriveStatus& out)
{
    if (m_chaosModeLeft == 0 && chance(60)) {
        static constexpr DriveMode modes[] = {DriveMode::NotReady, DriveMode::Seeking, DriveMode::Paused};
        m_chaosMode = modes[std::uniform_int_distribution<int>(0, 2)(*m_chaos)];
        m_chaosModeLeft = std::uniform_int_distribution<int>(1, 6)(*m_chaos);
    }
    if (m_chaosModeLeft > 0) {
        --m_chaosModeLeft;
        out.mode = *m_chaosMode;
    }
}

// Someone took the disc out while the tray was open, or put another in.
void SimDrive::chaosSwap()
{
    if (!m_chaos)
        return;
    switch (std::uniform_int_distribution<int>(0, 3)(*m_chaos)) {
    case 0:
        m_inserted = false;
        break;
    case 1: {
        std::vector<SimTrack> tracks(std::uniform_int_distribution<std::size_t>(1, 20)(*m_chaos));
        for (SimTrack& t : tracks) {
            t.lengthMs = std::uniform_int_distribution<std::int64_t>(4000, 290000)(*m_chaos);
            t.audio = !chance(8);
        }
        m_tracks = std::move(tracks);
        m_hiddenMs = chance(4) ? std::uniform_int_distribution<std::int64_t>(1000, 30000)(*m_chaos) : 0;
        insertDisc();
        break;
    }
    default:  // the same disc, or the one taken out put back
        if (!m_inserted)
            insertDisc();
        break;
    }
}

void SimDrive::park(Frame at)
{
    m_playing = false;
    m_position = at;
    m_settledAtMs = 0;
}

void SimDrive::advance()
{
    if (!m_playing)
        return;
    const std::int64_t now = m_clock();
    if (now < m_settledAtMs)
        return;
    const std::int64_t heard = (now - m_settledAtMs) * kFramesPerSecond / 1000;
    if (m_position + heard >= m_end) {
        park(m_end);
        return;
    }
    // Move the anchor only by whole frames so no time is lost to rounding.
    m_position += static_cast<Frame>(heard);
    m_settledAtMs += heard * 1000 / kFramesPerSecond;
}

bool SimDrive::open(DriveFailure&)
{
    return true;
}

void SimDrive::close() noexcept
{
    // Like a drive playing through its own audio output, the disc goes on
    // after the device is closed; the next open finds it playing.
}

bool SimDrive::status(DriveStatus& out)
{
    if (failing())
        return false;
    out = {};
    if (m_trayOpen) {
        out.mode = DriveMode::Open;
    } else if (!m_inserted) {
        out.mode = DriveMode::NotReady;
    } else {
        advance();
        out.mediaPresent = true;
        out.position = m_position;
        if (m_clock() < m_settledAtMs)
            out.mode = DriveMode::Seeking;
        else
            out.mode = m_playing ? DriveMode::Playing : DriveMode::Stopped;
    }
    if (m_heldMode)
        out.mode = *m_heldMode;
    else if (m_chaos && ready())
        chaosMode(out);
    return true;
}

bool SimDrive::disc(Disc& out)
{
    if (failing() || !ready())
        return false;
    out = m_disc;
    return true;
}

bool SimDrive::play(Frame from, Frame end)
{
    if (failing() || !ready())
        return false;
    m_position = from;
    m_end = end;
    m_playing = from < end;
    m_settledAtMs = m_clock() + m_settleMs;
    return true;
}

bool SimDrive::seek(Frame to)
{
    if (failing() || !ready())
        return false;
    park(to);
    m_settledAtMs = m_clock() + m_settleMs;
    return true;
}

bool SimDrive::stop()
{
    if (failing() || !ready())
        return false;
    advance();
    park(m_position);
    return true;
}

bool SimDrive::setDoor(bool open)
{
    if (failing())
        return false;
    if (open == m_trayOpen)
        return true;
    m_trayOpen = open;
    if (!open)
        chaosSwap();
    park(firstTrackStart(m_disc));
    return true;
}

}  // namespace tolvane
