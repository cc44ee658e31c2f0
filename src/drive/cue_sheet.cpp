#include "drive/cue_sheet.h"

#include "drive/disc_codes.h"
#include "drive/disc_time.h"
#include "drive/drive_libraries.h"
#include "drive/text_encoding.h"

#include "common/shared_library.h"

#include <libcue.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

namespace {

// libcue's parser keeps its state in globals.
std::mutex g_libcueMutex;

// Longer texts overrun fixed buffers in some libcue versions; no real name
// or CD-TEXT field comes near this.
constexpr std::size_t kMaxText = 512;
constexpr std::int64_t kMaxSheetMinutes = 99;  // as on a disc

struct Token {
    std::string_view text;
    bool quoted = false;
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string lineWhy(int line, std::string_view reason)
{
    return "line " + std::to_string(line) + ": " + std::string(reason);
}

// Splits one line into words and quoted texts. A quote closes on its own
// line and is followed by a blank, which keeps every text unambiguous.
bool tokenize(std::string_view line, std::vector<Token>& out, std::string& reason)
{
    out.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        if (isBlank(line[i])) {
            ++i;
            continue;
        }
        const char c = line[i];
        if (c == '"' || c == '\'') {
            const std::size_t close = line.find(c, i + 1);
            if (close == std::string_view::npos) {
                reason = "a quote that does not close";
                return false;
            }
            if (close + 1 < line.size() && !isBlank(line[close + 1])) {
                reason = "text right after a closing quote";
                return false;
            }
            out.push_back({line.substr(i + 1, close - i - 1), true});
            i = close + 1;
        } else {
            std::size_t end = i;
            while (end < line.size() && !isBlank(line[end]))
                ++end;
            out.push_back({line.substr(i, end - i), false});
            i = end;
        }
    }
    return true;
}

bool equalsUpper(std::string_view text, std::string_view upper)
{
    if (text.size() != upper.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != upper[i])
            return false;
    }
    return true;
}

// A number of 1 to `maxDigits` digits into `out`; false, `out` untouched,
// when the text is not one.
bool parseSmall(std::string_view text, std::size_t maxDigits, std::int64_t& out)
{
    const auto n = readNumber(text, maxDigits);
    if (n)
        out = *n;
    return n.has_value();
}

// mm:ss:ff to frames. Minutes stop at 99, as on a disc.
bool parseTime(std::string_view text, std::int64_t& frames, std::string& reason)
{
    std::array<std::string_view, 3> parts;
    std::size_t from = 0;
    for (int k = 0; k < 3; ++k) {
        const std::size_t colon = k < 2 ? text.find(':', from) : text.size();
        if (colon == std::string_view::npos) {
            reason = "a time is mm:ss:ff, not '" + std::string(text) + "'";
            return false;
        }
        parts[k] = text.substr(from, colon - from);
        from = colon + 1;
    }
    std::int64_t m = 0, s = 0, f = 0;
    if (!parseSmall(parts[0], 9, m) || !parseSmall(parts[1], 9, s) || !parseSmall(parts[2], 9, f)) {
        reason = "a time is mm:ss:ff, not '" + std::string(text) + "'";
        return false;
    }
    if (m > kMaxSheetMinutes || s > 59 || f > 74) {
        reason = "time " + std::string(text) + " is out of range";
        return false;
    }
    frames = (m * 60 + s) * 75 + f;
    return true;
}

struct FileType {
    std::string_view word;
    CueFileType type;
};
constexpr FileType kFileTypes[] = {
    {"BINARY", CueFileType::Binary}, {"MOTOROLA", CueFileType::Motorola}, {"WAVE", CueFileType::Wave},
    {"FLAC", CueFileType::Flac},     {"AIFF", CueFileType::Aiff},         {"MP3", CueFileType::Mp3},
};

// The modes libcue knows, with the bytes per sector their names give.
struct TrackMode {
    std::string_view word;
    int sectorSize;
};
constexpr TrackMode kTrackModes[] = {
    {"AUDIO", 2352},      {"MODE1/2048", 2048}, {"MODE1/2352", 2352}, {"MODE2/2336", 2336},
    {"MODE2/2048", 2048}, {"MODE2/2332", 2332}, {"MODE2/2352", 2352},
};

std::string joinText(const std::vector<Token>& tokens, std::size_t from, std::size_t to)
{
    std::string text;
    for (std::size_t k = from; k < to; ++k) {
        if (!text.empty())
            text += ' ';
        text += tokens[k].text;
    }
    return text;
}

