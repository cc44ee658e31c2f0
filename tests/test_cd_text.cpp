/*
 * Checks how raw CD-TEXT packs, built in memory with CdTextPacks, become UTF-8 titles, performers
 * and codes on a Disc. Texts go in through add, finish states the block's charset, track range and
 * languages, and decodeCdText picks one block and gives an entry for the disc followed by one for
 * each track. fillFromCdText then carries those entries over to a Disc. The last two tests take
 * the text and code helpers on their own.
 */
#include "drive/cd_text.h"
#include "drive/disc_codes.h"
#include "drive/text_encoding.h"

#include "cd_text_packs.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

using test::CdTextPacks;

struct Encoded {
    const char* name;
    std::uint8_t charset;
    bool doubleByte;
    std::string title;     // as the disc writes it
    std::string expected;  // UTF-8
};

class CdTextCharset : public testing::TestWithParam<Encoded> {};

TEST_P(CdTextCharset, ComesOutAsUtf8)
{
    const Encoded& e = GetParam();
    CdTextPacks packs;
    packs.add(0, 0x80, {"Disc", e.title, "Two"}, e.doubleByte);
    // Tracks 1 to 2 make three entries: index 0 is the disc, so the title under test belongs to
    // track 1.
    packs.finish(0, e.charset, 1, 2, {0x09});
    const auto text = decodeCdText(packs.withHeader(), "");
    ASSERT_TRUE(text);
    ASSERT_EQ(text->entries.size(), 3u);
    EXPECT_EQ(text->entries[1].title, e.expected);
    // "Disc" and "Two" are written one byte a character, which means nothing in a double-byte
    // block, so only the middle title is compared there.
    if (!e.doubleByte) {
        EXPECT_EQ(text->entries[0].title, "Disc");
        EXPECT_EQ(text->entries[2].title, "Two");
    }
}

// The byte 0xE9 shows the difference: Latin-1 makes it U+00E9, while 7-bit ASCII has no such
// character and gives U+FFFD.
INSTANTIATE_TEST_SUITE_P(Encodings, CdTextCharset, testing::Values(
    Encoded{"Latin1", 0x00, false, "Canci\xF3n \xBFqu\xE9?", "Canci\xC3\xB3n \xC2\xBFqu\xC3\xA9?"},
    Encoded{"Ascii", 0x01, false, "Plain \xE9", "Plain \xEF\xBF\xBD"},
    // "日本の歌" in code page 932, two bytes a character.
    Encoded{"MsJis", 0x80, true, "\x93\xFA\x96\x7B\x82\xCC\x89\xCC", "\xE6\x97\xA5\xE6\x9C\xAC\xE3\x81\xAE\xE6\xAD\x8C"}
), [](const auto& row) { return std::string(row.param.name); });

TEST(CdText, TheBlockInTheUsersLanguageElseTheFirst)
{
    // Block 0 English, block 1 Spanish.
    CdTextPacks packs;
    packs.add(0, 0x80, {"Songs", "Song"});
    packs.add(1, 0x80, {"Canciones", "Canci\xF3n"});
    packs.finish(0, 0x00, 1, 1, {0x09, 0x0A});
    packs.finish(1, 0x00, 1, 1, {0x09, 0x0A});
    const struct {
        const char* language;
        const char* title;
    } rows[] = {{"es", "Canciones"}, {"es_AR", "Canciones"}, {"en_GB", "Songs"}, {"fr", "Songs"}, {"", "Songs"}};
    // Only the part before the underscore has to match, so es_AR finds the Spanish block; fr and
    // an empty language fall back to block 0.
    for (const auto& row : rows) {
        const auto text = decodeCdText(packs.bytes(), row.language);
        ASSERT_TRUE(text) << row.language;
        EXPECT_EQ(text->entries[0].title, row.title) << row.language;
    }
    EXPECT_EQ(decodeCdText(packs.bytes(), "es")->language, 0x0A);
}

