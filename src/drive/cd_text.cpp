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

// What one block holds before its texts are decoded.
struct Block {
    bool present = false;
    bool doubleByte = false;
    Charset charset = Charset::Latin1;
    int language = 0;
    // Per pack type: the first track the run of text starts at, and the bytes.
    std::map<std::uint8_t, std::pair<int, std::string>> runs;
};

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

// Splits a run of texts at their terminators (one NUL, two in double-byte
// blocks). A lone TAB (two in double-byte blocks) repeats the text before.
std::vector<std::string> splitTexts(const std::string& run, bool doubleByte)
{
    std::vector<std::string> texts;
    const std::size_t step = doubleByte ? 2 : 1;
    std::string current;
    for (std::size_t i = 0; i + step <= run.size(); i += step) {
        const bool end = run[i] == '\0' && (!doubleByte || run[i + 1] == '\0');
        if (!end) {
            current.append(run, i, step);
            continue;
        }
        const std::string_view repeat = doubleByte ? "\t\t" : "\t";
        if (current == repeat && !texts.empty())
            current = texts.back();
        texts.push_back(std::move(current));
        current.clear();
    }
    // The last pack is padded with NULs, which name no tracks.
    while (!texts.empty() && texts.back().empty())
        texts.pop_back();
    return texts;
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
        block.doubleByte = block.doubleByte || (pack[3] & 0x80) != 0;
        auto [run, fresh] = block.runs.try_emplace(type, track, std::string());
        run->second.second.append(reinterpret_cast<const char*>(text.data()), text.size());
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
        const bool doubleByte = type != kCode && chosen->doubleByte;
        const std::vector<std::string> texts = splitTexts(run.second, doubleByte);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const std::size_t track = static_cast<std::size_t>(run.first) + i;
            if (track > 99)
                break;
            if (out.entries.size() <= track)
                out.entries.resize(track + 1);
            CdTextEntry& entry = out.entries[track];
            std::string value = decoded(texts[i], charset);
            (type == kTitle ? entry.title : type == kPerformer ? entry.performer : entry.code) = std::move(value);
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