// A text as libcue reads it back unchanged: in double quotes, or single
// ones when it holds a double quote.
bool quoteForLibcue(std::string_view text, std::string& out, std::string& reason)
{
    if (text.size() > kMaxText) {
        reason = "text longer than " + std::to_string(kMaxText) + " bytes";
        return false;
    }
    const bool hasDouble = text.find('"') != std::string_view::npos;
    if (hasDouble && text.find('\'') != std::string_view::npos) {
        reason = "a text with both kinds of quotes";
        return false;
    }
    if (!text.empty() && text.back() == '\\') {
        reason = "a text that ends in a backslash";
        return false;
    }
    const char q = hasDouble ? '\'' : '"';
    out += q;
    out += text;
    out += q;
    return true;
}

// What the line scan learns about a track beyond what libcue reports.
struct ScanTrack {
    int line = 0;
    int lastIndex = -1;
    bool hasStart = false;
    bool pregapSeen = false;
    bool postgapSeen = false;
};

using Tokens = std::vector<Token>;

// What may follow a command's word on its line. Checked before the command
// records anything; the keyword's usage text is the refusal otherwise.
enum class Arguments {
    Anything,       // passed over: the line only has to tokenize
    NameAndType,    // a quoted name, or words, then a word
    NumberAndWord,  // a number of one or two digits, then a word
    NumberAndTime,  // a number of one or two digits, then a time
    Time,           // one time mm:ss:ff (its form is checked when read)
    Text,           // one quoted text, or words
};

bool argumentsFit(Arguments arguments, const Tokens& t)
{
    std::int64_t ignored = 0;
    switch (arguments) {
    case Arguments::Anything: return true;
    case Arguments::NameAndType: return t.size() >= 3 && (!t[1].quoted || t.size() == 3);
    case Arguments::NumberAndWord: return t.size() == 3 && !t[1].quoted && parseSmall(t[1].text, 2, ignored);
    case Arguments::NumberAndTime:
        return t.size() == 3 && !t[1].quoted && !t[2].quoted && parseSmall(t[1].text, 2, ignored);
    case Arguments::Time: return t.size() == 2 && !t[1].quoted;
    case Arguments::Text: return t.size() >= 2 && (!t[1].quoted || t.size() == 2);
    }
    return false;
}

class SheetScan {
public:
    SheetScan(CueSheet& sheet, std::string& canonical) : m_sheet(sheet), m_canonical(canonical) {}
    bool run(std::string_view text, std::string& why);

private:
    struct Keyword {
        std::string_view word;
        Arguments arguments;
        // Records the line in the sheet and in the rewrite for libcue; false
        // with `reason` set when the line cannot stand where it is. Null:
        // the command is read and passed over.
        bool (SheetScan::*record)(const Keyword& keyword, const Tokens& t, std::string& reason);
        std::string_view usage;  // the refusal when the arguments do not fit
    };
    static const Keyword s_keywords[];

    bool line(std::string_view text, std::string& reason);
    bool file(const Keyword& keyword, const Tokens& t, std::string& reason);
    bool track(const Keyword& keyword, const Tokens& t, std::string& reason);
    bool index(const Keyword& keyword, const Tokens& t, std::string& reason);
    bool pregap(const Keyword& keyword, const Tokens& t, std::string& reason);
    bool postgap(const Keyword& keyword, const Tokens& t, std::string& reason);
    bool title(const Keyword& keyword, const Tokens& t, std::string& reason);
    bool performer(const Keyword& keyword, const Tokens& t, std::string& reason);
    bool catalog(const Keyword& keyword, const Tokens& t, std::string& reason);
    bool isrc(const Keyword& keyword, const Tokens& t, std::string& reason);
    bool flags(const Keyword& keyword, const Tokens& t, std::string& reason);
    bool cdTextFile(const Keyword& keyword, const Tokens& t, std::string& reason);
    void note(std::string_view what);
    std::string cdText(const Keyword& keyword, const Tokens& t);
    bool finishTrack(std::string& reason);

    CueTrack* currentTrack() { return m_sheet.tracks.empty() ? nullptr : &m_sheet.tracks.back(); }

