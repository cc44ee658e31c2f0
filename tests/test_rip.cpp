/*
 * Checks the ripping code from the table of contents to the finished files: AccurateRip ids,
 * checksums and verdicts, drive offsets, repeated reading, track lists and names, FLAC files, cue
 * sheets and progress text. No drive is needed, since ShiftedSource and PatternSource take its
 * place and compute each byte from its position on the disc, which lets a test work out the
 * expected data again. Two tests follow the whole path from a disc through ripDisc to files in a
 * temporary folder, and one goes on to verifyRip. Positions are absolute frames, with the earliest
 * possible track start at 150.
 */
#include "rip/accuraterip.h"
#include "rip/disc_codes.h"
#include "rip/drive_offsets.h"
#include "rip/flac_writer.h"
#include "rip/rip.h"
#include "rip/secure_reader.h"

#include <FLAC/metadata.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

using namespace tolvane;

namespace {

// A disc from absolute track starts (frames) and kinds, and its lead-out.
Disc discOf(const std::vector<std::pair<Frame, bool>>& starts, Frame leadOut)
{
    std::vector<TocEntry> toc;
    // Tracks are numbered from 1 in the order given, data tracks included, so a mixed-mode disc
    // has its first audio track as number 2.
    int n = 1;
    for (const auto& [start, audio] : starts)
        toc.push_back({n++, start, audio});
    return discFromToc(toc, leadOut, 0);
}

// The test tracks of tests/accuraterip_reference.py: one 32-bit word per
// sample from a fixed recurrence.
std::vector<std::uint8_t> tableTrack(int samples, std::uint32_t seed)
{
    std::vector<std::uint8_t> out;
    std::uint32_t x = seed;
    for (int i = 0; i < samples; ++i) {
        // Unsigned arithmetic wraps at 32 bits, which is part of the recurrence. The first word
        // written is already one step past the seed, and each word goes out low byte first.
        x = x * 1103515245u + 12345u;
        for (int b = 0; b < 4; ++b)
            out.push_back(static_cast<std::uint8_t>(x >> (8 * b)));
    }
    return out;
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int b = 0; b < 4; ++b)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
}

// Builds the bytes that readAccurateRipFile takes. Each block has a 13-byte header, one count byte
// and three little-endian ids, then 9 bytes per track: confidence, checksum and a word left at
// zero. Two blocks of three tracks come to 2 * (13 + 27) = 80 bytes.
std::vector<std::uint8_t> dbar(const AccurateRipId& id, const std::vector<AccurateRipSubmission>& blocks)
{
    std::vector<std::uint8_t> out;
    for (const auto& block : blocks) {
        out.push_back(static_cast<std::uint8_t>(block.size()));
        put32(out, id.id1);
        put32(out, id.id2);
        put32(out, id.cddbId);
        for (const auto& e : block) {
            out.push_back(static_cast<std::uint8_t>(e.confidence));
            put32(out, e.checksum);
            put32(out, 0);
        }
    }
    return out;
}

}  // namespace

// Published ids: an enhanced CD (10 audio tracks, then a data session) and a
// mixed-mode CD (a data track, then 28 audio tracks) as EAC and dBpoweramp
// name them, and the first disc's table without its data session.
TEST(AccurateRipIds, KnownDiscs)
{
    // The first id sums the audio starts and the lead-out, each less 150. These ten starts give
    // 1125574. With the lead-out 333801 that makes 1459225, or 00164419; with 270335 it makes
    // 1395759, or 00154c2f. The start of the data session stays out of the sum.
    const std::vector<Frame> liquid = {150, 12767, 40487, 63225, 93410, 118115, 151865, 184340, 215260, 247455};
    const std::vector<Frame> kombat = {66728, 76502, 85963, 93760, 104048, 116066, 124743, 134206, 142916, 151852,
                                       160720, 169425, 178731, 188459, 196711, 206354, 214845, 223686, 225746,
                                       226384, 232668, 239447, 239931, 244989, 254264, 260066, 261222, 261674};
    struct Case {
        const char* name;
        std::vector<std::pair<Frame, bool>> starts;
        Frame leadOut;
        const char* text;
        const char* path;
    };
    std::vector<std::pair<Frame, bool>> enhanced, plain, mixed = {{150, false}};
    for (Frame s : liquid) {
        enhanced.push_back({s, true});
        plain.push_back({s, true});
    }
    enhanced.push_back({281735, false});
    for (Frame s : kombat)
        mixed.push_back({s, true});
    // The text begins with the number of audio tracks, while the last byte of the third id counts
    // data tracks too: 0b is 11 for the enhanced disc, 0a is 10 for the plain one. The folders are
    // the last three digits of the first id, backwards: 00164419 gives 9/1/4.
    const Case cases[] = {
        {"enhanced", enhanced, 333801, "010-00164419-00b9f6e2-9e11600b", "9/1/4/dBAR-010-00164419-00b9f6e2-9e11600b.bin"},
        {"plain", plain, 270335, "010-00154c2f-00af4fd4-890e120a", "f/2/c/dBAR-010-00154c2f-00af4fd4-890e120a.bin"},
        {"mixed", mixed, 261976, "028-00517a54-05a845d2-af0da31d", "4/5/a/dBAR-028-00517a54-05a845d2-af0da31d.bin"},
    };
    for (const Case& c : cases) {
        const Disc disc = discOf(c.starts, c.leadOut);
        const auto id = accurateRipIdFor(disc);
        ASSERT_TRUE(id) << c.name;
        EXPECT_EQ(id->text(), c.text) << c.name;
        EXPECT_EQ(id->path(), c.path) << c.name;
    }
    // Without an audio track there is no id.
    EXPECT_FALSE(accurateRipIdFor(discOf({{150, false}}, 1000)));
    EXPECT_FALSE(accurateRipIdFor(Disc{}));
}

