#include "device/command_layer.h"

#include "device/errors.h"
#include "device/position_text.h"
#include "drive/disc_codes.h"
#include "drive/track_table.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace tolvane {

namespace {

constexpr std::string_view kDeviceName = "cdaudio";

enum class Arg { None, Track, Position };

}  // namespace

struct CommandLayer::Entry {
    std::string_view verb;
    std::string_view tail;  // the words after "cdaudio"
    Arg arg;
    int (CommandLayer::*handler)(std::string_view, std::string&);
};

// The whole vocabulary. Entries without an argument come first so that
// "seek cdaudio to start" is not read as a seek to the position "start".
const CommandLayer::Entry CommandLayer::s_vocabulary[] = {
    {"open", "", Arg::None, &CommandLayer::doOpen},
    {"close", "", Arg::None, &CommandLayer::doClose},
    {"set", "time format tmsf", Arg::None, &CommandLayer::doTimeFormatTmsf},
    {"set", "time format milliseconds", Arg::None, &CommandLayer::doTimeFormatMs},
    {"set", "door open", Arg::None, &CommandLayer::doDoorOpen},
    {"set", "door closed", Arg::None, &CommandLayer::doDoorClosed},
    {"status", "mode", Arg::None, &CommandLayer::doMode},
    {"status", "length", Arg::None, &CommandLayer::doLength},
    {"status", "position", Arg::None, &CommandLayer::doPosition},
    {"status", "number of tracks", Arg::None, &CommandLayer::doNumberOfTracks},
    {"status", "media present", Arg::None, &CommandLayer::doMediaPresent},
    {"play", "", Arg::None, &CommandLayer::doPlay},
    {"seek", "to start", Arg::None, &CommandLayer::doSeekStart},
    {"stop", "", Arg::None, &CommandLayer::doStop},
    {"pause", "", Arg::None, &CommandLayer::doStop},  // the drive keeps its place either way
    {"status", "length track", Arg::Track, &CommandLayer::doTrackLength},
    {"status", "position track", Arg::Track, &CommandLayer::doTrackPosition},
    {"status", "type track", Arg::Track, &CommandLayer::doTrackType},
    {"play", "from", Arg::Position, &CommandLayer::doPlayFrom},
    {"seek", "to", Arg::Position, &CommandLayer::doSeekTo},
    // CD-TEXT: an empty reply when the disc has none.
    {"info", "title", Arg::None, &CommandLayer::doDiscTitle},
    {"info", "performer", Arg::None, &CommandLayer::doDiscPerformer},
    {"info", "title track", Arg::Track, &CommandLayer::doTrackTitle},
    {"info", "performer track", Arg::Track, &CommandLayer::doTrackPerformer},
    // What names the disc and its recordings: the catalogue number (13
    // digits), the MusicBrainz disc id, a track's ISRC (12 characters);
    // empty replies when the disc names none.
    {"info", "upc", Arg::None, &CommandLayer::doCatalog},
    {"info", "identity", Arg::None, &CommandLayer::doIdentity},
    {"info", "isrc track", Arg::Track, &CommandLayer::doTrackIsrc},
};

CommandLayer::CommandLayer(std::unique_ptr<Drive> drive, std::string unusable, CommandLayerOptions options)
    : m_drive(std::move(drive))
    , m_unusable(std::move(unusable))
    , m_log(options.log ? *options.log : silentLog())
{
    if (!options.tracePath.empty())
        m_trace = std::fopen(options.tracePath.c_str(), "a");
}

CommandLayer::~CommandLayer()
{
    if (m_open && m_drive)
        m_drive->close();
    if (m_trace)
        std::fclose(m_trace);
}

int CommandLayer::send(std::string_view command, char* reply, std::size_t length)
{
    std::string text;
    int code = dispatch(command, text);
    if (code == kOk && !text.empty() && text.size() + 1 > length)
        code = kReplyTooLong;
    if (reply && length > 0) {
        // A failed or overlong reply leaves the buffer empty: a cut-off
        // prefix could read as a mode word, a number or "true".
        const std::size_t n = code == kOk ? text.size() : 0;
        std::memcpy(reply, text.data(), n);
        reply[n] = '\0';
    }
    trace(command, code, reply, length);
    return code;
}

void CommandLayer::trace(std::string_view command, int code, const char* reply, std::size_t length)
{
    if (!m_trace)
        return;
    const std::string_view received = reply && length > 0 ? std::string_view(reply, strnlen(reply, length)) : "";
    std::fprintf(m_trace, "%.*s\t%d\t%.*s\n", static_cast<int>(command.size()), command.data(), code,
                 static_cast<int>(received.size()), received.data());
    std::fflush(m_trace);
}