    CueSheet& m_sheet;
    std::string& m_canonical;
    std::vector<ScanTrack> m_tracks;
    int m_line = 0;          // the line being read
    bool m_fileUsed = true;  // an INDEX lies in the latest FILE
    int m_fileLine = 0;      // of the latest FILE
    std::optional<std::int64_t> m_lastInFile;
    int m_reasonLine = 0;  // when a refusal is about another line than the one read
    int m_firstCutLine = 0;
    std::string_view m_firstCutWord;
    int m_cuts = 0;  // CD-TEXT texts cut to kMaxText
};

// The whole vocabulary of a sheet. The word is matched in any letter case.
const SheetScan::Keyword SheetScan::s_keywords[] = {
    // A data file; later lines lie in it.
    {"FILE", Arguments::NameAndType, &SheetScan::file, "FILE needs a name and a type"},
    // A track and its mode, numbers rising by one.
    {"TRACK", Arguments::NumberAndWord, &SheetScan::track, "TRACK needs a number from 1 to 99 and a mode"},
    // INDEX 00: the pregap held in the file; INDEX 01: the track's start.
    {"INDEX", Arguments::NumberAndTime, &SheetScan::index, "INDEX needs a number from 0 to 99 and a time mm:ss:ff"},
    // Silence held in no file, before and after the track's data.
    {"PREGAP", Arguments::Time, &SheetScan::pregap, "PREGAP needs one time mm:ss:ff"},
    {"POSTGAP", Arguments::Time, &SheetScan::postgap, "POSTGAP needs one time mm:ss:ff"},
    // CD-TEXT of the disc before the first TRACK, else of the track.
    {"TITLE", Arguments::Text, &SheetScan::title, "TITLE needs one text"},
    {"PERFORMER", Arguments::Text, &SheetScan::performer, "PERFORMER needs one text"},
    {"REM", Arguments::Anything, nullptr, {}},
    // The disc's catalogue number and a track's ISRC; what is not one is
    // passed over with a note.
    {"CATALOG", Arguments::Anything, &SheetScan::catalog, {}},
    {"ISRC", Arguments::Anything, &SheetScan::isrc, {}},
    // Of a track's flags only PRE (pre-emphasis) changes what is heard.
    {"FLAGS", Arguments::Anything, &SheetScan::flags, {}},
    // Binary CD-TEXT beside the sheet; the sheet's own texts win over it.
    {"CDTEXTFILE", Arguments::Anything, &SheetScan::cdTextFile, {}},
    {"SONGWRITER", Arguments::Anything, nullptr, {}},
    {"COMPOSER", Arguments::Anything, nullptr, {}},
    {"ARRANGER", Arguments::Anything, nullptr, {}},
    {"MESSAGE", Arguments::Anything, nullptr, {}},
    {"DISC_ID", Arguments::Anything, nullptr, {}},
    {"GENRE", Arguments::Anything, nullptr, {}},
    {"TOC_INFO1", Arguments::Anything, nullptr, {}},
    {"TOC_INFO2", Arguments::Anything, nullptr, {}},
    {"UPC_EAN", Arguments::Anything, nullptr, {}},
    {"SIZE_INFO", Arguments::Anything, nullptr, {}},
};

// A track ends at the next TRACK or at the end of the sheet; the refusal
// names the line of the TRACK that lacks its start.
bool SheetScan::finishTrack(std::string& reason)
{
    if (m_tracks.empty() || m_tracks.back().hasStart)
        return true;
    m_reasonLine = m_tracks.back().line;
    reason = "track " + std::to_string(m_sheet.tracks.back().number) + " has no INDEX 01";
    return false;
}

bool SheetScan::line(std::string_view text, std::string& reason)
{
    Tokens t;
    if (!tokenize(text, t, reason))
        return false;
    if (t.empty())
        return true;
    if (t[0].quoted) {
        reason = "a line starts with a quoted text";
        return false;
    }
    for (const Keyword& k : s_keywords) {
        if (!equalsUpper(t[0].text, k.word))
            continue;
        if (!argumentsFit(k.arguments, t)) {
            reason = k.usage;
            return false;
        }
        return !k.record || (this->*k.record)(k, t, reason);
    }
    reason = "unknown command '" + std::string(t[0].text.substr(0, 40)) + "'";
    return false;
}