// Values from tests/accuraterip_reference.py, which sums the products in
// Python's unbounded integers.
TEST(AccurateRipChecksums, AgainstTheReference)
{
    struct Case {
        int samples;
        std::uint32_t seed;
        // Whether the track is the first or the last of the disc, where part of the samples stays
        // out of the sums. The two parts are separate: modulo 2^32, 4d3d1bd4 + c6335750 - 42a1f120
        // gives d0ce8204, the v1 of the row with both flags.
        bool first, last;
        std::uint32_t v1, v2;
    };
    // v1 adds each word times its position, counted from 1, modulo 2^32; v2 also adds the upper
    // halves of the 64-bit products. In the first row the words are 1103527590, 2524885223 and
    // 662824084. Only the second product, 5049770446, passes 32 bits, with 1 in its upper half, so
    // v2 is v1 plus 1.
    const Case cases[] = {
        {3, 1u, false, false, 0xe5498e30u, 0xe5498e31u},
        {7056, 7u, false, false, 0x42a1f120u, 0x435dd412u},
        {7056, 7u, true, false, 0x4d3d1bd4u, 0x4dd7898cu},
        {7056, 7u, false, true, 0xc6335750u, 0xc6745876u},
        {7056, 7u, true, true, 0xd0ce8204u, 0xd0ee0df0u},
        {6468, 99u, true, true, 0x97898cdcu, 0x9797fdbau},
    };
    for (const Case& c : cases) {
        const auto pcm = tableTrack(c.samples, c.seed);
        TrackChecksum whole(c.samples, c.first, c.last);
        whole.add(pcm);
        EXPECT_EQ(whole.result().v1, c.v1) << c.samples << " " << c.first << c.last;
        EXPECT_EQ(whole.result().v2, c.v2) << c.samples << " " << c.first << c.last;
        // Fed in uneven pieces of whole samples, the sums are the same.
        TrackChecksum pieces(c.samples, c.first, c.last);
        for (std::size_t at = 0; at < pcm.size();) {
            // The size of a piece follows from its position: 4 bytes at 0, 20 at 4, 100 at 24, up
            // to 3908. The factor 4 keeps samples whole, and the minimum ends the last piece with
            // the data.
            const std::size_t n = std::min<std::size_t>(4 * (1 + at % 977), pcm.size() - at);
            pieces.add(std::span(pcm).subspan(at, n));
            at += n;
        }
        EXPECT_EQ(pieces.result().v1, c.v1);
        EXPECT_EQ(pieces.result().v2, c.v2);
    }
}

// A file is accepted whole or not at all. A cut in the second block gives no result although the
// first block is complete, and so does a header whose ids or track count differ from the id asked
// for.
TEST(AccurateRipFile, Reading)
{
    AccurateRipId id{3, 0x11, 0x22, 0x03000a03};
    const std::vector<AccurateRipSubmission> two = {{{5, 0xa}, {6, 0xb}, {7, 0xc}}, {{1, 0xd}, {0, 0}, {2, 0xe}}};
    const auto good = dbar(id, two);
    const auto read = readAccurateRipFile(good, id);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 2u);
    // The first index is the block, the second the track: [0][2] is the third track of the first
    // block.
    EXPECT_EQ((*read)[0][2].confidence, 7);
    EXPECT_EQ((*read)[0][2].checksum, 0xcu);
    EXPECT_EQ((*read)[1][0].checksum, 0xdu);

    auto cut = good;
    cut.resize(good.size() - 1);
    auto headerOnly = good;
    headerOnly.resize(13 + 3 * 9 + 5);  // into the second block's header
    AccurateRipId other = id;
    other.id2 = 0x23;
    AccurateRipId fewer = id;
    fewer.audioTracks = 2;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        AccurateRipId id;
    };
    // The last row has 14 bytes, enough for a header, so it is refused for its content and not for
    // its length; '<' would stand for 60 tracks.
    const Case bad[] = {
        {"empty", {}, id},
        {"cut in an entry", cut, id},
        {"cut in a header", headerOnly, id},
        {"another disc", good, other},
        {"another track count", good, fewer},
        {"not a dBAR file", {'<', 'h', 't', 'm', 'l', '>', 0, 0, 0, 0, 0, 0, 0, 0}, id},
    };
    for (const Case& c : bad)
        EXPECT_FALSE(readAccurateRipFile(c.bytes, c.id)) << c.name;
}