int CommandLayer::dispatch(std::string_view command, std::string& reply)
{
    const auto verbEnd = command.find(' ');
    const std::string_view verb = command.substr(0, verbEnd);
    const auto sameVerb = [verb](const Entry& e) { return e.verb == verb; };
    if (std::none_of(std::begin(s_vocabulary), std::end(s_vocabulary), sameVerb))
        return kUnknownCommand;
    if (verbEnd == std::string_view::npos)
        return kWrongDevice;

    std::string_view rest = command.substr(verbEnd + 1);
    const auto deviceEnd = rest.find(' ');
    if (rest.substr(0, deviceEnd) != kDeviceName)
        return kWrongDevice;
    rest = deviceEnd == std::string_view::npos ? std::string_view() : rest.substr(deviceEnd + 1);
    const bool hadBlank = deviceEnd != std::string_view::npos;

    const Entry* match = nullptr;
    std::string_view argument;
    int miss = kUnknownCommand;
    for (const Entry& e : s_vocabulary) {
        if (e.verb != verb)
            continue;
        if (e.arg == Arg::None) {
            if (rest == e.tail && (hadBlank == !e.tail.empty())) {
                match = &e;
                break;
            }
            if (e.tail.empty() || (rest.starts_with(e.tail) && rest.substr(e.tail.size()).starts_with(' ')))
                miss = kExtraWords;
        } else if (rest.starts_with(e.tail) && rest.substr(e.tail.size()).starts_with(' ')) {
            match = &e;
            argument = rest.substr(e.tail.size() + 1);
            break;
        } else if (rest == e.tail) {
            miss = kBadArgument;
        }
    }
    if (!match)
        return miss;

    if (match->arg == Arg::Position) {
        // Accepted as the player builds it: a track number may come with
        // blanks in front ("play cdaudio from  7").
        argument.remove_prefix(std::min(argument.find_first_not_of(' '), argument.size()));
    }
    if (argument.find(' ') != std::string_view::npos)
        return kExtraWords;
    if (match->arg != Arg::None && argument.empty())
        return kBadArgument;
    if (!m_open && match->handler != &CommandLayer::doOpen && match->handler != &CommandLayer::doClose)
        return kNotOpen;
    return (this->*match->handler)(argument, reply);
}

int CommandLayer::doOpen(std::string_view, std::string&)
{
    if (m_open)
        return kOk;
    DriveFailure failure;
    if (!m_drive || !m_drive->open(failure)) {
        std::string why = driveFailureText(failure);
        if (why.empty())
            why = m_unusable.empty() ? "unknown reason" : m_unusable;
        m_openFailure = why;
        m_log.message("cannot open the CD audio device: " + why);
        return kOpenFailed;
    }
    // A table that does not hold is never played in part.
    Disc disc;
    if (m_drive->disc(disc)) {
        if (auto refused = checkTrackTable(disc)) {
            m_drive->close();
            m_openFailure = "the disc's track table does not hold: " + *refused;
            m_log.message("cannot open the CD audio device: " + m_openFailure);
            return kOpenFailed;
        }
    }
    m_open = true;
    m_openFailure.clear();
    m_format = TimeFormat::Tmsf;
    return kOk;
}

int CommandLayer::doClose(std::string_view, std::string&)
{
    if (m_open)
        m_drive->close();
    m_open = false;
    return kOk;
}

int CommandLayer::doTimeFormatTmsf(std::string_view, std::string&)
{
    m_format = TimeFormat::Tmsf;
    return kOk;
}

int CommandLayer::doTimeFormatMs(std::string_view, std::string&)
{
    m_format = TimeFormat::Milliseconds;
    return kOk;
}

int CommandLayer::doDoorOpen(std::string_view, std::string&)
{
    return m_drive->setDoor(true) ? kOk : kUnsupported;
}

int CommandLayer::doDoorClosed(std::string_view, std::string&)
{
    return m_drive->setDoor(false) ? kOk : kUnsupported;
}

int CommandLayer::doMode(std::string_view, std::string& reply)
{
    DriveStatus status;
    if (!m_drive->status(status))
        return kDriveFailed;
    reply = modeWord(status.mode);
    return kOk;
}

int CommandLayer::doMediaPresent(std::string_view, std::string& reply)
{
    DriveStatus status;
    if (!m_drive->status(status))
        return kDriveFailed;
    reply = status.mediaPresent ? "true" : "false";
    return kOk;
}