bool SheetScan::file(const Keyword&, const Tokens& t, std::string& reason)
{
    auto type = std::find_if(std::begin(kFileTypes), std::end(kFileTypes),
                             [&](const FileType& f) { return equalsUpper(t.back().text, f.word); });
    if (t.back().quoted || type == std::end(kFileTypes)) {
        reason = "unknown file type '" + std::string(t.back().text) + "'";
        return false;
    }
    if (!m_fileUsed) {
        reason = "FILE after a FILE that no INDEX uses";
        return false;
    }
    CueFile file;
    file.named = joinText(t, 1, t.size() - 1);
    file.type = type->type;
    if (file.named.empty()) {
        reason = "FILE with an empty name";
        return false;
    }
    m_canonical += "FILE ";
    if (!quoteForLibcue(file.named, m_canonical, reason))
        return false;
    m_canonical += ' ';
    m_canonical += type->word;
    m_sheet.files.push_back(std::move(file));
    m_fileUsed = false;
    m_fileLine = m_line;
    m_lastInFile.reset();
    return true;
}

bool SheetScan::track(const Keyword& keyword, const Tokens& t, std::string& reason)
{
    if (m_sheet.files.empty()) {
        reason = "TRACK before any FILE";
        return false;
    }
    std::int64_t n = 0;
    parseSmall(t[1].text, 2, n);
    if (n < 1) {
        reason = keyword.usage;
        return false;
    }
    auto mode = std::find_if(std::begin(kTrackModes), std::end(kTrackModes),
                             [&](const TrackMode& m) { return equalsUpper(t[2].text, m.word); });
    if (t[2].quoted || mode == std::end(kTrackModes)) {
        reason = "unknown track mode '" + std::string(t[2].text) + "'";
        return false;
    }
    if (!finishTrack(reason))
        return false;
    const CueTrack* before = currentTrack();
    if (before && n != before->number + 1) {
        reason = "track " + std::to_string(n) + " after track " + std::to_string(before->number);
        return false;
    }
    CueTrack next;
    next.number = static_cast<int>(n);
    next.audio = mode->word == "AUDIO";
    next.sectorSize = mode->sectorSize;
    m_sheet.tracks.push_back(next);
    m_tracks.push_back({m_line});
    m_canonical += "TRACK " + std::to_string(n) + ' ' + std::string(mode->word);
    return true;
}

bool SheetScan::index(const Keyword&, const Tokens& t, std::string& reason)
{
    CueTrack* track = currentTrack();
    if (!track) {
        reason = "INDEX outside a TRACK";
        return false;
    }
    ScanTrack& scan = m_tracks.back();
    std::int64_t n = 0;
    parseSmall(t[1].text, 2, n);
    std::int64_t at = 0;
    if (!parseTime(t[2].text, at, reason))
        return false;
    if (scan.postgapSeen) {
        reason = "INDEX after POSTGAP";
        return false;
    }
    const bool first = scan.lastIndex < 0;
    if ((first && n > 1) || (!first && n != scan.lastIndex + 1)) {
        reason = "INDEX " + std::to_string(n) + (first ? " before INDEX 01" : " after INDEX " + std::to_string(scan.lastIndex));
        return false;
    }
    if (m_lastInFile && at <= *m_lastInFile) {
        reason = "INDEX " + std::string(t[2].text) + " is not after the index before it";
        return false;
    }
    const std::size_t file = m_sheet.files.size() - 1;
    if (first && m_sheet.tracks.size() > 1) {
        CueTrack& previous = m_sheet.tracks[m_sheet.tracks.size() - 2];
        if (previous.file == file)
            previous.end = at;
    }
    if (n == 0) {
        track->pregapStart = at;
        track->pregapFile = file;
    } else if (n == 1) {
        const CueFileType type = m_sheet.files[file].type;
        if (!track->audio && type != CueFileType::Binary && type != CueFileType::Motorola) {
            reason = "data track " + std::to_string(track->number) + " in a " + std::string(cueFileTypeName(type)) + " file";
            return false;
        }
        track->start = at;
        track->file = file;
        scan.hasStart = true;
    }
    scan.lastIndex = static_cast<int>(n);
    m_lastInFile = at;
    m_fileUsed = true;
    m_canonical += "INDEX " + std::to_string(n) + ' ' + std::string(t[2].text);
    return true;
}

bool SheetScan::pregap(const Keyword&, const Tokens& t, std::string& reason)
{
    CueTrack* track = currentTrack();
    if (!track) {
        reason = "PREGAP outside a TRACK";
        return false;
    }
    ScanTrack& scan = m_tracks.back();
    if (!parseTime(t[1].text, track->pregap, reason))
        return false;
    if (scan.lastIndex >= 0 || scan.pregapSeen) {
        reason = scan.pregapSeen ? "a second PREGAP" : "PREGAP after an INDEX";
        return false;
    }
    scan.pregapSeen = true;
    m_canonical += "PREGAP " + std::string(t[1].text);
    return true;
}