// Looks up one track's two checksums in a table of three pressings with two tracks each, where an
// entry is a confidence and a checksum.
TEST(AccurateRipVerdict, EachAnswer)
{
    const std::vector<AccurateRipSubmission> blocks = {{{4, 0x100}, {0, 0}}, {{9, 0x200}, {3, 0x300}},
                                                       {{2, 0x200}, {5, 0x301}}};
    struct Case {
        const char* name;
        std::vector<AccurateRipSubmission> blocks;
        std::size_t track;
        TrackChecksums sums;
        const char* text;
        bool v2;
    };
    // A match by v1 or by v2 is enough. In the third row 0x200 stands in two blocks, with
    // confidences 9 and 2; the answer is the higher one, not the sum. An entry of confidence 0
    // counts as no entry, even if its checksum is equal.
    const Case cases[] = {
        {"v1 matches one pressing", blocks, 0, {0x100, 0x999}, "accurate (confidence 4)", false},
        {"v2 matches", blocks, 1, {0x998, 0x301}, "accurate (confidence 5)", true},
        {"the best of two matching pressings", blocks, 0, {0x200, 0x999}, "accurate (confidence 9)", false},
        {"no pressing matches", blocks, 1, {0x1, 0x2}, "not accurate", false},
        {"no blocks", {}, 0, {0x100, 0x100}, "not in the database", false},
        {"only entries of confidence 0", {{{0, 0x100}}}, 0, {0x100, 0x100}, "not in the database", false},
        {"a track past the blocks", blocks, 5, {0x100, 0x100}, "not in the database", false},
    };
    for (const Case& c : cases) {
        const TrackVerdict v = verifyTrack(c.blocks, c.track, c.sums);
        EXPECT_EQ(verdictText(v), c.text) << c.name;
        // The v2 flag tells which checksum matched, so it is compared only for an accurate track.
        if (v.kind == TrackVerdict::Kind::Accurate) {
            EXPECT_EQ(v.v2, c.v2) << c.name;
        }
    }
}