namespace {

// The same track table: the check's verdict on one holds for the other.
bool sameTable(const Disc& a, const Disc& b)
{
    return a.tracks.size() == b.tracks.size()
           && std::equal(a.tracks.begin(), a.tracks.end(), b.tracks.begin(), [](const Track& x, const Track& y) {
                  return x.number == y.number && x.start == y.start && x.length == y.length && x.audio == y.audio;
              });
}

}  // namespace

int CommandLayer::readDisc(Disc& disc)
{
    if (!m_drive->disc(disc) || disc.tracks.empty())
        return kNoDisc;
    // A disc put in after the open is checked too; told once. The table is
    // checked again only when it changed: every status query reads it.
    if (!m_tableChecked || !sameTable(disc, m_checkedDisc)) {
        m_checkedDisc = disc;
        m_tableChecked = true;
        const auto refused = checkTrackTable(disc);
        if (refused && *refused != m_refusedTable)
            m_log.message("the disc's track table does not hold: " + *refused);
        m_refusedTable = refused.value_or(std::string());
    }
    return m_refusedTable.empty() ? kOk : kNoDisc;
}

// The disc, and the track an argument names on it.
int CommandLayer::readTrack(std::string_view argument, Disc& disc, const Track*& track)
{
    if (int code = readDisc(disc))
        return code;
    return parseTrack(argument, disc, track);
}

int CommandLayer::doLength(std::string_view, std::string& reply)
{
    Disc& disc = m_disc;
    if (int code = readDisc(disc))
        return code;
    reply = formatLength(discLength(disc));
    return kOk;
}

int CommandLayer::doNumberOfTracks(std::string_view, std::string& reply)
{
    Disc& disc = m_disc;
    if (int code = readDisc(disc))
        return code;
    reply = std::to_string(disc.tracks.size());
    return kOk;
}

int CommandLayer::doPosition(std::string_view, std::string& reply)
{
    Disc& disc = m_disc;
    if (int code = readDisc(disc))
        return code;
    DriveStatus status;
    if (!m_drive->status(status))
        return kDriveFailed;
    reply = formatPosition(status.position, disc);
    return kOk;
}

int CommandLayer::doTrackLength(std::string_view argument, std::string& reply)
{
    Disc& disc = m_disc;
    const Track* track = nullptr;
    if (int code = readTrack(argument, disc, track))
        return code;
    reply = formatLength(track->length);
    return kOk;
}

int CommandLayer::doTrackPosition(std::string_view argument, std::string& reply)
{
    Disc& disc = m_disc;
    const Track* track = nullptr;
    if (int code = readTrack(argument, disc, track))
        return code;
    // A track's own number, even for a data track that starts where the
    // audio before it ends, so that the start names the track asked for.
    reply = m_format == TimeFormat::Milliseconds ? msText(msFromFrames(track->start)) : tmsfText({track->number, {}});
    return kOk;
}

int CommandLayer::doTrackType(std::string_view argument, std::string& reply)
{
    Disc& disc = m_disc;
    const Track* track = nullptr;
    if (int code = readTrack(argument, disc, track))
        return code;
    reply = track->audio ? "audio" : "other";
    return kOk;
}

int CommandLayer::doDiscTitle(std::string_view, std::string& reply)
{
    return discText(&Disc::title, reply);
}

int CommandLayer::doDiscPerformer(std::string_view, std::string& reply)
{
    return discText(&Disc::performer, reply);
}

int CommandLayer::doTrackTitle(std::string_view argument, std::string& reply)
{
    return trackText(argument, &Track::title, reply);
}

int CommandLayer::doTrackPerformer(std::string_view argument, std::string& reply)
{
    return trackText(argument, &Track::performer, reply);
}

int CommandLayer::doCatalog(std::string_view, std::string& reply)
{
    return discText(&Disc::catalog, reply);
}

int CommandLayer::doIdentity(std::string_view, std::string& reply)
{
    Disc& disc = m_disc;
    if (int code = readDisc(disc))
        return code;
    reply = musicBrainzDiscId(disc);
    return kOk;
}

int CommandLayer::doTrackIsrc(std::string_view argument, std::string& reply)
{
    return trackText(argument, &Track::isrc, reply);
}

int CommandLayer::discText(std::string Disc::*field, std::string& reply)
{
    Disc& disc = m_disc;
    if (int code = readDisc(disc))
        return code;
    reply = disc.*field;
    return kOk;
}