bool SheetScan::postgap(const Keyword&, const Tokens& t, std::string& reason)
{
    CueTrack* track = currentTrack();
    if (!track) {
        reason = "POSTGAP outside a TRACK";
        return false;
    }
    ScanTrack& scan = m_tracks.back();
    if (!parseTime(t[1].text, track->postgap, reason))
        return false;
    if (!scan.hasStart || scan.postgapSeen) {
        reason = scan.postgapSeen ? "a second POSTGAP" : "POSTGAP before INDEX 01";
        return false;
    }
    scan.postgapSeen = true;
    m_canonical += "POSTGAP " + std::string(t[1].text);
    return true;
}

// A CD-TEXT only feeds the title shown, so one longer than kMaxText is cut
// (at a character boundary, so it stays UTF-8) rather than refused.
std::string SheetScan::cdText(const Keyword& keyword, const Tokens& t)
{
    std::string value = joinText(t, 1, t.size());
    if (value.size() <= kMaxText)
        return value;
    std::size_t cut = kMaxText;
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80)
        --cut;
    value.resize(cut);
    if (m_cuts++ == 0) {
        m_firstCutLine = m_line;
        m_firstCutWord = keyword.word;
    }
    return value;
}

bool SheetScan::title(const Keyword& keyword, const Tokens& t, std::string&)
{
    CueTrack* track = currentTrack();
    (track ? track->title : m_sheet.title) = cdText(keyword, t);
    return true;
}

bool SheetScan::performer(const Keyword& keyword, const Tokens& t, std::string&)
{
    CueTrack* track = currentTrack();
    (track ? track->performer : m_sheet.performer) = cdText(keyword, t);
    return true;
}

void SheetScan::note(std::string_view what)
{
    m_sheet.notes.push_back(lineWhy(m_line, what));
}

bool SheetScan::catalog(const Keyword&, const Tokens& t, std::string&)
{
    const std::string value = joinText(t, 1, t.size());
    if (currentTrack())
        note("CATALOG inside a track, passed over");
    else if (const std::string number = catalogNumber(value); !number.empty())
        m_sheet.catalog = number;
    else
        note("CATALOG '" + value.substr(0, 40) + "' is not a catalogue number, passed over");
    return true;
}

bool SheetScan::isrc(const Keyword&, const Tokens& t, std::string&)
{
    const std::string value = joinText(t, 1, t.size());
    CueTrack* track = currentTrack();
    if (!track)
        note("ISRC outside a track, passed over");
    else if (const std::string code = isrcCode(value); !code.empty())
        track->isrc = code;
    else
        note("ISRC '" + value.substr(0, 40) + "' is not an ISRC, passed over");
    return true;
}

bool SheetScan::flags(const Keyword&, const Tokens& t, std::string&)
{
    CueTrack* track = currentTrack();
    if (!track)
        return true;
    for (std::size_t k = 1; k < t.size(); ++k)
        if (equalsUpper(t[k].text, "PRE"))
            track->preEmphasis = true;
    return true;
}

bool SheetScan::cdTextFile(const Keyword&, const Tokens& t, std::string&)
{
    m_sheet.cdTextFile = joinText(t, 1, t.size());
    return true;
}

bool SheetScan::run(std::string_view text, std::string& why)
{
    std::size_t from = 0;
    bool anything = false;
    while (from < text.size()) {
        ++m_line;
        // A line ends at LF, CRLF or a lone CR (old Mac rips), mixed freely.
        std::size_t end = text.find_first_of("\r\n", from);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view lineText = text.substr(from, end - from);
        from = end + (text.substr(end).starts_with("\r\n") ? 2 : 1);
        if (lineText.find('\0') != std::string_view::npos) {
            why = lineWhy(m_line, "a NUL byte");
            return false;
        }
        std::string reason;
        if (!line(lineText, reason)) {
            why = lineWhy(m_reasonLine ? m_reasonLine : m_line, reason);
            return false;
        }
        anything = anything || lineText.find_first_not_of(" \t") != std::string_view::npos;
        // One line of the rewrite for each line of the sheet, so that the
        // two agree on line numbers.
        m_canonical += '\n';
    }
    if (!anything) {
        why = "the sheet is empty";
        return false;
    }
    if (m_sheet.files.empty()) {
        why = "no FILE in the sheet";
        return false;
    }
    if (m_sheet.tracks.empty()) {
        why = "no TRACK in the sheet";
        return false;
    }
    std::string reason;
    if (!finishTrack(reason)) {
        why = lineWhy(m_reasonLine, reason);
        return false;
    }
    if (!m_fileUsed) {
        why = lineWhy(m_fileLine, "a FILE that no INDEX uses");
        return false;
    }
    if (m_cuts > 0)
        m_sheet.notes.push_back(lineWhy(m_firstCutLine, std::string(m_firstCutWord) + " longer than " +
                                                            std::to_string(kMaxText) + " bytes, cut" +
                                                            (m_cuts > 1 ? " (" + std::to_string(m_cuts) + " texts cut)" : "")));
    return true;
}