TEST(CdText, ATabRepeatsTheTextBeforeAndCodesFillTheDisc)
{
    CdTextPacks packs;
    packs.add(0, 0x80, {"Album", "Same", "\t", "Other"});
    // A tab after a tab still works: track 2 takes "Band" from track 1, and track 3 takes it from
    // track 2.
    packs.add(0, 0x81, {"Band", "Band", "\t", "\t"});
    packs.add(0, 0x8E, {"4006381333931", "zz-tlv-27-00001", "", "not an isrc"});
    packs.finish(0, 0x00, 1, 3, {0x09});
    const auto text = decodeCdText(packs.bytes(), "");
    ASSERT_TRUE(text);
    Disc disc;
    for (int n = 1; n <= 3; ++n) {
        Track track;
        track.number = n;
        disc.tracks.push_back(track);
    }
    // Set before the fill, to show that CD-TEXT only goes into empty fields; "Other" must not
    // replace it.
    disc.tracks[2].title = "From the sheet";
    fillFromCdText(disc, *text);
    EXPECT_EQ(disc.title, "Album");
    EXPECT_EQ(disc.performer, "Band");
    EXPECT_EQ(disc.catalog, "4006381333931");
    EXPECT_EQ(disc.tracks[0].title, "Same");
    EXPECT_EQ(disc.tracks[1].title, "Same");
    EXPECT_EQ(disc.tracks[2].title, "From the sheet") << "a text already there wins";
    EXPECT_EQ(disc.tracks[2].performer, "Band");
    EXPECT_EQ(disc.tracks[0].isrc, "ZZTLV2700001");
    EXPECT_EQ(disc.tracks[1].isrc, "");
    EXPECT_EQ(disc.tracks[2].isrc, "");
}

TEST(CdText, BytesWithoutTextGiveNothing)
{
    EXPECT_FALSE(decodeCdText({}, ""));
    // One byte short of an 18-byte pack, so there is no whole pack to read.
    const std::vector<std::uint8_t> noise(17, 0x80);
    EXPECT_FALSE(decodeCdText(noise, ""));
    CdTextPacks sizeOnly;
    sizeOnly.finish(0, 0x00, 1, 1, {0x09});
    EXPECT_FALSE(decodeCdText(sizeOnly.bytes(), ""));
}

TEST(TextEncoding, Utf8IsToldFromOtherBytes)
{
    const struct {
        const char* text;
        bool utf8;
    } rows[] = {
        {"plain", true},
        {"Canci\xC3\xB3n", true},
        {"\xE2\x82\xAC \xF0\x9F\x8E\xB5", true},
        {"Canci\xF3n", false},
        {"\xC0\xAF", false},          // overlong
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"cut \xE2\x82", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(isUtf8(row.text), row.utf8) << row.text;
    // Byte 0x81 has no character in Windows-1252 and comes through as U+0081 instead of being
    // dropped.
    EXPECT_EQ(utf8FromWindows1252("\x93Hi\x94 \x80 \xF1 \x81"), "\xE2\x80\x9CHi\xE2\x80\x9D \xE2\x82\xAC \xC3\xB1 \xC2\x81");
}

TEST(DiscCodes, CatalogueNumbersAndIsrcs)
{
    const struct {
        const char* text;
        const char* catalog;
        const char* isrc;
    } rows[] = {
        {"4006381333931", "4006381333931", ""},
        {"724384260521", "0724384260521", ""},  // a 12-digit UPC
        {"0000000000000", "", ""},              // a drive's "none"
        {"40063813339x1", "", ""},
        {"USRC17607839", "", "USRC17607839"},
        {"us-rc1-76-07839", "", "USRC17607839"},
        {"US1C17607839", "", "US1C17607839"},
        {"1SRC17607839", "", ""},
        {"USRC1760783", "", ""},
        {"USRC1760783X", "", ""},
        {"", "", ""},
    };
    // Each text goes through both functions, so a valid ISRC must also fail as a catalogue number
    // and the other way round. Hyphens are dropped and letters raised before the ISRC's shape is
    // checked: two letters, three letters or digits, seven digits.
    for (const auto& row : rows) {
        EXPECT_EQ(catalogNumber(row.text), row.catalog) << row.text;
        EXPECT_EQ(isrcCode(row.text), row.isrc) << row.text;
    }
}

}  // namespace
}  // namespace tolvane