// Looks offsets up in a list of 69-byte records: a signed 16-bit offset, a 32-byte name filled up
// with zeros, and 35 further bytes. The name is vendor, dash and model; with an empty vendor it
// starts at the dash.
TEST(DriveOffsets, FoundByVendorAndModel)
{
    auto record = [](std::vector<std::uint8_t>& list, const std::string& name, std::int16_t offset) {
        // Low byte first: -472 is fe28 in 16 bits, so it is stored as 28, fe and must be read back
        // as a signed number.
        list.push_back(static_cast<std::uint8_t>(offset & 0xff));
        list.push_back(static_cast<std::uint8_t>((offset >> 8) & 0xff));
        std::string padded = name;
        padded.resize(32, '\0');
        list.insert(list.end(), padded.begin(), padded.end());
        list.insert(list.end(), 35, std::uint8_t{7});
    };
    std::vector<std::uint8_t> list;
    record(list, "PLEXTOR - DVDR   PX-716A", 30);
    record(list, "HL-DT-ST - DVDRAM GH24NSD1", 6);
    record(list, "- CD-ROM X", -472);
    record(list, "BROKEN - DRIVE", 9000);
    record(list, "TOLVANE - EMULATED CD-ROM", 48);
    struct Case {
        DriveIdentity drive;
        std::optional<int> offset;
    };
    // A name has to match to its end: GH24NSD does not find the record of GH24NSD1.
    const Case cases[] = {
        {{"PLEXTOR", "DVDR   PX-716A"}, 30},
        {{"plextor", "dvdr px-716a"}, 30},  // letter case and runs of blanks do not count
        {{"HL-DT-ST", "DVDRAM GH24NSD1"}, 6},
        {{"", "CD-ROM X"}, -472},
        {{"TOLVANE", "EMULATED CD-ROM"}, 48},
        {{"HL-DT-ST", "DVDRAM GH24NSD"}, std::nullopt},
        {{"BROKEN", "DRIVE"}, std::nullopt},  // beyond what a checksum could cover
        {{"", ""}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(findDriveOffset(list, c.drive), c.offset) << c.drive.vendor << " / " << c.drive.model;
    // A record cut short at the end is not read.
    std::vector<std::uint8_t> cut(list.end() - 69, list.end() - 1);
    // The 68 bytes still hold the drive's offset and full name, but a record counts only at its
    // full 69 bytes.
    EXPECT_EQ(findDriveOffset(cut, {"TOLVANE", "EMULATED CD-ROM"}), std::nullopt);
}

namespace {

// A drive that delivers the disc `offset` samples early, each byte from its
// absolute position, and counts every read of every sector.
class ShiftedSource final : public SectorSource {
public:
    ShiftedSource(int offset, Frame leadOut) : m_offset(offset), m_leadOut(leadOut) {}
    // The true byte at an absolute position. From one sector to the next the value moves by 7 *
    // 2352 + 1, which is 81 modulo 256, so one sector delivered in place of another shows unless
    // they lie a multiple of 256 sectors apart.
    static std::uint8_t truth(std::int64_t byte) { return static_cast<std::uint8_t>((byte * 7 + byte / 2352) & 0xff); }

    bool open(Medium&, DriveFailure&) override { return true; }
    void close() noexcept override {}
    // One failing sector fails its whole request, but the buffer is filled all the same. The
    // caller has to go by the result, not by what the buffer holds.
    bool read(Frame first, int count, std::uint8_t* out) override
    {
        ++requests;
        bool ok = true;
        for (int s = 0; s < count; ++s) {
            const Frame sector = first + s;
            EXPECT_GE(sector, kFirstTrackStart) << "asked for a sector before LBA 0";
            EXPECT_LT(sector, m_leadOut) << "asked for the lead-out";
            const int n = ++reads[sector];
            order.push_back(sector);
            if (failing.count(sector))
                ok = false;
            for (int b = 0; b < kBytesPerSector; ++b) {
                // The offset counts samples of 4 bytes. With 48, drive position P carries the true
                // byte of P - 192, so the byte that belongs at T is found at T + 192.
                const std::int64_t at = static_cast<std::int64_t>(sector) * kBytesPerSector + b - 4 * m_offset;
                std::uint8_t v = truth(at);
                // The read count n is part of the mask, so a noisy sector differs between the few
                // reads made here and no two agree. A flaky one is wrong only while n is 1.
                if ((flaky.count(sector) && n == 1) || noisy.count(sector))
                    v = static_cast<std::uint8_t>(v ^ (n & 0xff) ^ 0x5a);
                out[static_cast<std::size_t>(s) * kBytesPerSector + static_cast<std::size_t>(b)] = v;
            }
        }
        return ok;
    }

    std::map<Frame, int> reads;
    std::vector<Frame> order;  // every sector read, in turn
    std::set<Frame> failing, flaky, noisy;  // never read; wrong the first time; different every time
    int requests = 0;

private:
    int m_offset;
    Frame m_leadOut;
};

}  // namespace

// Gives the same offset to the drive and to the reader, which must cancel out, and compares each
// byte with the one that belongs at the position asked for. The offsets range from none to five
// sectors either way: 2940 = 5 * 588 samples.
TEST(SecureReader, CorrectsTheReadOffset)
{
    constexpr Frame kLeadOut = 2000;
    for (const int offset : {0, 48, -48, 588, 700, -1000, 2940, -2940}) {
        ShiftedSource drive(offset, kLeadOut);
        SecureReader reader(drive, kLeadOut, {offset, 10, 26});
        // Reads around the start, the middle and the end of the disc.
        for (const auto& [first, count] : std::vector<std::pair<Frame, int>>{{150, 40}, {900, 77}, {kLeadOut - 30, 30}}) {
            std::vector<std::uint8_t> out(static_cast<std::size_t>(count) * kBytesPerSector);
            EXPECT_TRUE(reader.read(first, count, out.data())) << offset;
            for (std::size_t b = 0; b < out.size(); ++b) {
                const std::int64_t at = static_cast<std::int64_t>(first) * kBytesPerSector + static_cast<std::int64_t>(b);
                const std::int64_t drivePos = at + 4 * offset;
                // What lies before LBA 0 or past the lead-out on the drive is silence.
                const bool reachable = drivePos >= kFirstTrackStart * kBytesPerSector && drivePos < kLeadOut * kBytesPerSector;
                // With offset 2940 the read that ends at the lead-out needs 11760 bytes from
                // beyond it, so its last five sectors are zeros. With -2940 the same holds for the
                // first five sectors of the read from 150.
                const std::uint8_t want = reachable ? ShiftedSource::truth(at) : 0;
                if (out[b] != want) {
                    ADD_FAILURE() << "offset " << offset << ": byte " << b << " of a read from " << first;
                    break;
                }
            }
        }
        // Even when shifted, the three ranges do not overlap on the drive, so a count of 2 means
        // that each sector used was read just often enough to compare two reads. The silent parts
        // do not count as unreadable.
        for (const auto& [sector, n] : drive.reads)
            EXPECT_EQ(n, 2) << "offset " << offset << ": sector " << sector;
        EXPECT_TRUE(reader.stats().unreadable.empty());
    }
}

// Reads sectors 250 to 349 with three kinds of damage among them. The call returns false because
// two sectors stay unreadable. The flaky one is rescued: its first read is wrong, and its second
// and third agree.
TEST(SecureReader, RereadsUntilTwoReadsAgree)
{
    constexpr Frame kLeadOut = 1000;
    ShiftedSource drive(0, kLeadOut);
    drive.flaky = {280};
    drive.failing = {310};
    drive.noisy = {340};
    // The 6 is the read limit that the noisy sector runs into below.
    SecureReader reader(drive, kLeadOut, {0, 6, 26});
    std::vector<std::uint8_t> out(100 * kBytesPerSector);
    EXPECT_FALSE(reader.read(250, 100, out.data()));

    // The sector read wrong once is read again and comes out right.
    const std::size_t flaky = static_cast<std::size_t>(280 - 250) * kBytesPerSector;
    EXPECT_EQ(out[flaky + 11], ShiftedSource::truth(280LL * kBytesPerSector + 11));
    EXPECT_EQ(drive.reads[280], 3);
    // One that never reads, and one that never reads the same, give up at the limit.
    EXPECT_EQ(reader.stats().unreadable, (std::vector<Frame>{310, 340}));
    EXPECT_EQ(drive.reads[340], 6);
    EXPECT_EQ(drive.reads[310], 2 + 2 + 4);  // in its two failed requests, alone after each, then re-read
    // The source did put data into the buffer of the failed reads, but the reader must hand back
    // zeros for a sector it could not read.
    const std::size_t failed = static_cast<std::size_t>(310 - 250) * kBytesPerSector;
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(failed),
                            out.begin() + static_cast<std::ptrdiff_t>(failed + kBytesPerSector),
                            [](std::uint8_t b) { return b == 0; }));
    // Sectors 280, 310 and 340, each counted once however often it was read again.
    EXPECT_EQ(reader.stats().rereadSectors, 3);
    // Everything else: twice, in whole requests.
    EXPECT_EQ(drive.reads[299], 2);
    EXPECT_EQ(drive.reads[349], 2);
}