std::string_view orEmpty(const char* text) { return text ? std::string_view(text) : std::string_view(); }

// Reads the rewritten sheet with libcue and takes its view of the tracks,
// refusing the sheet where it and the line scan do not agree. The CD-TEXT
// comes from the line scan alone: libcue 2.2's cdtext_get() has the name of
// a libcdio function, and which of the two a call reaches depends on the
// order the libraries were loaded in.
bool readWithLibcue(const std::string& canonical, CueSheet& sheet, std::string& why)
{
    if (!libcue().load()) {
        why = std::string("cannot load ") + libcue().soname() + " (" + libcue().error() + ")";
        return false;
    }
    std::lock_guard lock(g_libcueMutex);
    Cd* cd = cue_parse_string(canonical.c_str());
    if (!cd) {
        why = "the sheet could not be parsed";
        return false;
    }
    bool agreed = cd_get_ntrack(cd) == static_cast<int>(sheet.tracks.size());
    if (!agreed)
        why = "libcue reads " + std::to_string(cd_get_ntrack(cd)) + " tracks";
    for (std::size_t i = 0; agreed && i < sheet.tracks.size(); ++i) {
        CueTrack& ours = sheet.tracks[i];
        const ::Track* theirs = cd_get_track(cd, static_cast<int>(i) + 1);
        agreed = theirs && orEmpty(track_get_filename(theirs)) == sheet.files[ours.file].named &&
                 track_get_start(theirs) == ours.start;
        if (!agreed) {
            why = "libcue reads track " + std::to_string(ours.number) + " differently";
            break;
        }
        ours.audio = track_get_mode(theirs) == MODE_AUDIO;
        const long index0 = track_get_index(theirs, 0);
        ours.pregapStart = index0 >= 0 ? std::optional<std::int64_t>(index0) : std::nullopt;
        ours.postgap = std::max(0L, track_get_zero_post(theirs));
    }
    cd_delete(cd);
    return agreed;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowerAscii(x) == lowerAscii(y);
           });
}

enum class Found { Regular, Other, Missing };

Found lookUp(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return Found::Missing;
    return S_ISREG(st.st_mode) ? Found::Regular : Found::Other;
}

std::string otherCase(const std::string& directory, std::string_view name)
{
    std::vector<std::string> matches;
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (equalsIgnoringCase(entry->d_name, name))
                matches.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    std::sort(matches.begin(), matches.end());
    return matches.empty() ? std::string() : matches.front();
}

}  // namespace

std::string_view cueFileTypeName(CueFileType type)
{
    for (const FileType& f : kFileTypes)
        if (f.type == type)
            return f.word;
    return "BINARY";
}

std::optional<CueSheet> parseCueSheet(std::string_view text, std::string& why)
{
    if (text.size() > kMaxCueSheetBytes) {
        why = "the sheet is larger than 1 MiB";
        return std::nullopt;
    }
    CueSheet sheet;
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    std::string converted;
    if (!isUtf8(text)) {
        converted = utf8FromWindows1252(text);
        text = converted;
        sheet.notes.emplace_back("the sheet is not UTF-8: read as Windows-1252");
    }
    std::string canonical;
    SheetScan scan(sheet, canonical);
    if (!scan.run(text, why) || !readWithLibcue(canonical, sheet, why))
        return std::nullopt;
    return sheet;
}