int CommandLayer::trackText(std::string_view argument, std::string Track::*field, std::string& reply)
{
    Disc& disc = m_disc;
    const Track* track = nullptr;
    if (int code = readTrack(argument, disc, track))
        return code;
    reply = track->*field;
    return kOk;
}

int CommandLayer::doPlay(std::string_view, std::string&)
{
    Disc& disc = m_disc;
    if (int code = readDisc(disc))
        return code;
    DriveStatus status;
    if (!m_drive->status(status))
        return kDriveFailed;
    const Track* track = trackAt(disc, status.position);
    if (!track || !track->audio)
        return kDataTrack;
    const Frame from = std::max(status.position, track->start);
    return m_drive->play(from, audioRunEnd(disc, from)) ? kOk : kDriveFailed;
}

int CommandLayer::doPlayFrom(std::string_view argument, std::string&)
{
    Disc& disc = m_disc;
    Frame from = 0;
    if (int code = readDisc(disc))
        return code;
    if (int code = parsePosition(argument, disc, from))
        return code;
    return m_drive->play(from, audioRunEnd(disc, from)) ? kOk : kDriveFailed;
}

int CommandLayer::doSeekStart(std::string_view, std::string&)
{
    Disc& disc = m_disc;
    if (int code = readDisc(disc))
        return code;
    const Track* first = firstAudioTrack(disc);
    if (!first)
        return kDataTrack;
    return m_drive->seek(first->start) ? kOk : kDriveFailed;
}

int CommandLayer::doSeekTo(std::string_view argument, std::string&)
{
    Disc& disc = m_disc;
    Frame to = 0;
    if (int code = readDisc(disc))
        return code;
    if (int code = parsePosition(argument, disc, to))
        return code;
    return m_drive->seek(to) ? kOk : kDriveFailed;
}

int CommandLayer::doStop(std::string_view, std::string&)
{
    return m_drive->stop() ? kOk : kDriveFailed;
}

int CommandLayer::parseTrack(std::string_view text, const Disc& disc, const Track*& track) const
{
    // The disc's own numbers, as positions are written: a disc may start
    // at a track other than 1.
    const auto n = readNumber(text);
    if (!n)
        return kBadArgument;
    return findTrack(*n, disc, track);
}

int CommandLayer::findTrack(std::int64_t number, const Disc& disc, const Track*& track) const
{
    if (number == 0 && disc.hidden) {
        track = &*disc.hidden;
        return kOk;
    }
    const auto found =
        std::find_if(disc.tracks.begin(), disc.tracks.end(), [&](const Track& t) { return t.number == number; });
    if (found == disc.tracks.end())
        return kOutOfRange;
    track = &*found;
    return kOk;
}

int CommandLayer::parsePosition(std::string_view text, const Disc& disc, Frame& at) const
{
    const Track* track = nullptr;
    if (m_format == TimeFormat::Milliseconds) {
        const auto ms = parseMs(text);
        if (!ms)
            return kBadArgument;
        const Frame discEnd = disc.tracks.back().end();
        // Far past the end is refused before it could overflow a Frame.
        if (*ms > msFromFrames(discEnd) + 1000)
            return kOutOfRange;
        const Frame frames = framesFromMs(*ms);
        if (frames > discEnd)
            return kOutOfRange;
        // The lead-in plays as the start of the first track, or of the
        // hidden one where there is one.
        at = std::max(frames, disc.hidden ? disc.hidden->start : disc.tracks.front().start);
        track = audioTrackAt(disc, at);
    } else {
        // tt[:mm[:ss[:ff]]], as the device itself writes positions.
        const auto position = parseTmsfArgument(text);
        if (!position)
            return kBadArgument;
        if (findTrack(position->track, disc, track))
            return kOutOfRange;
        const std::int64_t offset = framesOf(position->time);
        if (offset > track->length)
            return kOutOfRange;
        at = track->start + static_cast<Frame>(offset);
    }
    // Nor where a data track starts, though it may be the end of the audio
    // before it: play from there would stop at once with no sound.
    if (!track || !track->audio || dataTrackStartsAt(disc, at))
        return kDataTrack;
    return kOk;
}

std::string CommandLayer::formatPosition(Frame at, const Disc& disc) const
{
    if (m_format == TimeFormat::Milliseconds)
        return msText(msFromFrames(at));
    const Track* track = trackAt(disc, at);
    return tmsfText({track->number, msfFromFrames(at - track->start)});
}

std::string CommandLayer::formatLength(Frame frames) const
{
    if (m_format == TimeFormat::Milliseconds)
        return msText(msFromFrames(frames));
    return msfText(frames);
}

}  // namespace tolvane