// A drive can answer a repeated read from its cache, and then the second read proves nothing. So a
// sector may come up again only 1024 or more places later in the order of reads, which is about
// 2.4 MB of other data.
TEST(SecureReader, ReadsASectorAgainOnlyAfterTheCacheHoldsOthers)
{
    constexpr Frame kLeadOut = 5000;
    ShiftedSource drive(0, kLeadOut);
    SecureReader reader(drive, kLeadOut, {0, 10, 26});
    std::vector<std::uint8_t> out(2048 * kBytesPerSector);
    ASSERT_TRUE(reader.read(1000, 2048, out.data()));
    std::map<Frame, std::size_t> firstRead;
    for (std::size_t i = 0; i < drive.order.size(); ++i) {
        // emplace leaves an existing entry as it is, so at->second remains the place of the
        // sector's first read.
        const auto [at, isFirst] = firstRead.emplace(drive.order[i], i);
        if (!isFirst) {
            EXPECT_GE(i - at->second, 1024u) << "sector " << drive.order[i] << " read again too soon";
        }
    }
    EXPECT_EQ(firstRead.size(), 2048u);
    // With 2048 different sectors seen, 4096 reads leave none spent on pushing data out of the
    // cache: the sectors of the range itself do that.
    EXPECT_EQ(drive.order.size(), 2u * 2048);
}

// A list is accepted or refused as a whole, and a refusal must give a reason in why. Ranges
// include both ends. Track 0 is allowed, 100 is not, and neither are blanks, a trailing comma or a
// range that runs backwards.
TEST(TrackList, Parsing)
{
    struct Case {
        const char* text;
        std::optional<std::set<int>> tracks;
    };
    const Case cases[] = {
        {"1", std::set<int>{1}},
        {"0,2", std::set<int>{0, 2}},
        {"1,3,5-7", std::set<int>{1, 3, 5, 6, 7}},
        {"4-4", std::set<int>{4}},
        {"", std::nullopt},
        {"1,", std::nullopt},
        {"3-1", std::nullopt},
        {"100", std::nullopt},
        {"-2", std::nullopt},
        {"1 ,2", std::nullopt},
        {"a", std::nullopt},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(parseTrackList(c.text, why), c.tracks) << "\"" << c.text << "\"";
        if (!c.tracks) {
            EXPECT_FALSE(why.empty());
        }
    }
}