bool resolveCueFiles(CueSheet& sheet, const std::string& sheetPath, std::string& why)
{
    const std::size_t slash = sheetPath.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : sheetPath.substr(0, slash == 0 ? 1 : slash);
    const std::string sheetName = slash == std::string::npos ? sheetPath : sheetPath.substr(slash + 1);
    const std::string sheetStem = sheetName.substr(0, sheetName.rfind('.'));

    for (CueFile& file : sheet.files) {
        // Sheets made on Windows name files with backslashes, or a full path.
        const std::size_t cut = file.named.find_last_of("/\\");
        const std::string name = cut == std::string::npos ? file.named : file.named.substr(cut + 1);
        if (name.empty() || name == "." || name == "..") {
            why = "FILE names no file: '" + file.named + "'";
            return false;
        }
        const std::size_t dot = name.rfind('.');
        const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
        const std::pair<std::string, CueFileMatch> candidates[] = {
            {name, CueFileMatch::AsNamed},
            {otherCase(directory, name), CueFileMatch::OtherCase},
            {sheetStem + extension, CueFileMatch::SheetName},
        };
        file.path.clear();
        for (const auto& [candidate, match] : candidates) {
            if (candidate.empty())
                continue;
            const std::string path = directory + '/' + candidate;
            const Found found = lookUp(path);
            if (found == Found::Missing)
                continue;
            if (found == Found::Other) {
                why = "'" + candidate + "' is not a regular file";
                return false;
            }
            file.path = path;
            file.match = match;
            break;
        }
        if (file.path.empty()) {
            why = "no file '" + name + "' beside the sheet";
            return false;
        }
    }
    return true;
}

namespace {

// The whole of a regular file of at most `limit` bytes, opened so that it
// never blocks.
std::optional<std::string> readSmallFile(const std::string& path, std::size_t limit, std::string_view the,
                                         std::string_view a, std::string& why)
{
    const std::string tooLarge = std::string(the) + " is larger than " +
                                 (limit >= (1 << 20) ? std::to_string(limit >> 20) + " MiB" : std::to_string(limit >> 10) + " KiB");
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    // Checked before opening too: opening a device or FIFO can have effects.
    auto notRegular = [&](const struct stat& s) {
        if (S_ISREG(s.st_mode))
            return false;
        why = S_ISDIR(s.st_mode) ? "a directory, not " + std::string(a) : "not a regular file";
        return true;
    };
    if (notRegular(st))
        return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    bool ok = ::fstat(fd, &st) == 0 && !notRegular(st);
    if (ok && st.st_size > static_cast<off_t>(limit)) {
        why = tooLarge;
        ok = false;
    }
    while (ok) {
        char buffer[16384];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = std::strerror(errno);
            ok = false;
        } else if (n == 0) {
            break;
        } else if (text.size() + static_cast<std::size_t>(n) > limit) {
            why = tooLarge;
            ok = false;
        } else {
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    if (!ok)
        return std::nullopt;
    return text;
}

}  // namespace

std::optional<CueSheet> readCueSheet(const std::string& path, std::string& why)
{
    const std::optional<std::string> text = readSmallFile(path, kMaxCueSheetBytes, "the sheet", "a cue sheet", why);
    if (!text)
        return std::nullopt;
    auto sheet = parseCueSheet(*text, why);
    if (sheet && !resolveCueFiles(*sheet, path, why))
        return std::nullopt;
    return sheet;
}

std::optional<std::string> readCueCdTextFile(const CueSheet& sheet, const std::string& sheetPath, std::size_t limit,
                                             std::string& why)
{
    const std::size_t cut = sheet.cdTextFile.find_last_of("/\\");
    const std::string name = cut == std::string::npos ? sheet.cdTextFile : sheet.cdTextFile.substr(cut + 1);
    if (name.empty() || name == "." || name == "..") {
        why = "CDTEXTFILE names no file: '" + sheet.cdTextFile + "'";
        return std::nullopt;
    }
    const std::size_t slash = sheetPath.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : sheetPath.substr(0, slash == 0 ? 1 : slash);
    auto bytes = readSmallFile(directory + '/' + name, limit, "the CD-TEXT file", "a CD-TEXT file", why);
    if (!bytes)
        why = name + ": " + why;
    return bytes;
}

std::string describeCueFile(const CueFile& file)
{
    if (file.match == CueFileMatch::AsNamed)
        return {};
    const std::size_t slash = file.path.rfind('/');
    return "using " + file.path.substr(slash == std::string::npos ? 0 : slash + 1) + " for " + file.named;
}

}  // namespace tolvane
