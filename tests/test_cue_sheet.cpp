/*
 * Checks the reading of cue sheets and the check of a disc's track table. parseCueSheet gets
 * sheets as text in memory, and readCueSheet gets real files in a temporary directory, where the
 * search for the data file matters too. A refused sheet gives an empty result and puts the reason
 * in a string; an accepted one may carry notes on what was passed over or put right. Reasons and
 * notes are compared word for word, so a change of wording in the reader has to be made here as
 * well. Positions are in frames, 75 to the second.
 */
#include "drive/cue_sheet.h"
#include "drive/track_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include <sys/stat.h>

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// A fresh directory per test for sheets and their data files.
class CueDir : public ::testing::Test {
protected:
    // mkdtemp writes the final name over the X's in place, hence a string that can be modified. If
    // it fails, the ASSERT leaves before m_dir is set and the test body does not run.
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "tolvane-cue-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // The stream is a temporary, closed at the end of its statement, so the text is on disk before
    // the path is returned. A directory within the name, as in sub/disc.cue, must already exist.
    std::string write(const std::string& name, const std::string& text) const
    {
        const fs::path path = m_dir / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    fs::path m_dir;
};

// One sheet and the exact reason for its refusal. The name becomes part of the test's name, so it
// has to be unique in the table and made of letters and digits.
struct Refusal {
    const char* name;
    std::string sheet;
    const char* why;
};

class CueRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(CueRefusal, NamesTheLineAndTheReason)
{
    std::string why;
    EXPECT_FALSE(parseCueSheet(GetParam().sheet, why));
    EXPECT_EQ(why, GetParam().why);
}

const std::string kFile = "FILE \"demo.bin\" BINARY\n";

INSTANTIATE_TEST_SUITE_P(Malformed, CueRefusal, ::testing::Values(
    Refusal{"Empty", "", "the sheet is empty"},
    Refusal{"OnlyBlanks", "\xEF\xBB\xBF \r\n\n", "the sheet is empty"},
    Refusal{"NoFile", "TITLE \"x\"\n", "no FILE in the sheet"},
    Refusal{"NoTrack", kFile, "no TRACK in the sheet"},
    Refusal{"TrackBeforeFile", "TRACK 01 AUDIO\n" + kFile, "line 1: TRACK before any FILE"},
    Refusal{"IndexOutsideTrack", kFile + "INDEX 01 00:00:00\n", "line 2: INDEX outside a TRACK"},
    Refusal{"IndexesOutOfOrder", kFile + "TRACK 01 AUDIO\nINDEX 01 00:02:00\nINDEX 00 00:00:00\n",
            "line 4: INDEX 0 after INDEX 1"},
    Refusal{"IndexSkipsOne", kFile + "TRACK 01 AUDIO\nINDEX 02 00:00:00\n", "line 3: INDEX 2 before INDEX 01"},
    Refusal{"IndexGoesBack", kFile + "TRACK 01 AUDIO\nINDEX 01 00:10:00\nTRACK 02 AUDIO\nINDEX 01 00:05:00\n",
            "line 5: INDEX 00:05:00 is not after the index before it"},
    Refusal{"TwoTracksOneStart", kFile + "TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n",
            "line 5: INDEX 00:00:00 is not after the index before it"},
    Refusal{"HugeIndex", kFile + "TRACK 01 AUDIO\nINDEX 01 477218:33:28\n", "line 3: time 477218:33:28 is out of range"},
    Refusal{"SeventyFiveFrames", kFile + "TRACK 01 AUDIO\nINDEX 01 00:00:75\n", "line 3: time 00:00:75 is out of range"},
    Refusal{"NotATime", kFile + "TRACK 01 AUDIO\nINDEX 01 12345\n", "line 3: a time is mm:ss:ff, not '12345'"},
    Refusal{"TrackNumbersFall", kFile + "TRACK 02 AUDIO\nINDEX 01 00:00:00\nTRACK 01 AUDIO\nINDEX 01 00:10:00\n",
            "line 4: track 1 after track 2"},
    Refusal{"TrackNumberSkips", kFile + "TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 03 AUDIO\nINDEX 01 00:10:00\n",
            "line 4: track 3 after track 1"},
    Refusal{"TrackHundred", kFile + "TRACK 100 AUDIO\n", "line 2: TRACK needs a number from 1 to 99 and a mode"},
    Refusal{"TrackWithoutStart", kFile + "TRACK 01 AUDIO\nINDEX 00 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:10:00\n",
            "line 2: track 1 has no INDEX 01"},
    Refusal{"LastTrackWithoutStart", kFile + "TRACK 01 AUDIO\n", "line 2: track 1 has no INDEX 01"},
    Refusal{"UnknownMode", kFile + "TRACK 01 CDG\n", "line 2: unknown track mode 'CDG'"},
    Refusal{"UnknownFileType", "FILE \"a.ogg\" OGG\n", "line 1: unknown file type 'OGG'"},
    Refusal{"DataTrackInWave", "FILE \"a.wav\" WAVE\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
            "line 3: data track 1 in a WAVE file"},
    Refusal{"UnusedFile", kFile + "FILE \"other.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
            "line 2: FILE after a FILE that no INDEX uses"},
    Refusal{"TrailingFile", kFile + "TRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE \"b.bin\" BINARY\n",
            "line 4: a FILE that no INDEX uses"},
    Refusal{"OpenQuote", "FILE \"demo.bin BINARY\n", "line 1: a quote that does not close"},
    Refusal{"TextAfterQuote", "FILE \"demo\".bin BINARY\n", "line 1: text right after a closing quote"},
    Refusal{"BothQuotes", "FILE it's\"so BINARY\n", "line 1: a text with both kinds of quotes"},
    Refusal{"TrailingBackslash", "FILE \"rips\\\" BINARY\n", "line 1: a text that ends in a backslash"},
    Refusal{"PregapAfterIndex", kFile + "TRACK 01 AUDIO\nINDEX 01 00:00:00\nPREGAP 00:02:00\n",
            "line 4: PREGAP after an INDEX"},
    Refusal{"PostgapBeforeStart", kFile + "TRACK 01 AUDIO\nPOSTGAP 00:02:00\n", "line 3: POSTGAP before INDEX 01"},
    Refusal{"IndexAfterPostgap", kFile + "TRACK 01 AUDIO\nINDEX 01 00:00:00\nPOSTGAP 00:02:00\nINDEX 02 00:04:00\n",
            "line 5: INDEX after POSTGAP"},
    Refusal{"NulByte", kFile + std::string("TRACK 01 AUDIO\0\n", 16), "line 2: a NUL byte"},
    // Not UTF-8, so read as Windows-1252, where 0x89 is U+2030.
    Refusal{"Garbage", "\x89PNG\r\n\x1a\n", "line 1: unknown command '\xE2\x80\xB0PNG'"},
    Refusal{"LinesCountedAcrossMixedEnds", "FILE \"demo.bin\" BINARY\rTRACK 01 AUDIO\r\n\nINDEX 01 00:00:75\r",
            "line 4: time 00:00:75 is out of range"},
    Refusal{"LongName", "FILE \"" + std::string(600, 'a') + "\" BINARY\n", "line 1: text longer than 512 bytes"},
    Refusal{"TooLarge", std::string(kMaxCueSheetBytes + 1, '\n'), "the sheet is larger than 1 MiB"}
), [](const auto& row) { return std::string(row.param.name); });

struct Encoding {
    const char* name;
    std::string sheet;   // the sheet's TITLE line, as a ripper writes it
    std::string title;   // as read, UTF-8
    bool noted;          // the sheet was read as Windows-1252
};

class CueSheetEncoding : public testing::TestWithParam<Encoding> {};

// The TITLE line goes before any TRACK, so it names the disc. The lines added after it are plain
// ASCII and have no say in how the encoding is judged.
TEST_P(CueSheetEncoding, TextsComeOutAsUtf8)
{
    const Encoding& e = GetParam();
    std::string why;
    const auto sheet = parseCueSheet(e.sheet + "\nFILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n", why);
    ASSERT_TRUE(sheet) << why;
    EXPECT_EQ(sheet->title, e.title);
    const bool noted = std::find(sheet->notes.begin(), sheet->notes.end(),
                                 "the sheet is not UTF-8: read as Windows-1252") != sheet->notes.end();
    EXPECT_EQ(noted, e.noted);
}

// The single byte F3 is not valid UTF-8 before an n, so the sheet is read as Windows-1252 and the
// letter comes out as C3 B3. Bytes 93, 94 and 96 tell that code page from Latin-1, where they are
// control codes and not quotes and a dash. A leading byte order mark is dropped without a note.
INSTANTIATE_TEST_SUITE_P(Encodings, CueSheetEncoding, testing::Values(
    Encoding{"Latin1", "TITLE \"Canci\xF3n\"", "Canci\xC3\xB3n", true},
    Encoding{"Windows1252", "TITLE \"\x93Hola\x94 \x96 Se\xF1or\"", "\xE2\x80\x9CHola\xE2\x80\x9D \xE2\x80\x93 Se\xC3\xB1or", true},
    Encoding{"Utf8", "TITLE \"Canci\xC3\xB3n\"", "Canci\xC3\xB3n", false},
    Encoding{"Utf8WithMark", "\xEF\xBB\xBFTITLE \"Canci\xC3\xB3n\"", "Canci\xC3\xB3n", false}
), [](const auto& row) { return std::string(row.param.name); });

// Faulty extras do not refuse the sheet: they are left out and noted. Pre-emphasis belongs to one
// track and comes from PRE in either case; DCP alone does not set it, and track 4, without FLAGS,
// does not inherit it from track 3.
TEST(CueSheet, CatalogueNumberIsrcsAndPreEmphasis)
{
    std::string why;
    const auto sheet = parseCueSheet("CATALOG 4006381333931\n"
                                     "CDTEXTFILE \"disc.cdt\"\n"
                                     "FILE \"a.bin\" BINARY\n"
                                     "  TRACK 01 AUDIO\n    FLAGS DCP PRE\n    ISRC USRC17607839\n    INDEX 01 00:00:00\n"
                                     "  TRACK 02 AUDIO\n    FLAGS DCP\n    ISRC BAD\n    INDEX 01 01:00:00\n"
                                     "  TRACK 03 AUDIO\n    flags pre\n    INDEX 01 02:00:00\n"
                                     "  TRACK 04 AUDIO\n    CATALOG 4006381333931\n    INDEX 01 03:00:00\n",
                                     why);
    ASSERT_TRUE(sheet) << why;
    EXPECT_EQ(sheet->catalog, "4006381333931");
    EXPECT_EQ(sheet->cdTextFile, "disc.cdt");
    ASSERT_EQ(sheet->tracks.size(), 4u);
    EXPECT_EQ(sheet->tracks[0].isrc, "USRC17607839");
    EXPECT_EQ(sheet->tracks[1].isrc, "");
    EXPECT_TRUE(sheet->tracks[0].preEmphasis);
    EXPECT_FALSE(sheet->tracks[1].preEmphasis);
    EXPECT_TRUE(sheet->tracks[2].preEmphasis);
    EXPECT_FALSE(sheet->tracks[3].preEmphasis);
    const std::vector<std::string> notes{"line 10: ISRC 'BAD' is not an ISRC, passed over",
                                         "line 16: CATALOG inside a track, passed over"};
    // Comparing the whole list also proves that nothing else was noted, CDTEXTFILE included, and
    // that notes come in the order of the lines.
    EXPECT_EQ(sheet->notes, notes);

    const auto wrong = parseCueSheet("CATALOG 12345\nFILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n", why);
    ASSERT_TRUE(wrong) << why;
    EXPECT_EQ(wrong->catalog, "");
    EXPECT_EQ(wrong->notes, std::vector<std::string>{"line 1: CATALOG '12345' is not a catalogue number, passed over"});
}

// A first track numbered 5 is accepted, as numbers need only rise by one from there. Single quotes
// let a title hold double ones, and a text without quotes runs to the end of its line.
TEST(CueSheet, ReadsTracksIndexesGapsAndCdText)
{
    std::string why;
    const auto sheet = parseCueSheet(
        "\xEF\xBB\xBFREM GENRE Rock\r\n"
        "PERFORMER \"The Band\"\r\n"
        "TITLE \"Live, at last\"\r\n"
        "FILE \"demo.bin\" BINARY\r\n"
        "  TRACK 05 AUDIO\r\n"
        "    TITLE 'Say \"hi\"'\r\n"
        "    PERFORMER Someone Else\r\n"
        "    PREGAP 00:02:00\r\n"
        "    INDEX 01 00:00:00\r\n"
        "  TRACK 06 AUDIO\r\n"
        "    INDEX 00 01:00:00\r\n"
        "    INDEX 01 01:02:10\r\n"
        "    INDEX 02 01:30:00\r\n"
        "  TRACK 07 MODE1/2048\r\n"
        "    INDEX 01 02:00:00\r\n"
        "    POSTGAP 00:01:00\r\n",
        why);
    ASSERT_TRUE(sheet) << why;
    EXPECT_EQ(sheet->title, "Live, at last");
    EXPECT_EQ(sheet->performer, "The Band");
    ASSERT_EQ(sheet->files.size(), 1u);
    EXPECT_EQ(sheet->files[0].named, "demo.bin");
    EXPECT_EQ(sheet->files[0].type, CueFileType::Binary);
    ASSERT_EQ(sheet->tracks.size(), 3u);

    const CueTrack& five = sheet->tracks[0];
    EXPECT_EQ(five.number, 5);
    EXPECT_EQ(five.title, "Say \"hi\"");
    EXPECT_EQ(five.performer, "Someone Else");
    // PREGAP asks for 2 * 75 = 150 frames that are not in the file, so the start stays at 0 and
    // pregapStart is empty.
    EXPECT_EQ(five.pregap, 150);
    EXPECT_EQ(five.start, 0);
    EXPECT_EQ(five.end, 60 * 75);  // where track 6's pregap starts
    EXPECT_FALSE(five.pregapStart);

    const CueTrack& six = sheet->tracks[1];
    EXPECT_EQ(six.number, 6);
    // INDEX 00 is the other kind of pregap, one stored in the file: it gets a position, 4500, and
    // the separate length stays 0.
    EXPECT_EQ(six.pregapStart, 60 * 75);
    EXPECT_EQ(six.pregap, 0);
    EXPECT_EQ(six.start, 62 * 75 + 10);
    // Track 7 has no INDEX 00, so track 6 runs up to its INDEX 01 at 9000. INDEX 02 within track 6
    // does not shorten it.
    EXPECT_EQ(six.end, 120 * 75);
    EXPECT_TRUE(six.audio);

    const CueTrack& seven = sheet->tracks[2];
    EXPECT_FALSE(seven.audio);
    EXPECT_EQ(seven.sectorSize, 2048);
    EXPECT_EQ(seven.postgap, 75);
    // No later index bounds the last track, and the parser has only the text, so the end stays
    // open.
    EXPECT_FALSE(seven.end);
}

// Track 2 is spread over two files: its pregap closes the first and its music opens the second.
// Times count from the start of their own file, so INDEX 01 may be 00:00:00 after an INDEX 00 of
// 03:10:20.
TEST(CueSheet, OneWavePerTrackWithPregapsAtTheEndOfTheFileBefore)
{
    std::string why;
    const auto sheet = parseCueSheet(
        "FILE \"01 - One.wav\" WAVE\n"
        "  TRACK 01 AUDIO\n"
        "    INDEX 01 00:00:00\n"
        "  TRACK 02 AUDIO\n"
        "    INDEX 00 03:10:20\n"
        "FILE \"02 - Two.wav\" WAVE\n"
        "    INDEX 01 00:00:00\n"
        "FILE \"03 - Three.wav\" WAVE\n"
        "  TRACK 03 AUDIO\n"
        "    INDEX 01 00:00:00\n",
        why);
    ASSERT_TRUE(sheet) << why;
    ASSERT_EQ(sheet->files.size(), 3u);
    ASSERT_EQ(sheet->tracks.size(), 3u);
    EXPECT_EQ(sheet->files[1].named, "02 - Two.wav");
    EXPECT_EQ(sheet->files[1].type, CueFileType::Wave);
    EXPECT_EQ(sheet->tracks[0].file, 0u);
    // Track 1 ends where track 2's pregap begins, at 190 * 75 + 20 = 14270 frames, although track
    // 2 itself starts in another file.
    EXPECT_EQ(sheet->tracks[0].end, (3 * 60 + 10) * 75 + 20);
    EXPECT_EQ(sheet->tracks[1].file, 1u);
    EXPECT_EQ(sheet->tracks[1].start, 0);
    EXPECT_EQ(sheet->tracks[1].pregapStart, (3 * 60 + 10) * 75 + 20);
    EXPECT_EQ(sheet->tracks[1].pregapFile, 0u);
    // The next index lies in another file, so it says nothing about where this track ends.
    EXPECT_FALSE(sheet->tracks[1].end);
    EXPECT_EQ(sheet->tracks[2].file, 2u);
}

// The same command has two meanings by place: TITLE before the first TRACK names the disc, and
// after it the current track, so "Album" must survive "A" and "B".
TEST(CueSheet, OneFlacPerDisc)
{
    std::string why;
    const auto sheet = parseCueSheet(
        "PERFORMER \"Artist\"\nTITLE \"Album\"\nFILE \"Album.flac\" FLAC\n"
        "  TRACK 01 AUDIO\n    TITLE \"A\"\n    INDEX 01 00:00:00\n"
        "  TRACK 02 AUDIO\n    TITLE \"B\"\n    INDEX 01 04:00:00\n",
        why);
    ASSERT_TRUE(sheet) << why;
    ASSERT_EQ(sheet->tracks.size(), 2u);
    EXPECT_EQ(sheet->files[0].type, CueFileType::Flac);
    EXPECT_EQ(sheet->tracks[0].title, "A");
    EXPECT_EQ(sheet->tracks[1].title, "B");
    EXPECT_EQ(sheet->tracks[0].end, 4 * 60 * 75);
    EXPECT_EQ(sheet->tracks[1].file, 0u);
    EXPECT_EQ(sheet->title, "Album");
}

// Sheets that play although they bend the format: each gives the disc's
// title, track 1's performer, the start of the last track and what was said.
struct Bent {
    const char* name;
    std::string sheet;
    std::string title;
    std::string performer;
    std::int64_t lastStart;  // frames
    std::vector<std::string> notes;
};

class CueBent : public ::testing::TestWithParam<Bent> {};

TEST_P(CueBent, PlaysAndSaysWhatWasPutRight)
{
    std::string why;
    const auto sheet = parseCueSheet(GetParam().sheet, why);
    ASSERT_TRUE(sheet) << why;
    EXPECT_EQ(sheet->title, GetParam().title);
    ASSERT_EQ(sheet->tracks.size(), 2u);
    EXPECT_EQ(sheet->tracks[0].performer, GetParam().performer);
    EXPECT_EQ(sheet->tracks[1].start, GetParam().lastStart);
    // Odd line ends must pass without a note, so those rows expect an empty list; only cut texts
    // are mentioned.
    EXPECT_EQ(sheet->notes, GetParam().notes);
}

// "x" and then two-byte characters: byte 512 is the second half of one.
const std::string kLongUtf8 = [] {
    // The text has 1 + 300 * 2 = 601 bytes. The first 512 would end in half a character, so the
    // cut falls at 511: the x and 255 whole characters.
    std::string text = "x";
    for (int i = 0; i < 300; ++i)
        text += "\xC3\xA9";
    return text;
}();

// Titles and performers are cut at 512 bytes where a FILE name of that length is refused. Two cuts
// share one note, which gives the first and the count. Stray CR or LF characters only make blank
// lines, and a last line without an end is still read: 00:00:01 gives frame 1.
INSTANTIATE_TEST_SUITE_P(Bent, CueBent, ::testing::Values(
    Bent{"CrOnlyLineEnds", "TITLE \"Old Mac\"\rFILE \"demo.bin\" BINARY\rTRACK 01 AUDIO\rPERFORMER \"P\"\r"
                           "INDEX 01 00:00:00\rTRACK 02 AUDIO\rINDEX 01 00:10:00\r",
         "Old Mac", "P", 750, {}},
    Bent{"MixedLineEnds", "TITLE \"Mixed\"\r\nFILE \"demo.bin\" BINARY\rTRACK 01 AUDIO\nPERFORMER P\r\r\n"
                          "INDEX 01 00:00:00\n\rTRACK 02 AUDIO\r\nINDEX 01 00:00:01",
         "Mixed", "P", 1, {}},
    Bent{"LongTitleCut", "TITLE \"" + std::string(600, 'a') + "\"\n" + kFile +
                             "TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:02\n",
         std::string(512, 'a'), "", 2, {"line 1: TITLE longer than 512 bytes, cut"}},
    Bent{"LongTextsCutOnACharacter", kFile + "TRACK 01 AUDIO\nPERFORMER \"" + kLongUtf8 + "\"\nINDEX 01 00:00:00\n"
                                     "TRACK 02 AUDIO\nTITLE " + kLongUtf8 + "\nINDEX 01 00:00:03\n",
         "", kLongUtf8.substr(0, 511), 3, {"line 3: PERFORMER longer than 512 bytes, cut (2 texts cut)"}}
), [](const auto& row) { return std::string(row.param.name); });

const char* kDemoSheet = "FILE \"demo.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";

// disc.bin shares the sheet's name and would do as a fallback, so this shows that the named file
// goes first. A file found as named needs no description.
TEST_F(CueDir, UsesTheFileTheSheetNames)
{
    write("demo.bin", "x");
    write("disc.bin", "another disc");
    const std::string path = write("disc.cue", kDemoSheet);
    std::string why;
    const auto sheet = readCueSheet(path, why);
    ASSERT_TRUE(sheet) << why;
    EXPECT_EQ(sheet->files[0].path, (m_dir / "demo.bin").string());
    EXPECT_EQ(sheet->files[0].match, CueFileMatch::AsNamed);
    EXPECT_EQ(describeCueFile(sheet->files[0]), "");
}

// The folders of the Windows path are dropped and only demo.bin is looked for beside the sheet,
// while the description repeats the name as the sheet gave it.
TEST_F(CueDir, FindsTheNamedFileInAnotherCaseThenUnderTheSheetsName)
{
    struct Case {
        const char* present;
        CueFileMatch match;
        const char* said;
    };
    const Case cases[] = {
        {"DEMO.BIN", CueFileMatch::OtherCase, "using DEMO.BIN for C:\\rips\\demo.bin"},
        {"disc.bin", CueFileMatch::SheetName, "using disc.bin for C:\\rips\\demo.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.present);
        // Each row needs a directory with one candidate. Left over from the first row, DEMO.BIN
        // would match before disc.bin in the second.
        fs::remove_all(m_dir);
        fs::create_directory(m_dir);
        write(c.present, "x");
        const std::string path = write("disc.cue", "FILE \"C:\\rips\\demo.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
        std::string why;
        const auto sheet = readCueSheet(path, why);
        ASSERT_TRUE(sheet) << why;
        EXPECT_EQ(sheet->files[0].path, (m_dir / c.present).string());
        EXPECT_EQ(sheet->files[0].match, c.match);
        EXPECT_EQ(describeCueFile(sheet->files[0]), c.said);
    }
}

// Opening a FIFO that has no writer blocks a plain read, so a reader that does not look at the
// file type first would hang this test instead of failing it.
TEST_F(CueDir, RefusesSheetsAndDataFilesThatAreNotRegularFiles)
{
    const std::string fifo = (m_dir / "pipe.cue").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(m_dir / "folder.cue");
    std::string why;
    EXPECT_FALSE(readCueSheet(fifo, why));
    EXPECT_EQ(why, "not a regular file");
    EXPECT_FALSE(readCueSheet((m_dir / "folder.cue").string(), why));
    EXPECT_EQ(why, "a directory, not a cue sheet");
    EXPECT_FALSE(readCueSheet((m_dir / "missing.cue").string(), why));
    EXPECT_EQ(why, "No such file or directory");
    // The sheet is blanks only, so getting the size as the reason shows that the limit is applied
    // before the sheet is judged empty.
    EXPECT_FALSE(readCueSheet(write("big.cue", std::string(kMaxCueSheetBytes + 1, ' ')), why));
    EXPECT_EQ(why, "the sheet is larger than 1 MiB");
    EXPECT_FALSE(readCueSheet(write("empty.cue", ""), why));
    EXPECT_EQ(why, "the sheet is empty");

    // The data file a sheet names: a FIFO would block the reader for ever.
    const std::string dataFifo = (m_dir / "demo.bin").string();
    ASSERT_EQ(::mkfifo(dataFifo.c_str(), 0600), 0);
    EXPECT_FALSE(readCueSheet(write("fifo.cue", kDemoSheet), why));
    EXPECT_EQ(why, "'demo.bin' is not a regular file");
    // FIFO, directory and missing file take turns under the same name, so each must be gone before
    // the next step. The last call finds neither demo.bin nor a none.bin to fall back on.
    fs::remove(dataFifo);
    fs::create_directory(dataFifo);
    EXPECT_FALSE(readCueSheet(write("dir.cue", kDemoSheet), why));
    EXPECT_EQ(why, "'demo.bin' is not a regular file");
    fs::remove(dataFifo);
    EXPECT_FALSE(readCueSheet(write("none.cue", kDemoSheet), why));
    EXPECT_EQ(why, "no file 'demo.bin' beside the sheet");
}

TEST_F(CueDir, NeverLeavesTheSheetsDirectory)
{
    fs::create_directory(m_dir / "sub");
    write("demo.bin", "beside");
    const std::string path = write("sub/disc.cue", "FILE \"../demo.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    std::string why;
    EXPECT_FALSE(readCueSheet(path, why));
    EXPECT_EQ(why, "no file 'demo.bin' beside the sheet");
}

// Each entry gives a track's number, start and length, then a flag. Without dataEnd there is no
// data length to hold the tracks to, and an empty why means that the table is accepted.
struct TableCase {
    const char* name;
    std::vector<TrackTableEntry> tracks;
    std::optional<std::int64_t> dataEnd;
    std::optional<std::string> why;
};

class TrackTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(TrackTable, RefusesWhatDoesNotHold)
{
    EXPECT_EQ(checkTrackTable(GetParam().tracks, GetParam().dataEnd), GetParam().why);
}

// Adding this to a start of 150 would overflow, which is undefined for signed numbers, so the
// check has to reach its answer without forming that sum.
constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max();

// The first row sits on the limits: 150 + 1000 is exactly where track 2 starts, the gap after
// track 2 is allowed, and 13000 + 100 equals the data's end. In Overlap, 150 + 100 = 250 lies
// beyond the next start of 200. The hundred entries share number 1, so the count has to be checked
// before the numbering. A negative start gets the same reason as one past the data.
INSTANTIATE_TEST_SUITE_P(Tables, TrackTable, ::testing::Values(
    TableCase{"Holds", {{1, 150, 1000, true}, {2, 1150, 500, true}, {3, 13000, 100, false}}, 13100, std::nullopt},
    TableCase{"StartsAtFive", {{5, 150, 1000, true}, {6, 1150, 500, true}}, std::nullopt, std::nullopt},
    TableCase{"Empty", {}, std::nullopt, "the disc has no tracks"},
    TableCase{"HundredTracks", std::vector<TrackTableEntry>(100, {1, 0, 1, true}), std::nullopt,
              "the disc has 100 tracks, more than 99"},
    TableCase{"NumberZero", {{0, 150, 10, true}}, std::nullopt, "track number 0 is not between 1 and 99"},
    TableCase{"NumberSkips", {{1, 150, 10, true}, {3, 160, 10, true}}, std::nullopt, "track 3 follows track 1"},
    TableCase{"NumbersFall", {{2, 150, 10, true}, {1, 160, 10, true}}, std::nullopt, "track 1 follows track 2"},
    TableCase{"OutOfOrder", {{1, 1500, 10, true}, {2, 150, 10, true}}, std::nullopt, "track 2 starts inside track 1"},
    TableCase{"Overlap", {{1, 150, 100, true}, {2, 200, 10, true}}, std::nullopt, "track 2 starts inside track 1"},
    TableCase{"NoLength", {{1, 150, 0, true}}, std::nullopt, "track 1 has no length"},
    TableCase{"NegativeStart", {{1, -5, 10, true}}, 1000, "track 1 starts past the end of the data"},
    TableCase{"LongerThanADisc", {{1, 150, kMaxDiscFrames, true}}, std::nullopt, "track 1 ends past 100 minutes"},
    TableCase{"PastTheData", {{1, 150, 1000, true}}, 1000, "track 1 ends past the end of the data"},
    TableCase{"StartPastTheData", {{1, 2000, 10, true}}, 1000, "track 1 starts past the end of the data"},
    TableCase{"LengthOverflows", {{1, 150, kHuge, true}}, std::nullopt, "track 1 ends past 100 minutes"},
    TableCase{"StartOverflows", {{1, kHuge, 1, true}}, 1000, "track 1 starts past the end of the data"},
    TableCase{"DataTooLong", {{1, 150, 10, true}}, kMaxDiscFrames + 1, "the data is longer than 100 minutes"}
), [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tolvane