// A name is the two-digit number, then a dash and the title if any of the title is left. A slash
// would separate folders and becomes a dash, a line break becomes a blank, and leading dots are
// dropped. The title part is limited to 200 bytes.
TEST(TrackFileNames, FromTitles)
{
    const std::pair<std::pair<int, std::string>, std::string> cases[] = {
        {{1, "Intro"}, "01 - Intro.flac"},
        {{12, ""}, "12.flac"},
        {{0, ""}, "00.flac"},
        {{3, "AC/DC"}, "03 - AC-DC.flac"},
        {{4, "line\nbreak"}, "04 - line break.flac"},
        {{5, "   "}, "05.flac"},
        {{6, "..hidden"}, "06 - hidden.flac"},
        {{7, std::string(300, 'x')}, "07 - " + std::string(200, 'x') + ".flac"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(trackFileName(in.first, in.second), out);
    // A long title is cut between characters, not inside one.
    std::string accents;
    for (int i = 0; i < 150; ++i)
        accents += "\xc3\xa9";
    const std::string cut = trackFileName(1, accents);
    // 150 characters of two bytes make 300. The cut keeps 200 bytes, or 100 characters, between
    // the 5 bytes of "01 - " and the 5 of ".flac".
    EXPECT_EQ(cut.size(), 5 + 200 + 5);
}

// Gives each test a folder under the system's temporary folder, named after the random seed and
// the test so that tests do not share files, and removes it with its contents afterwards.
class FlacWriterTest : public ::testing::Test {
protected:
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("test_rip_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

// Writes one sector of sound, 588 samples, and reads the file back through libFLAC. A tag with an
// empty value, here ALBUM, must not reach the file.
TEST_F(FlacWriterTest, TagsAndCover)
{
    // Only the eight signature bytes are those of a PNG. The writer is not told the type, so
    // image/png has to come from these bytes, while the size of 8 by 6 is taken from the
    // arguments.
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 0};
    const std::string path = (dir / "01.flac").string();
    {
        FlacWriter writer(path, 588, {{{"TITLE", "Uno"}, {"ISRC", "USABC0000001"}, {"ALBUM", ""}}, png, 8, 6});
        ASSERT_TRUE(writer.ok()) << writer.error();
        EXPECT_FALSE(std::filesystem::exists(path)) << "the file shows under its name before it is whole";
        const auto pcm = tableTrack(588, 3);
        EXPECT_TRUE(writer.write(pcm));
        EXPECT_TRUE(writer.finish()) << writer.error();
    }
    FLAC__StreamMetadata* tags = nullptr;
    ASSERT_TRUE(FLAC__metadata_get_tags(path.c_str(), &tags));
    std::vector<std::string> comments;
    for (FLAC__uint32 i = 0; i < tags->data.vorbis_comment.num_comments; ++i)
        comments.emplace_back(reinterpret_cast<const char*>(tags->data.vorbis_comment.comments[i].entry));
    // libFLAC allocates the tags and the picture for the caller, who has to delete them. The
    // stream info further down goes into a local struct and needs no such call.
    FLAC__metadata_object_delete(tags);
    EXPECT_EQ(comments, (std::vector<std::string>{"TITLE=Uno", "ISRC=USABC0000001"}));
    FLAC__StreamMetadata* picture = nullptr;
    // The null pointers accept any MIME type and description, and unsigned(-1) sets no limit on
    // width, height, depth and colours.
    ASSERT_TRUE(FLAC__metadata_get_picture(path.c_str(), &picture, FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER,
                                           nullptr, nullptr, unsigned(-1), unsigned(-1), unsigned(-1), unsigned(-1)));
    EXPECT_STREQ(picture->data.picture.mime_type, "image/png");
    EXPECT_EQ(picture->data.picture.data_length, png.size());
    EXPECT_EQ(picture->data.picture.width, 8u);
    EXPECT_EQ(picture->data.picture.height, 6u);
    FLAC__metadata_object_delete(picture);
    FLAC__StreamMetadata info;
    ASSERT_TRUE(FLAC__metadata_get_streaminfo(path.c_str(), &info));
    EXPECT_EQ(info.data.stream_info.total_samples, 588u);
}

// Writes 100 of the 588 samples and never calls finish(). Destroying the writer must then remove
// its partial file, whatever its name, which is why the whole folder is checked. A folder that
// does not exist is reported through ok() and error().
TEST_F(FlacWriterTest, UnfinishedLeavesNothing)
{
    {
        FlacWriter writer((dir / "02.flac").string(), 588, {});
        ASSERT_TRUE(writer.ok());
        writer.write(tableTrack(100, 1));
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    FlacWriter nowhere((dir / "no such folder" / "03.flac").string(), 588, {});
    EXPECT_FALSE(nowhere.ok());
    EXPECT_FALSE(nowhere.error().empty());
}

// Codes are keyed by track number, not by index: tracks[1] is track 2. A track without an ISRC
// gets no entry.
TEST(RipTexts, TheDiscsOwnCodesAreTheRipsCodes)
{
    Disc disc = discOf({{300, true}, {900, true}}, 1500);
    disc.catalog = "4006381333931";
    disc.tracks[1].isrc = "ZZTLV2700002";
    const DiscCodes codes = discCodesOf(disc);
    EXPECT_EQ(codes.catalogue, "4006381333931");
    EXPECT_EQ(codes.isrc, (std::map<int, std::string>{{2, "ZZTLV2700002"}}));
}

TEST(RipTexts, CueSheetAndTags)
{
    RipDisc what;
    what.disc = discOf({{300, true}, {900, true}}, 1500);
    // Track 1 starts at 300 and not at 150, so 150 frames, two seconds, lie before it and become
    // the hidden track.
    findHiddenTrack(what.disc);
    ASSERT_TRUE(what.disc.hidden);
    what.titles.album = "Album \"Q\"";
    what.titles.albumArtist = "Band";
    what.titles.tracks = {{"One", "Band"}, {"Two", "Guest"}};
    what.codes.catalogue = "0123456789012";
    what.codes.isrc = {{2, "GBAAA0000002"}};
    what.disc.tracks[1].preEmphasis = true;
    // Filled in by hand, with no reading: the cue sheet needs only the numbers and file names,
    // with the hidden track first as number 0.
    RipResult result;
    result.tracks.resize(3);
    result.tracks[0].number = 0;
    result.tracks[0].file = "00.flac";
    result.tracks[1].number = 1;
    result.tracks[1].file = "01 - One.flac";
    result.tracks[2].number = 2;
    result.tracks[2].file = "02 - Two.flac";
    // The hidden track has its own file but no TRACK line: it is INDEX 00 of track 1, whose INDEX
    // 01 opens the next file. Double quotes enclose the values, so those inside a title become
    // single ones.
    EXPECT_EQ(cueSheetText(what, result), "CATALOG 0123456789012\n"
                                          "PERFORMER \"Band\"\n"
                                          "TITLE \"Album 'Q'\"\n"
                                          "FILE \"00.flac\" WAVE\n"
                                          "  TRACK 01 AUDIO\n"
                                          "    TITLE \"One\"\n"
                                          "    PERFORMER \"Band\"\n"
                                          "    INDEX 00 00:00:00\n"
                                          "FILE \"01 - One.flac\" WAVE\n"
                                          "    INDEX 01 00:00:00\n"
                                          "FILE \"02 - Two.flac\" WAVE\n"
                                          "  TRACK 02 AUDIO\n"
                                          "    FLAGS PRE\n"
                                          "    TITLE \"Two\"\n"
                                          "    PERFORMER \"Guest\"\n"
                                          "    ISRC GBAAA0000002\n"
                                          "    INDEX 01 00:00:00\n");
    const auto tags = trackComments(what, 2);
    const std::map<std::string, std::string> byName(tags.begin(), tags.end());
    EXPECT_EQ(byName.at("ARTIST"), "Guest");
    EXPECT_EQ(byName.at("ALBUMARTIST"), "Band");
    EXPECT_EQ(byName.at("ISRC"), "GBAAA0000002");
    EXPECT_EQ(byName.at("BARCODE"), "0123456789012");
    EXPECT_EQ(byName.at("TRACKNUMBER"), "2");
    // The hidden track is not counted in the total.
    EXPECT_EQ(byName.at("TRACKTOTAL"), "2");
    // Places 6 and 7 of the list are the ISRC and the catalogue number. A missing code stays in
    // the list as an empty value, and FlacWriter leaves such tags out.
    EXPECT_EQ(trackComments(what, 1)[7].second, "0123456789012");
    EXPECT_TRUE(trackComments(what, 1)[6].second.empty()) << "track 1 has no ISRC";
}

namespace {

// A drive whose audio is a pattern from each byte's place, silent before `soundFrom`.
class PatternSource final : public SectorSource {
public:
    explicit PatternSource(Frame soundFrom) : m_soundFrom(soundFrom) {}
    bool open(Medium&, DriveFailure&) override { return true; }
    void close() noexcept override {}
    // Delivers the pattern without offset or damage, so two reads of a sector agree and every
    // sector is settled after the second.
    bool read(Frame first, int count, std::uint8_t* out) override
    {
        for (int s = 0; s < count; ++s)
            for (int b = 0; b < kBytesPerSector; ++b)
                out[static_cast<std::size_t>(s) * kBytesPerSector + static_cast<std::size_t>(b)] =
                    first + s < m_soundFrom ? 0 : ShiftedSource::truth((std::int64_t{first} + s) * kBytesPerSector + b);
        return true;
    }

private:
    Frame m_soundFrom;
};

}  // namespace

// The results hold audio tracks only, so tracks[0] is track 2. Track 3 covers frames 1200 to 1699:
// 500 sectors, each read twice.
TEST_F(FlacWriterTest, RipsAMixedModeDiscAndVerifiesByDiscPosition)
{
    // A data track first, then two audio tracks: the database lists the data
    // track as its first entry.
    RipDisc what;
    what.disc = discOf({{150, false}, {600, true}, {1200, true}}, 1700);
    PatternSource drive(0);
    RipOptions options;
    options.directory = dir.string();
    RipResult result = ripDisc(drive, what, options);
    ASSERT_EQ(result.tracks.size(), 2u);
    EXPECT_EQ(result.tracks[0].number, 2);
    EXPECT_EQ(result.tracks[0].file, "02.flac");
    EXPECT_TRUE(std::filesystem::exists(dir / "03.flac"));
    EXPECT_EQ(result.cueSheet, "disc.cue");
    EXPECT_EQ(result.tracks[1].sectorReads, 2 * 500);

    const TrackChecksums second = result.tracks[0].checksums, third = result.tracks[1].checksums;
    // Entry i of a block belongs to track i + 1 of the disc. Track 2 matches here by v1 and track
    // 3 by v2. The second table lacks the data track's entry, so track 2 meets the checksum of
    // track 3 and fails although its own is in the table.
    verifyRip(result, {{{0, 0}, {6, second.v1}, {6, third.v2}}});
    EXPECT_EQ(verdictText(*result.tracks[0].verdict), "accurate (confidence 6)");
    EXPECT_EQ(verdictText(*result.tracks[1].verdict), "accurate (confidence 6)");
    verifyRip(result, {{{6, second.v1}, {6, third.v2}}});
    EXPECT_EQ(verdictText(*result.tracks[0].verdict), "not accurate") << "matched by audio position, not disc position";
}

// The hidden track covers frames 150 to 449. With sound from 450 on it is pure silence and is left
// out of both files and results; with sound from 0 it is written as 00.flac and comes first in the
// results.
TEST_F(FlacWriterTest, AHiddenTrackOfSilenceIsNotWritten)
{
    RipDisc what;
    what.disc = discOf({{450, true}, {900, true}}, 1300);
    findHiddenTrack(what.disc);
    ASSERT_TRUE(what.disc.hidden);
    RipOptions options;
    options.directory = dir.string();
    PatternSource silentHidden(450);
    RipResult result = ripDisc(silentHidden, what, options);
    EXPECT_TRUE(result.hiddenSilent);
    EXPECT_FALSE(std::filesystem::exists(dir / "00.flac"));
    ASSERT_EQ(result.tracks.size(), 2u);

    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    PatternSource sounding(0);
    result = ripDisc(sounding, what, options);
    EXPECT_FALSE(result.hiddenSilent);
    EXPECT_TRUE(std::filesystem::exists(dir / "00.flac"));
    ASSERT_EQ(result.tracks.size(), 3u);
    EXPECT_FALSE(result.tracks[0].checksummed) << "the hidden track is no track of the database";
}

namespace {

// Runs write on a temporary file and returns all that it wrote. The rewind is needed between
// writing and reading on one stream. chunk has no closing zero, so the text is appended by the
// length that fread returns.
std::string writtenBy(const std::function<void(std::FILE*)>& write)
{
    std::FILE* file = std::tmpfile();
    write(file);
    std::rewind(file);
    std::string text;
    char chunk[256];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        text.append(chunk, n);
    std::fclose(file);
    return text;
}

}  // namespace

TEST(RipProgressText, BarAndLines)
{
    // The bar has 30 cells, of which 0.4 fills 12. The line is 54 characters long, so the 60
    // blanks that done() writes cover it before the result goes in its place.
    const std::string bar = writtenBy([](std::FILE* f) {
        TerminalProgress progress(f);
        progress.reading(2, 0.4, 8.04);
        progress.done(2, "read exactly");
    });
    EXPECT_EQ(bar, "\rtrack 02 [############                  ]  40 %  8.0x " + std::string("\r") + std::string(60, ' ') +
                       "\rtrack 02: read exactly\n");
    // Plain lines: one at each tenth reached, none for a step within one.
    const std::string lines = writtenBy([](std::FILE* f) {
        LineProgress progress(f);
        // 0.02 prints the line for 0 %, and 0.31 goes straight to 30 % without lines for 10 and
        // 20. 0.05 and 0.35 stay within a tenth already shown.
        for (double fraction : {0.02, 0.05, 0.31, 0.35, 1.0})
            progress.reading(1, fraction, 4);
        progress.done(1, "read exactly");
        // A new track starts over, so its 0 % is printed although track 1 had reached 100.
        progress.reading(2, 0.0, 4);
    });
    EXPECT_EQ(lines, "track 01: 0 %, 4.0x\ntrack 01: 30 %, 4.0x\ntrack 01: 100 %, 4.0x\ntrack 01: read exactly\n"
                     "track 02: 0 %, 4.0x\n");
}
