#include "drive/cd_text.h"

#include "drive/disc_codes.h"
#include "drive/text_encoding.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>

namespace tolvane {

namespace {

constexpr std::size_t kPackSize = 18;
constexpr std::size_t kPackText = 12;
constexpr int kBlocks = 8;

enum PackType : std::uint8_t {
    kTitle = 0x80,
    kPerformer = 0x81,
    kCode = 0x8E,  // UPC/EAN of the disc, ISRC of a track
    kSizeInfo = 0x8F,
};

enum class Charset { Latin1, Ascii, MsJis, Other };

struct LanguageCode {
    std::string_view iso;
    int ebu;
};
constexpr LanguageCode kLanguages[] = {
    {"sq", 0x01}, {"br", 0x02}, {"ca", 0x03}, {"hr", 0x04}, {"cy", 0x05}, {"cs", 0x06}, {"da", 0x07},
    {"de", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"eo", 0x0B}, {"et", 0x0C}, {"eu", 0x0D}, {"fo", 0x0E},
    {"fr", 0x0F}, {"fy", 0x10}, {"ga", 0x11}, {"gd", 0x12}, {"gl", 0x13}, {"is", 0x14}, {"it", 0x15},
    {"la", 0x17}, {"lv", 0x18}, {"lb", 0x19}, {"lt", 0x1A}, {"hu", 0x1B}, {"mt", 0x1C}, {"nl", 0x1D},
    {"no", 0x1E}, {"nb", 0x1E}, {"nn", 0x1E}, {"oc", 0x1F}, {"pl", 0x20}, {"pt", 0x21}, {"ro", 0x22},
    {"rm", 0x23}, {"sr", 0x24}, {"sk", 0x25}, {"sl", 0x26}, {"fi", 0x27}, {"sv", 0x28}, {"tr", 0x29},
    {"vi", 0x46}, {"uk", 0x49}, {"th", 0x4A}, {"ru", 0x56}, {"fa", 0x5A}, {"mk", 0x63}, {"ko", 0x65},
    {"ja", 0x69}, {"id", 0x6A}, {"hi", 0x6B}, {"he", 0x6C}, {"el", 0x70}, {"ka", 0x71}, {"zh", 0x75},
    {"bg", 0x77}, {"be", 0x79}, {"hy", 0x7D}, {"ar", 0x7E},
};

// One kind of text of one block as its packs come: the text under way and
// the track it belongs to.
struct Run {
    int track = 0;
    std::string current;
    std::map<int, std::string> texts;  // by track, as the disc writes them
};

// What one block holds before its texts are decoded.
struct Block {
    bool present = false;
    bool doubleByte = false;
    Charset charset = Charset::Latin1;
    int language = 0;
    std::map<std::uint8_t, Run> runs;  // by pack type
};

// A text is done: a lone TAB (two in double-byte blocks) repeats the one
// before; an empty one is padding and names nothing.
void finishText(Run& run, bool doubleByte)
{
    const std::string_view repeat = doubleByte ? "\t\t" : "\t";
    if (run.current == repeat) {
        const auto before = run.texts.find(run.track - 1);
        run.current = before == run.texts.end() ? std::string() : before->second;
    }
    if (!run.current.empty() && run.track <= 99)
        run.texts[run.track] = std::move(run.current);
    run.current.clear();
    ++run.track;
}

// Takes one pack's 12 bytes into its run. A pack names the track its first
// character belongs to and how many characters of that text came before
// it, so a text that starts a pack starts afresh there, whatever came
// before (some writers pad every text to a pack of its own).
void takePack(Run& run, int track, int position, std::span<const std::uint8_t> text, bool doubleByte)
{
    if (position == 0 || track != run.track) {
        run.track = track;
        run.current.clear();
    }
    const std::size_t step = doubleByte ? 2 : 1;
    for (std::size_t i = 0; i + step <= text.size(); i += step) {
        const bool end = text[i] == 0 && (!doubleByte || text[i + 1] == 0);
        if (end)
            finishText(run, doubleByte);
        else
            run.current.append(reinterpret_cast<const char*>(text.data() + i), step);
    }
}

std::string decoded(std::string_view bytes, Charset charset)
{
    switch (charset) {
    case Charset::Latin1: return utf8FromLatin1(bytes);
    case Charset::Ascii: return utf8FromAscii(bytes);
    case Charset::MsJis: return utf8FromMsJis(bytes);
    case Charset::Other: break;
    }
    return utf8FromAscii(bytes);
}

Charset charsetOf(std::uint8_t code)
{
    switch (code) {
    case 0x00: return Charset::Latin1;
    case 0x01: return Charset::Ascii;
    case 0x80: return Charset::MsJis;
    default: return Charset::Other;
    }
}

}  // namespace

int cdTextLanguage(std::string_view iso639)
{
    const std::string_view code = iso639.substr(0, std::min(iso639.find_first_of("_-.@"), iso639.size()));
    for (const LanguageCode& l : kLanguages)
        if (code == l.iso)
            return l.ebu;
    return 0;
}

std::optional<CdText> decodeCdText(std::span<const std::uint8_t> bytes, std::string_view language)
{
    if (bytes.size() > kMaxCdTextBytes)
        bytes = bytes.first(kMaxCdTextBytes);
    // A READ TOC answer and most .cdt files start with a header: the length
    // after its first two bytes, then two reserved bytes.
    if (bytes.size() >= 4 && bytes.size() % kPackSize == 4 && ((bytes[0] << 8) | bytes[1]) + 2 >= 4)
        bytes = bytes.subspan(4);

    std::array<Block, kBlocks> blocks{};
    std::array<std::array<std::uint8_t, 3 * kPackText>, kBlocks> sizeInfo{};
    std::array<int, kBlocks> sizePacks{};
    for (std::size_t at = 0; at + kPackSize <= bytes.size(); at += kPackSize) {
        const std::span<const std::uint8_t> pack = bytes.subspan(at, kPackSize);
        const std::uint8_t type = pack[0];
        const int track = pack[1] & 0x7F;
        const int blockNumber = (pack[3] >> 4) & 0x07;
        Block& block = blocks[static_cast<std::size_t>(blockNumber)];
        const auto text = pack.subspan(4, kPackText);
        if (type == kSizeInfo) {
            if (track < 3) {
                std::copy(text.begin(), text.end(), sizeInfo[static_cast<std::size_t>(blockNumber)].begin() + track * kPackText);
                ++sizePacks[static_cast<std::size_t>(blockNumber)];
            }
            continue;
        }
        if (type != kTitle && type != kPerformer && type != kCode)
            continue;
        block.present = true;
        const bool doubleByte = type != kCode && (pack[3] & 0x80) != 0;
        block.doubleByte = block.doubleByte || doubleByte;
        takePack(block.runs[type], track, pack[3] & 0x0F, text, doubleByte);
    }

    for (int b = 0; b < kBlocks; ++b) {
        Block& block = blocks[static_cast<std::size_t>(b)];
        if (sizePacks[static_cast<std::size_t>(b)] == 0)
            continue;
        const auto& info = sizeInfo[static_cast<std::size_t>(b)];
        block.charset = charsetOf(info[0]);
        block.language = info[2 * kPackText + 4 + static_cast<std::size_t>(b)];
    }

    const int wanted = cdTextLanguage(language);
    const Block* chosen = nullptr;
    for (const Block& block : blocks) {
        if (!block.present)
            continue;
        if (!chosen)
            chosen = &block;
        if (wanted != 0 && block.language == wanted) {
            chosen = &block;
            break;
        }
    }
    if (!chosen)
        return std::nullopt;

    CdText out;
    out.language = chosen->language;
    for (const auto& [type, run] : chosen->runs) {
        // Codes are ASCII in every block.
        const Charset charset = type == kCode ? Charset::Ascii : chosen->charset;
        for (const auto& [number, written] : run.texts) {
            const auto track = static_cast<std::size_t>(number);
            if (out.entries.size() <= track)
                out.entries.resize(track + 1);
            CdTextEntry& entry = out.entries[track];
            (type == kTitle ? entry.title : type == kPerformer ? entry.performer : entry.code) = decoded(written, charset);
        }
    }
    return out;
}

void fillFromCdText(Disc& disc, const CdText& text)
{
    auto fill = [](std::string& field, const std::string& value) {
        if (field.empty())
            field = value;
    };
    if (text.entries.empty())
        return;
    fill(disc.title, text.entries[0].title);
    fill(disc.performer, text.entries[0].performer);
    if (disc.catalog.empty())
        disc.catalog = catalogNumber(text.entries[0].code);
    for (Track& track : disc.tracks) {
        if (track.number < 1 || static_cast<std::size_t>(track.number) >= text.entries.size())
            continue;
        const CdTextEntry& entry = text.entries[static_cast<std::size_t>(track.number)];
        fill(track.title, entry.title);
        fill(track.performer, entry.performer);
        if (track.isrc.empty())
            track.isrc = isrcCode(entry.code);
    }
}

}  // namespace tolvane
