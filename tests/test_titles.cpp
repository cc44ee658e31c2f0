// Disc ids, the reader of the web service's answers, the cache, and the
// lookup against a stand-in for the services on loopback.

#include "captured_log.h"
#include "demo_disc.h"
#include "drive/disc_codes.h"
#include "titles/disc_id.h"
#include "titles/release_reader.h"
#include "titles/title_cache.h"
#include "titles/title_lookup.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::test {

namespace {

// A disc of `count` tracks of three minutes each, the first at 00:02:00.
Disc plainDisc(int count)
{
    // 13500 frames are 180 seconds at 75 frames a second. For a count of 3 the starts lie 0, 13500
    // and 27000 frames after the first, and the lead-out at 40500. The last argument is 0 as there
    // is no data session; the enhanced discs below pass that session's start there.
    std::vector<TocEntry> toc;
    for (int n = 1; n <= count; ++n)
        toc.push_back({n, kFirstTrackStart + (n - 1) * 13500, true});
    return discFromToc(toc, kFirstTrackStart + count * 13500, 0);
}

// Gives back the album alone, and an empty string for an answer of another kind. A found release
// without a title would look the same, so the tests compare the kind as well.
std::string reader(const std::string& json, const DiscToc& toc, ReleaseAnswer::Kind* kind = nullptr)
{
    const ReleaseAnswer answer = readReleaseAnswer(json, toc);
    if (kind)
        *kind = answer.kind;
    return answer.kind == ReleaseAnswer::Kind::Found ? answer.release.titles.album : std::string();
}

bool clean(const std::string& text)
{
    // The bytes must be unsigned: as a signed char, the bytes of "Á" in UTF-8 would be negative
    // and count as control characters.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f)
            return false;
    // The limit is counted in UTF-16 units, as QString counts them, not in UTF-8 bytes.
    return QString::fromStdString(text).size() <= kMaxTitleChars;
}

// Requests are timed where the stand-in logs them, which a loaded machine
// can delay a little; a request sent before its turn comes at once.
constexpr double kOneSecond = 0.8;

}  // namespace

// Two functions work out the same id from a disc, so they must agree on a plain disc and on one
// with a data session.
TEST(DiscId, TheDeviceLayersIdIsLibdiscids)
{
    std::vector<TocEntry> demoToc;
    for (std::size_t i = 0; i < demo::kDemoTracks.size(); ++i)
        demoToc.push_back({static_cast<int>(i) + 1, kFirstTrackStart + demo::demo_track_start(i), true});
    // These are the first eight starts of the 22-track table in the next test. The ninth start
    // there, 107270, serves here as the lead-out.
    const std::vector<Frame> starts{150, 9700, 25887, 39297, 53795, 63735, 77517, 94877};
    std::vector<TocEntry> eight;
    for (std::size_t i = 0; i < starts.size(); ++i)
        eight.push_back({static_cast<int>(i) + 1, starts[i], true});
    auto enhanced = eight;
    // The flag false makes track 9 a data track, set one session gap after the audio ends at
    // 107270.
    enhanced.push_back({9, 107270 + kSessionGap, false});
    const Disc discs[] = {
        discFromToc(demoToc, kFirstTrackStart + demo::kDemoTotalSectors, 0),
        discFromToc(eight, 107270, 0),
        discFromToc(enhanced, 107270 + kSessionGap + 20000, 107270 + kSessionGap),
    };
    for (const Disc& disc : discs) {
        const auto toc = discTocFor(disc);
        ASSERT_TRUE(toc);
        EXPECT_EQ(musicBrainzDiscId(disc), toc->id);
    }
    // A fixed value as well: the comparison above would still pass if both functions changed in
    // the same way.
    EXPECT_EQ(musicBrainzDiscId(discs[0]), "fKLwxDf479bhihb3OHDY7.0EWrs-");
}

// Checks the id against a known value, then the shape of the query, the enhanced disc, discs that
// have no id, and which strings pass as an id.
TEST(DiscId, FromTheTrackTableAsLibdiscidComputesIt)
{
    // libdiscid's own example table: 22 tracks, lead-out at 303602.
    const std::vector<Frame> starts{150,    9700,   25887,  39297,  53795,  63735,  77517,  94877,
                                    107270, 123552, 135522, 148422, 161197, 174790, 192022, 205545,
                                    218010, 228700, 239590, 255470, 266932, 288750};
    std::vector<TocEntry> toc;
    for (std::size_t i = 0; i < starts.size(); ++i)
        toc.push_back({static_cast<int>(i) + 1, starts[i], true});
    const auto id = discTocFor(discFromToc(toc, 303602, 0));
    ASSERT_TRUE(id);
    EXPECT_EQ(id->id, "xUg6Y0TlbO3g6cmpSu_Ab1eCLC8-");
    // The query joins its numbers with plus signs: first track 1, last track 22, lead-out 303602,
    // then the starts in track order.
    EXPECT_TRUE(id->tocQuery.starts_with("1+22+303602+150+9700+")) << id->tocQuery;
    EXPECT_EQ(id->offsets, starts);

    // An enhanced CD counts its audio session only: the same id as the
    // audio alone with its lead-out where that session's audio ends.
    auto enhanced = toc;
    // Track 23 is data. Taking the gap off its start gives 303602 again, the lead-out that the
    // audio alone has.
    enhanced.push_back({23, 303602 + kSessionGap, false});
    const auto withData = discTocFor(discFromToc(enhanced, 303602 + kSessionGap + 20000, 303602 + kSessionGap));
    ASSERT_TRUE(withData);
    EXPECT_EQ(withData->id, id->id);
    EXPECT_EQ(withData->last, 22);

    // No id comes from a disc without tracks, nor from one whose single track is data.
    EXPECT_FALSE(discTocFor(Disc{}));
    EXPECT_FALSE(discTocFor(discFromToc({{1, 150, false}}, 20000, 0)));
    EXPECT_TRUE(isDiscId(id->id));
    // After the empty string come a path, a string of the right 28 characters that has a slash in
    // it, and an id one character short. An id becomes part of a file name in the cache, so a
    // slash must not pass.
    for (const char* bad : {"", "../../../../etc/passwd.....", "xUj4W6BxtX5x2qhwEt_Ds5uBKF9/", "xUg6Y0TlbO3g6cmpSu_Ab1eCLC8"})
        EXPECT_FALSE(isDiscId(bad)) << bad;
}

// Each case gives the reader a whole answer and checks both the album it picks and the kind.
// NoMatch means a list of releases was there but none fits the disc; Unreadable means there was no
// such list to read.
TEST(ReleaseReader, PicksTheMediumThatIsThisDisc)
{
    const auto toc = discTocFor(plainDisc(2));
    ASSERT_TRUE(toc);
    const std::string id = toc->id;
    const std::string offsets = "[" + std::to_string(toc->offsets[0]) + "," + std::to_string(toc->offsets[1]) + "]";
    // Builds one medium as JSON. The discs argument goes into its array as it stands, so an empty
    // string gives a medium that can match by its track count alone.
    auto medium = [](int count, const std::string& discs, const std::string& title) {
        std::string tracks;
        for (int n = 1; n <= count; ++n)
            tracks += std::string(n > 1 ? "," : "") + R"({"position":)" + std::to_string(n) + R"(,"title":")" + title +
                      R"("})";
        return R"({"track-count":)" + std::to_string(count) + R"(,"discs":[)" + discs + R"(],"tracks":[)" + tracks + "]}";
    };
    auto release = [](const std::string& title, const std::string& media) {
        return R"({"id":"5b11f4ce-a62d-471e-81fc-a69a8278c7da","title":")" + title + R"(","media":[)" + media + "]}";
    };
    // The offsets [1,2] are wrong on purpose: this entry can match by its id only, and the next
    // one, with a foreign id, by its offsets only.
    const std::string byId = R"({"id":")" + id + R"(","offsets":[1,2]})";
    const std::string byOffsets = R"({"id":"other","offsets":)" + offsets + "}";
    // The better match stands last in the first two cases, so taking the first release would fail
    // them. The medium with three tracks carries the right id and is still refused, so the track
    // count comes before the id. The answer that is too big is sound JSON with an empty list:
    // without the size limit it would be NoMatch, not Unreadable.
    struct Case {
        const char* name;
        std::string json;
        ReleaseAnswer::Kind kind;
        std::string album;
    } cases[] = {
        {"the disc id beats offsets and count",
         R"({"releases":[)" + release("Count", medium(2, "", "c")) + "," + release("Offsets", medium(2, byOffsets, "o")) +
             "," + release("Id", medium(2, byId, "i")) + "]}",
         ReleaseAnswer::Kind::Found, "Id"},
        {"offsets beat the count alone",
         R"({"releases":[)" + release("Count", medium(2, "", "c")) + "," + release("Offsets", medium(2, byOffsets, "o")) + "]}",
         ReleaseAnswer::Kind::Found, "Offsets"},
        {"the first of equals", R"({"releases":[)" + release("A", medium(2, "", "a")) + "," + release("B", medium(2, "", "b")) + "]}",
         ReleaseAnswer::Kind::Found, "A"},
        {"another track count is not this disc", R"({"releases":[)" + release("Three", medium(3, byId, "t")) + "]}",
         ReleaseAnswer::Kind::NoMatch, ""},
        {"the list a toc query gives", R"({"release-count":1,"release-offset":0,"releases":[)" + release("Toc", medium(2, "", "t")) + "]}",
         ReleaseAnswer::Kind::Found, "Toc"},
        {"no releases", R"({"release-count":0,"releases":[]})", ReleaseAnswer::Kind::NoMatch, ""},
        {"releases of the wrong shape", R"({"releases":[1,"x",null,{"media":"x"},{"media":[7]}]})", ReleaseAnswer::Kind::NoMatch, ""},
        {"no releases at all", R"({"error":"Not found"})", ReleaseAnswer::Kind::Unreadable, ""},
        {"truncated", R"({"releases":[{"title":"Ha)", ReleaseAnswer::Kind::Unreadable, ""},
        {"not JSON", "<html>Maintenance</html>", ReleaseAnswer::Kind::Unreadable, ""},
        {"an array", "[]", ReleaseAnswer::Kind::Unreadable, ""},
        {"empty", "", ReleaseAnswer::Kind::Unreadable, ""},
        {"too big", R"({"releases":[],"x":")" + std::string(kMaxAnswerBytes, 'x') + R"("})", ReleaseAnswer::Kind::Unreadable, ""},
    };
    for (const Case& c : cases) {
        ReleaseAnswer::Kind kind{};
        EXPECT_EQ(reader(c.json, *toc, &kind), c.album) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
    }
}

// The releases here share the disc's id and its track count, so the choice falls to the next
// criteria in turn: track lengths, barcode, country, then the earliest date and the order in the
// list.
TEST(ReleaseReader, OfTheReleasesOfOneDiscTakesTheOneThatFits)
{
    const auto toc = discTocFor(plainDisc(2));  // two tracks of 180000 ms
    ASSERT_TRUE(toc);
    const std::string byId = R"({"id":")" + toc->id + R"("})";
    // Gives both tracks the same length. The text in `more` follows the title directly, so it has
    // to begin with its own comma.
    auto release = [&](const std::string& title, int lengthMs, const std::string& more) {
        const std::string track = R"({"title":"t","length":)" + std::to_string(lengthMs) + "}";
        return R"({"title":")" + title + R"(")" + more + R"(,"media":[{"track-count":2,"discs":[)" + byId +
               R"(],"tracks":[)" + track + "," + track + "]}]}";
    };
    auto answer = [](const std::vector<std::string>& releases) {
        std::string list;
        for (const std::string& r : releases)
            list += (list.empty() ? "" : ",") + r;
        return R"({"releases":[)" + list + "]}";
    };
    // The barcode read from the disc, then the preferred country.
    const ReleaseChoice spain{"4006381333931", "ES"};
    // The flag `guessed` is true where only the date or the order in the list decided. A length
    // 400 ms off 180000 still wins over one 20 seconds off, and a fitting length wins over a
    // matching barcode whose tracks are 10 seconds off. The 12 digits 724384260521 match the 13 of
    // 0724384260521, as a leading zero turns the one form into the other. The bare year 1999
    // counts as earlier than 2001-05-01, and a release without a date does not win over a dated
    // one.
    const struct {
        const char* name;
        std::string json;
        ReleaseChoice choice;
        const char* album;
        bool guessed;
    } cases[] = {
        {"the lengths that fit", answer({release("Off", 200000, ""), release("Fits", 180400, "")}), {}, "Fits", false},
        {"the lengths before the barcode",
         answer({release("Barcode", 190000, R"(,"barcode":"4006381333931")"), release("Fits", 180000, "")}), spain, "Fits", false},
        {"the barcode", answer({release("Other", 180000, R"(,"barcode":"5099902894225")"),
                                release("Barcode", 180000, R"(,"barcode":"4006381333931")")}), spain, "Barcode", false},
        {"a 12-digit barcode", answer({release("Other", 180000, ""), release("Upc", 180000, R"(,"barcode":"724384260521")")}),
         {"0724384260521", ""}, "Upc", false},
        {"the barcode before the country",
         answer({release("Spain", 180000, R"(,"country":"ES")"), release("Barcode", 180000, R"(,"barcode":"4006381333931")")}),
         spain, "Barcode", false},
        {"the country", answer({release("US", 180000, R"(,"country":"US")"), release("Spain", 180000, R"(,"country":"ES")")}),
         spain, "Spain", false},
        {"the earliest", answer({release("Later", 180000, R"(,"date":"2001-05-01")"), release("Undated", 180000, ""),
                                 release("Earlier", 180000, R"(,"date":"1999")")}), spain, "Earlier", true},
        {"the first of equals", answer({release("A", 180000, ""), release("B", 180000, "")}), {}, "A", true},
    };
    for (const auto& c : cases) {
        const ReleaseAnswer a = readReleaseAnswer(c.json, *toc, c.choice);
        ASSERT_EQ(a.kind, ReleaseAnswer::Kind::Found) << c.name;
        EXPECT_EQ(a.release.titles.album, c.album) << c.name;
        EXPECT_EQ(a.guessed, c.guessed) << c.name;
    }
}

TEST(ReleaseReader, TakesTitlesArtistsAndTheReleaseIdCleaned)
{
    const auto toc = discTocFor(plainDisc(3));
    ASSERT_TRUE(toc);
    const std::string json = R"({"releases":[{"id":"../../etc","title":"Bad\u001b[31m\u0000Album\r\n",
        "artist-credit":[{"name":"Ana","joinphrase":" & "},{"name":"Beto","joinphrase":""}],
        "media":[{"track-count":3,"tracks":[
          {"title":"\u0007Ring\u0008\u007f\u2028x","artist-credit":[{"name":"Solo"}]},
          {"title":"","recording":{"title":"From the recording","artist-credit":[{"name":"Rec"}]}},
          {"title":")" + std::string(10240, 'L') + R"("}]}]}]})";
    const ReleaseAnswer answer = readReleaseAnswer(json, *toc);
    ASSERT_EQ(answer.kind, ReleaseAnswer::Kind::Found);
    const DiscTitles& t = answer.release.titles;
    EXPECT_EQ(answer.release.releaseId, "");  // not a release id: no cover is asked for
    // The escape character and the NUL each become a blank, and the line end at the tail is
    // dropped. The "[31m" stays: it is plain text once the escape before it is gone.
    EXPECT_EQ(t.album, "Bad [31m Album");
    // The names are joined with the phrase that each credit carries, here " & " after the first
    // and nothing after the last.
    EXPECT_EQ(t.albumArtist, "Ana & Beto");
    ASSERT_EQ(t.tracks.size(), 3u);
    // The leading bell leaves no blank behind, and the backspace, the delete and the line
    // separator in a row become a single one.
    EXPECT_EQ(t.tracks[0], (TrackTitles{"Ring x", "Solo"}));
    // An empty track title falls back to the recording's title, and the artist to the recording's
    // credit.
    EXPECT_EQ(t.tracks[1], (TrackTitles{"From the recording", "Rec"}));
    // The ellipsis counts towards the limit: one unit less of the title, then U+2026.
    EXPECT_EQ(QString::fromStdString(t.tracks[2].title), QString(kMaxTitleChars - 1, u'L') + QChar(0x2026));
    EXPECT_EQ(cleanTitle("  two\t\tblanks \n"), "two blanks");
    // A surrogate pair stays whole at the cut; a lone one goes.
    const std::string emoji = "\xF0\x9F\x8E\xB5";
    // Each of these characters takes four bytes in UTF-8 and two units in UTF-16, so the text is
    // over twice the limit and the cut can fall between the two halves of a pair.
    std::string many;
    for (int i = 0; i < kMaxTitleChars + 5; ++i)
        many += emoji;
    const QString cut = QString::fromStdString(cleanTitle(many));
    EXPECT_FALSE(cut.isEmpty());
    for (qsizetype i = 0; i + 1 < cut.size(); ++i)
        EXPECT_FALSE(cut[i].isHighSurrogate() && !cut[i + 1].isLowSurrogate());
}

// GoogleTest builds a new fixture for each test, so each one starts with an empty directory,
// removed again when the test ends.
class TitleCacheTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // A subdirectory that does not exist yet, so the cache has to create it on its first write.
    std::string path() const { return dir.path().toStdString() + "/titles"; }
    const std::string id = "xUg6Y0TlbO3g6cmpSu_Ab1eCLC8-";
    // Puts bytes at the entry's name without going through the cache. The directory must be there
    // already, as opening a QFile creates none; opening for writing empties a file that exists.
    void writeRaw(const QByteArray& bytes)
    {
        QFile file(QString::fromStdString(path() + "/" + id + ".json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

// An entry is read back as written, a later write takes the place of the earlier one, and damaged
// entries count as absent.
TEST_F(TitleCacheTest, KeepsAnswersAndRefusesWhatDoesNotReadBack)
{
    const TitleCache cache(path());
    EXPECT_FALSE(cache.read(id));
    // The title outside ASCII and the track with two empty fields must both survive the way
    // through the file.
    FoundRelease release{"5b11f4ce-a62d-471e-81fc-a69a8278c7da", {"Álbum", "Ana", {{"Uno", "Ana"}, {"", ""}}, ""}};
    ASSERT_TRUE(cache.writeFound(id, release));
    auto entry = cache.read(id);
    ASSERT_TRUE(entry && entry->found);
    EXPECT_EQ(entry->release.releaseId, release.releaseId);
    EXPECT_EQ(entry->release.titles, release.titles);

    // This replaces the found entry under the same id. The time is in seconds since the epoch and
    // comes back unchanged.
    ASSERT_TRUE(cache.writeNotFound(id, 1700000000));
    entry = cache.read(id);
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->found);
    EXPECT_EQ(entry->checkedAt, 1700000000);

    // In turn: no JSON, JSON cut off after "tracks", another version, another disc's id, a string
    // where a bool belongs, an object where the track list belongs, and an empty file. The id
    // inside the file has to agree with the one asked for, even though the file name already holds
    // it.
    for (const QByteArray& corrupt :
         {QByteArray("garbage"), QByteArray(R"({"version":1,"disc":")") + id.c_str() + R"(","found":true,"tracks":)",
          QByteArray(R"({"version":2,"disc":")") + id.c_str() + R"(","found":false,"checked":1})",
          QByteArray(R"({"version":1,"disc":"another","found":false,"checked":1})"),
          QByteArray(R"({"version":1,"disc":")") + id.c_str() + R"(","found":"yes"})",
          QByteArray(R"({"version":1,"disc":")") + id.c_str() + R"(","found":true,"tracks":{}})", QByteArray()}) {
        writeRaw(corrupt);
        EXPECT_FALSE(cache.read(id)) << corrupt.toStdString();
    }
    // Written whole: no temporary file is left beside the entries.
    EXPECT_EQ(QDir(QString::fromStdString(path())).entryList(QDir::Files).size(), 1);
    // The right id with a path before it is no disc id, so it yields no entry.
    EXPECT_FALSE(TitleCache(path()).read("../" + id));
    EXPECT_FALSE(TitleCache("").writeNotFound(id, 1));
}

// writeCover returns the path of the file it kept, or an empty string when it refused the bytes;
// coverPath then finds the same file or gives an empty string.
TEST_F(TitleCacheTest, KeepsOnlyACoverThatIsAPicture)
{
    const TitleCache cache(path());
    EXPECT_EQ(cache.writeCover(id, "<html>this is not a picture</html>"), "");
    QByteArray truncatedPng;
    {
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        // Half of the file still begins with the PNG signature, so looking at the first bytes
        // would not be enough to refuse it; the picture has to decode.
        truncatedPng = png.left(png.size() / 2);
        EXPECT_EQ(cache.writeCover(id, truncatedPng), "");
        // A refused cover must leave nothing that coverPath would take for one.
        EXPECT_EQ(cache.coverPath(id), "");
        const std::string written = cache.writeCover(id, png);
        EXPECT_EQ(written, path() + "/" + id + ".png");
        EXPECT_EQ(cache.coverPath(id), written);
        EXPECT_FALSE(QImage(QString::fromStdString(written)).isNull());
    }
}

// Each case puts something other than a plain file at the names of the entry and the cover.
// Reading must take it for nothing there, and writing must put a file in its place.
TEST_F(TitleCacheTest, WhatStandsAtAnEntrysNameIsNeitherWaitedOnNorWrittenThrough)
{
    // Beside the cache: what a link points at must stay as it was.
    const std::string outside = dir.path().toStdString() + "/outside";
    struct Case {
        const char* name;
        std::function<void(const std::string& entry)> make;
    } cases[] = {
        {"a FIFO", [](const std::string& entry) { ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0); }},
        {"a link to a file", [&](const std::string& entry) {
             // QFile::link makes a symbolic link at the second name that points to the first.
             ASSERT_TRUE(QFile::link(QString::fromStdString(outside), QString::fromStdString(entry)));
         }},
        {"a link to a FIFO", [&](const std::string& entry) {
             ::unlink(outside.c_str());
             // The plain file that the loop below wrote has to go first, as mkfifo fails on a name
             // in use. The function runs once for the entry and once for the cover; the second run
             // makes the FIFO anew under the same name, so the first link still leads to one.
             ASSERT_EQ(::mkfifo(outside.c_str(), 0600), 0);
             ASSERT_TRUE(QFile::link(QString::fromStdString(outside), QString::fromStdString(entry)));
         }},
    };
    const FoundRelease release{"5b11f4ce-a62d-471e-81fc-a69a8278c7da", {"Álbum", "Ana", {{"Uno", "Ana"}}, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(outside.c_str());
        {
            // Known contents, compared at the end to show that nothing was written through a link.
            QFile file(QString::fromStdString(outside));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("{\"version\":1}");
        }
        // The links and FIFOs go in before the cache has written anything, so the directory is
        // made here.
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path())));
        const std::string entry = path() + "/" + id + ".json";
        const std::string cover = path() + "/" + id + ".png";
        ::unlink(entry.c_str());
        ::unlink(cover.c_str());
        c.make(entry);
        c.make(cover);
        const TitleCache cache(path());
        EXPECT_FALSE(cache.read(id));  // would never return if it opened the FIFO and waited
        // The cover's name is taken too, but not by a picture file, so there is no cover yet.
        EXPECT_EQ(cache.coverPath(id), "");
        ASSERT_TRUE(cache.writeFound(id, release));
        // QFileInfo::isFile follows links and would be true for a link to a file, which is why
        // isSymLink is asked as well.
        QFileInfo written(QString::fromStdString(entry));
        EXPECT_TRUE(written.isFile() && !written.isSymLink()) << "not replaced by a file of our own";
        ASSERT_TRUE(cache.read(id));
        EXPECT_EQ(cache.read(id)->release.titles, release.titles);
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        EXPECT_EQ(cache.writeCover(id, png), cover);
        EXPECT_FALSE(QFileInfo(QString::fromStdString(cover)).isSymLink());
        QFileInfo target(QString::fromStdString(outside));
        // In the last case the target is a FIFO. Opening that to read would wait for a writer, so
        // only a plain file is compared.
        if (target.isFile()) {
            QFile file(QString::fromStdString(outside));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray("{\"version\":1}")) << "written through the link";
        }
    }
}

// Sets up two failures with one cause each, so that the text handed back through the last argument
// can be told apart.
TEST_F(TitleCacheTest, EachFailureToKeepACoverSaysItsOwnReason)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // A plain file where the cache directory should be.
    {
        QFile file(QString::fromStdString(path()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    std::string why;
    // The picture is sound here, which leaves the plain file at the directory's name as the reason
    // for the failure.
    EXPECT_EQ(TitleCache(path()).writeCover(id, png, &why), "");
    EXPECT_NE(why.find("is not a directory"), std::string::npos) << why;
    // Another directory, so that the earlier obstacle plays no part. The same string is passed
    // again, and the exact comparison shows that the new reason replaces the old one.
    EXPECT_EQ(TitleCache(path() + "-elsewhere").writeCover(id, "<html></html>", &why), "");
    EXPECT_EQ(why, "a cover that is not a picture");
}

// Covers larger than kCoverSide are scaled down until the longer side fits. The proportions stay:
// 3000 by 1500 becomes kCoverSide by half of it. Smaller ones are not enlarged.
TEST_F(TitleCacheTest, ALargeCoverIsKeptAtTheSizeShown)
{
    const TitleCache cache(path());
    struct Case {
        QSize size;
        const char* format;
        QSize kept;
    } cases[] = {
        {{4000, 4000}, "JPEG", {kCoverSide, kCoverSide}},
        {{3000, 1500}, "PNG", {kCoverSide, kCoverSide / 2}},
        {{200, 120}, "PNG", {200, 120}},  // smaller: kept as it came
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format + std::to_string(c.size.width()));
        QImage image(c.size, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.save(&buffer, c.format));
        const std::string written = cache.writeCover(id, bytes);
        ASSERT_FALSE(written.empty());
        // The size is read back from the file itself, so it is the stored picture that is
        // measured, not one scaled while loading.
        EXPECT_EQ(QImageReader(QString::fromStdString(written)).size(), c.kept);
    }
}

// The stand-in services, started once for the lookup tests.
class StandIn {
public:
    // Starts the script with its log file as the argument and takes the port from the first line
    // it prints. If nothing comes within ten seconds the port stays 0, which SetUp turns into a
    // failure.
    StandIn()
    {
        // Error output goes on to the test's own, so a Python failure can be seen there, while
        // standard output stays readable here for the port.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(TOLVANE_PYTHON), {QStringLiteral(TOLVANE_STAND_IN), logPath()});
        if (m_process.waitForReadyRead(10000))
            m_port = m_process.readLine().trimmed().toInt();
    }
    ~StandIn()
    {
        // Waiting after the kill makes sure the process has ended before the QProcess and the
        // directory with its log are destroyed.
        m_process.kill();
        m_process.waitForFinished();
    }
    int port() const { return m_port; }
    QString logPath() const { return m_dir.path() + QStringLiteral("/requests"); }
    // The requests since the last call: path, host, user agent, time.
    struct Request {
        std::string path, host, agent;
        double t;  // s, when the stand-in logged it
    };
    // Reads the whole log again and skips the lines already handed out. The log holds one JSON
    // object to a line. A log that does not exist yet gives an empty list.
    std::vector<Request> takeRequests()
    {
        std::vector<Request> requests;
        QFile file(logPath());
        if (file.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> lines = file.readAll().split('\n');
            for (qsizetype i = m_seen; i < lines.size(); ++i) {
                // The newline at the end leaves an empty last piece, which must not be counted.
                // After two requests the pieces are two lines and an empty one, and m_seen is 2;
                // the third request later stands at that index 2.
                if (lines[i].isEmpty())
                    continue;
                const QJsonObject o = QJsonDocument::fromJson(lines[i]).object();
                requests.push_back({o["path"].toString().toStdString(), o["host"].toString().toStdString(),
                                    o["agent"].toString().toStdString(), o["t"].toDouble()});
                m_seen = i + 1;
            }
        }
        return requests;
    }

private:
    // Declared before the process, so it is destroyed after it: the log's directory outlives the
    // script that writes there.
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    // Index of the first line of the log not handed out yet.
    qsizetype m_seen = 0;
};

class TitleLookupTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { standIn = new StandIn; }
    static void TearDownTestSuite() { delete standIn; }
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test's body from running, so no lookup is sent to
        // port 0.
        ASSERT_GT(standIn->port(), 0) << "the stand-in did not start";
        // Drops what an earlier test left in the log, so that the counts begin at nothing.
        standIn->takeRequests();
    }

    QUrl url(const std::string& path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(standIn->port()) + QString::fromStdString(path));
    }
    TitleLookupOptions options(const std::string& answer, int tracks = 3, const std::string& cover = "cover")
    {
        TitleLookupOptions o;
        o.service = url(answer + "/" + std::to_string(tracks) + "/ws/2/");
        o.coverArt = url(cover + "/");
        o.cacheDirectory = cacheDir.path().toStdString() + "/tolvane";
        o.userAgent = "Tolvane/0.1.0 ( https://github.com/tolvane/tolvane )";
        o.log = &log;
        o.timeoutMs = 1500;  // the slow server's case waits this out
        return o;
    }
    // Runs the event loop until the lookup has nothing under way or waiting,
    // and returns every set of titles it handed over.
    std::vector<DiscTitles> run(TitleLookup& lookup, const Disc& disc, int limitMs = 8000)
    {
        std::vector<DiscTitles> heard;
        // Left empty for a disc without an id; the signal is then expected to carry an empty id
        // too.
        const std::string id = discTocFor(disc) ? discTocFor(disc)->id : std::string();
        // A new number for each lookup, so that titles meant for an earlier one would be noticed
        // in the handler below.
        const std::uint64_t request = ++lookUpNumber;
        const auto connection = QObject::connect(
            &lookup, &TitleLookup::titlesReady,
            [&heard, id, request](const DiscTitles& t, const std::string& forDisc, std::uint64_t forRequest) {
                EXPECT_EQ(forDisc, id);
                EXPECT_EQ(forRequest, request);
                heard.push_back(t);
            });
        // Titles must come later, from the event loop, even when the cache has them. A caller can
        // then finish its own work before the signal arrives.
        lookup.lookUp(disc, request);
        EXPECT_TRUE(heard.empty()) << "titles handed over from inside lookUp()";
        settle(lookup, limitMs);
        // The handler holds a reference to the local list, so it must be cut off before this
        // returns; a test may run the same lookup again.
        QObject::disconnect(connection);
        return heard;
    }
    // Spins for at least 100 ms even if the lookup is idle, so that titles still queued get
    // delivered, and gives up at the limit, so that a lookup that hangs fails the test instead of
    // blocking it.
    static void settle(TitleLookup& lookup, int limitMs = 8000)
    {
        QElapsedTimer timer;
        timer.start();
        do
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        while ((lookup.busy() || timer.elapsed() < 100) && timer.elapsed() < limitMs);
        QCoreApplication::processEvents();
        EXPECT_FALSE(lookup.busy()) << "still under way after " << limitMs << " ms";
    }
    // Where the cache keeps this disc's entry, for tests that damage it. The disc must have an id.
    std::string cacheFile(const Disc& disc) const
    {
        return cacheDir.path().toStdString() + "/tolvane/" + discTocFor(disc)->id + ".json";
    }

    static inline StandIn* standIn = nullptr;
    QTemporaryDir cacheDir;
    CapturedLog log;
    std::uint64_t lookUpNumber = 0;  // the last number a lookUp() was given
};

// Runs the whole path once for each way the service can answer: the titles handed over, the
// requests sent and their spacing, what the cache holds afterwards, and what the log was told.
TEST_F(TitleLookupTest, AnswersTheServiceGives)
{
    // "ID" in a path stands for the disc's id and is filled in below. A disc id the service does
    // not know leads to a second query by the track table, where "1+3+" is the first and the last
    // track. Failures such as a broken answer leave the cache empty, so they are not remembered as
    // "not found". The 1500 ms timeout is told in whole seconds, hence "within 1 s".
    struct Case {
        const char* answer;
        const char* cover;
        std::string album;
        std::string firstTitle;
        std::vector<std::string> paths;  // the requests, in order, by what they ask
        const char* cached;              // "found", "not found" or "" (nothing)
        const char* told;                // part of the one line told; "": none
    } cases[] = {
        {"found", "cover", "Stand-in Album", "Song 1", {"discid/ID?inc=", "front-250"}, "found", ""},
        {"several", "cover", "The Disc", "Disc two 1", {"discid/ID?inc=", "front-250"}, "found", ""},
        {"fuzzy", "none", "Fuzzy Album", "Fuzzy 1", {"discid/ID?inc=", "discid/ID?toc=1+3+", "front-250"}, "found", ""},
        {"notfound", "cover", "", "", {"discid/ID?inc=", "discid/ID?toc="}, "not found", ""},
        {"gone", "cover", "", "", {"discid/ID?inc=", "discid/ID?toc="}, "not found", ""},
        {"moved", "cover", "Stand-in Album", "Song 1", {"discid/ID?inc=", "discid/ID?fmt=json", "front-250"}, "found", ""},
        {"busyonce", "cover", "Stand-in Album", "Song 1", {"discid/ID?inc=", "discid/ID?inc=", "front-250"}, "found", ""},
        {"busy", "cover", "", "", {"discid/ID?inc=", "discid/ID?inc="}, "", "busy"},
        {"malformed", "cover", "", "", {"discid/ID?inc="}, "", "not the service's JSON"},
        {"notjson", "cover", "", "", {"discid/ID?inc="}, "", "not the service's JSON"},
        {"truncated", "cover", "", "", {"discid/ID?inc="}, "", "an answer cut short"},
        {"huge", "cover", "", "", {"discid/ID?inc="}, "", "an answer over 2048 kB"},
        {"slow", "cover", "", "", {"discid/ID?inc="}, "", "no answer within 1 s"},
        {"elsewhere", "cover", "", "", {"discid/ID?inc="}, "", "a redirect to another host (localhost)"},
        // Every hop is a request of its own, a second after the one before.
        {"loop", "cover", "", "", {"discid/ID?inc=", "discid/ID?inc=", "discid/ID?inc=", "discid/ID?inc="}, "",
         "redirected in a loop (more than 3 redirects)"},
        {"found", "notapicture", "Stand-in Album", "Song 1", {"discid/ID?inc=", "front-250"}, "found", "not a picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + " with " + c.cover);
        QTemporaryDir fresh;
        // The new directory goes to the fixture and the old one to the local, which deletes it at
        // the end of the round. Without this, the same disc would be answered from the previous
        // case's cache.
        cacheDir.swap(fresh);
        // The log runs on through the cases, so the lines told before this one are cut off further
        // down.
        const std::size_t toldBefore = log.messages().size();
        const Disc disc = plainDisc(3);
        const std::string id = discTocFor(disc)->id;
        TitleLookup lookup(options(c.answer, 3, c.cover));
        QElapsedTimer elapsed;
        elapsed.start();
        const std::vector<DiscTitles> heard = run(lookup, disc);
        EXPECT_LT(elapsed.elapsed(), 6000);

        // Titles can be handed over more than once for a lookup, the later set being the more
        // complete; with a failed lookup there may be none.
        const DiscTitles last = heard.empty() ? DiscTitles{} : heard.back();
        EXPECT_EQ(last.album, c.album);
        EXPECT_EQ(last.tracks.empty() ? "" : last.tracks[0].title, c.firstTitle);
        // A cover is expected only with a release found and an archive that sends a real picture.
        const bool coverKept = std::string(c.cover) == "cover" && !c.album.empty();
        EXPECT_EQ(!last.coverPath.empty(), coverKept);
        if (coverKept) {
            EXPECT_FALSE(QImage(QString::fromStdString(last.coverPath)).isNull());
        }

        const auto requests = standIn->takeRequests();
        // Fatal on purpose: the loop uses the same index for both lists, so their sizes have to
        // agree.
        ASSERT_EQ(requests.size(), c.paths.size());
        for (std::size_t i = 0; i < requests.size(); ++i) {
            std::string expected = c.paths[i];
            if (const auto at = expected.find("ID"); at != std::string::npos)
                expected.replace(at, 2, id);
            EXPECT_NE(requests[i].path.find(expected), std::string::npos) << requests[i].path;
            EXPECT_EQ(requests[i].host.rfind("127.0.0.1:", 0), 0u) << "asked " << requests[i].host;
            EXPECT_EQ(requests[i].agent, "Tolvane/0.1.0 ( https://github.com/tolvane/tolvane )");
            if (i > 0) {  // one request a second, a retry after the service's delay included
                EXPECT_GE(requests[i].t - requests[i - 1].t, kOneSecond) << requests[i].path;
            }
        }

        // A cache object of its own reads from disk, so this sees what a later start would find.
        // The options are used for their directory alone.
        const auto entry = TitleCache(options("").cacheDirectory).read(id);
        const std::string cached = !entry ? "" : entry->found ? "found" : "not found";
        EXPECT_EQ(cached, c.cached);
        auto told = log.messages();
        told.erase(told.begin(), told.begin() + static_cast<std::ptrdiff_t>(toldBefore));
        if (*c.told) {
            // A failure is told once, not again for each retry or redirect.
            ASSERT_EQ(told.size(), 1u);
            EXPECT_NE(told[0].find(c.told), std::string::npos) << told[0];
        } else {
            EXPECT_TRUE(told.empty()) << told.front();
        }
    }
}

// The chosen release must come back from the cache without a new request, and the log must mention
// the choice only where it was a guess.
TEST_F(TitleLookupTest, TheReleaseThatFitsIsTakenAndRemembered)
{
    const struct {
        const char* answer;
        const char* catalog;
        const char* album;
        bool toldGuess;
    } cases[] = {
        {"lengths", "", "Fitting Tracks", false},
        {"barcodes", "4006381333931", "Disc Barcode", false},
        {"barcodes", "", "Other Barcode", true},  // nothing tells them apart: the first, said so
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + " " + c.catalog);
        QTemporaryDir fresh;
        cacheDir.swap(fresh);
        const std::size_t toldBefore = log.messages().size();
        Disc disc = plainDisc(3);
        // The catalogue number on the disc is the barcode that the choice goes by; without one,
        // two releases that differ only in their barcode cannot be told apart.
        disc.catalog = c.catalog;
        TitleLookup lookup(options(c.answer, 3, "none"));
        const auto heard = run(lookup, disc);
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(heard.back().album, c.album);
        EXPECT_EQ(log.messages().size() > toldBefore, c.toldGuess);
        // Empties the request log, so that the check below sees the second lookup's requests
        // alone.
        standIn->takeRequests();
        // The choice is the cache's: the next start asks nothing.
        TitleLookup again(options(c.answer, 3, "none"));
        EXPECT_EQ(run(again, disc).back().album, c.album);
        EXPECT_TRUE(standIn->takeRequests().empty());
    }
}

// A missing cover is noted in the cache with its time, so the archive is left alone until
// kNoCoverSeconds have passed.
TEST_F(TitleLookupTest, AReleaseWithoutACoverIsRememberedAsSuch)
{
    const Disc disc = plainDisc(3);
    TitleLookup first(options("found", 3, "none"));
    EXPECT_EQ(run(first, disc).back().album, "Stand-in Album");
    EXPECT_EQ(standIn->takeRequests().size(), 2u) << "the titles, then the cover the archive does not have";
    const auto entry = TitleCache(options("").cacheDirectory).read(discTocFor(disc)->id);
    ASSERT_TRUE(entry);
    // The time at which the archive had no cover; above 0 means it was recorded.
    EXPECT_GT(entry->noCoverAt, 0);

    TitleLookup second(options("found", 3, "none"));
    EXPECT_EQ(run(second, disc).back().album, "Stand-in Album");
    EXPECT_TRUE(standIn->takeRequests().empty()) << "the missing cover is not asked for again";

    // After a while the archive is asked again, and a cover it has by then is kept.
    TitleCache(options("").cacheDirectory)
        .writeFound(discTocFor(disc)->id, entry->release, QDateTime::currentSecsSinceEpoch() - kNoCoverSeconds - 1);
    // The entry just written dates its missing cover one second beyond the limit. The titles still
    // come from the cache, so the single request counted below is the one for the cover.
    TitleLookup later(options("found", 3, "cover"));
    EXPECT_FALSE(run(later, disc).back().coverPath.empty());
    EXPECT_EQ(standIn->takeRequests().size(), 1u);
}

TEST_F(TitleLookupTest, ABusyServiceIsWaitedForNoLongerThanTheCap)
{
    // It asks for an hour; the lookup waits its own cap, then asks again.
    TitleLookupOptions capped = options("busylong", 3, "none");
    // Far below the hour asked for, and well within the 8 seconds that run() allows.
    capped.maxRetryAfterSeconds = 2;
    TitleLookup lookup(capped);
    const auto heard = run(lookup, plainDisc(3));
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back().album, "Stand-in Album");
    const auto requests = standIn->takeRequests();
    ASSERT_GE(requests.size(), 2u);  // the disc id twice, then the cover
    EXPECT_NE(requests[1].path.find("discid/"), std::string::npos) << requests[1].path;
    // Twice the threshold, 1.6 seconds: more than the usual spacing of one second would give, so
    // this shows that the two-second cap was waited for.
    EXPECT_GE(requests[1].t - requests[0].t, 2 * kOneSecond);
}

// The same cleaning as in the reader's own test, but through the network, the lookup and the
// signal.
TEST_F(TitleLookupTest, UntrustedTitlesArriveCleaned)
{
    TitleLookup lookup(options("dirty", 3, "none"));
    const auto heard = run(lookup, plainDisc(3));
    ASSERT_FALSE(heard.empty());
    const DiscTitles& t = heard.back();
    EXPECT_EQ(t.album, "Bad [31m Album");
    EXPECT_EQ(t.albumArtist, "Evil Artist");
    ASSERT_EQ(t.tracks.size(), 3u);
    EXPECT_EQ(t.tracks[0].title, "Ring x");
    for (const TrackTitles& track : t.tracks)
        EXPECT_TRUE(clean(track.title) && clean(track.artist)) << track.title.size();
}

TEST_F(TitleLookupTest, TheCacheAnswersOfflineAndNotFoundIsBelievedADay)
{
    const Disc disc = plainDisc(3);
    {
        // The block ends the first lookup before the second begins, as a restart would, so the
        // titles can only come from disk.
        TitleLookup first(options("found"));
        ASSERT_EQ(run(first, disc).back().album, "Stand-in Album");
    }
    standIn->takeRequests();
    // The next start, the service gone: the titles and the cover at once.
    TitleLookupOptions gone = options("found");
    // Nothing is expected to answer at this address, so what is heard must be the cache's.
    gone.service = QUrl(QStringLiteral("http://127.0.0.1:9/ws/2/"));
    gone.coverArt = gone.service;
    TitleLookup second(gone);
    const auto heard = run(second, disc);
    // One set, with the cover already in it: a complete entry is not handed over in two steps.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].album, "Stand-in Album");
    EXPECT_FALSE(heard[0].coverPath.empty());

    // A corrupt entry is not believed: the service is asked again and the
    // entry mended.
    {
        QFile file(QString::fromStdString(cacheFile(disc)));
        // An entry broken off in the middle of a value, like a write that did not finish.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("{\"version\":1,\"found\":tr");
    }
    TitleLookup third(options("found"));
    EXPECT_EQ(run(third, disc).back().album, "Stand-in Album");
    EXPECT_EQ(standIn->takeRequests().size(), 1u);  // the cover was kept
    EXPECT_TRUE(TitleCache(options("").cacheDirectory).read(discTocFor(disc)->id));

    // "Not found" holds for a day, then the service is asked again.
    const Disc other = plainDisc(4);
    // Four tracks give a disc with another id, so the entries written above do not answer for it.
    TitleLookup unknown(options("notfound", 4));
    run(unknown, other);
    // One query by id and one by the track table; only after both is "not found" stored.
    EXPECT_EQ(standIn->takeRequests().size(), 2u);
    run(unknown, other);
    EXPECT_EQ(standIn->takeRequests().size(), 0u);
    // The time is set one second beyond kNotFoundSeconds, so the entry has run out and the next
    // run sends both queries again.
    TitleCache(options("").cacheDirectory).writeNotFound(discTocFor(other)->id, QDateTime::currentSecsSinceEpoch() - kNotFoundSeconds - 1);
    run(unknown, other);
    EXPECT_EQ(standIn->takeRequests().size(), 2u);
}

// What the disc says about itself is shown without the network, and stays in place when the
// service's titles arrive.
TEST_F(TitleLookupTest, OfflineSendsNothingAndCdTextWins)
{
    Disc disc = plainDisc(3);
    disc.title = "Disco";
    // Only the second track has a title of its own, so the others show whether gaps are filled in.
    disc.tracks[1].title = "Dos";
    TitleLookupOptions offline = options("found");
    offline.online = false;
    TitleLookup quiet(offline);
    auto heard = run(quiet, disc);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].album, "Disco");
    EXPECT_EQ(heard[0].tracks[1].title, "Dos");
    EXPECT_TRUE(standIn->takeRequests().empty());

    TitleLookup online(options("found"));
    heard = run(online, disc);
    // The disc's own titles come first, without waiting for the service, and the merged set after
    // them.
    ASSERT_GE(heard.size(), 2u);
    // The merge goes field by field: the album and track 2 keep the disc's text, while the artist
    // and track 1, which the disc leaves empty, come from the service.
    EXPECT_EQ(heard.back().album, "Disco");
    EXPECT_EQ(heard.back().albumArtist, "Stand-in Artist");
    EXPECT_EQ(heard.back().tracks[0].title, "Song 1");
    EXPECT_EQ(heard.back().tracks[1].title, "Dos");
}

// The spacing belongs to the lookup object, not to a disc, so it must hold across a disc taken out
// and those that follow.
TEST_F(TitleLookupTest, OneRequestASecondAcrossDiscsAndAGoneDiscIsDropped)
{
    TitleLookup lookup(options("fuzzy", 3, "none"));
    std::vector<DiscTitles> heard;
    QObject::connect(&lookup, &TitleLookup::titlesReady, [&heard](const DiscTitles& t) { heard.push_back(t); });
    // A disc taken out while its lookup is under way, and the next one.
    lookup.lookUp(plainDisc(3), 1);
    // One pass of the event loop gives the first lookup a chance to get under way before it is
    // dropped.
    QCoreApplication::processEvents();
    lookup.forget();
    // The same disc under a new number: forgetting it must not keep it from being looked up again.
    lookup.lookUp(plainDisc(3), 2);
    settle(lookup);
    Disc another = plainDisc(3);
    another.tracks[2].length += 75;
    lookup.lookUp(another, 3);
    settle(lookup);
    const auto requests = standIn->takeRequests();
    ASSERT_GE(requests.size(), 5u);
    // Compares neighbours through the whole list, so the steps from one disc's requests to the
    // next one's are checked too.
    for (std::size_t i = 1; i < requests.size(); ++i)
        EXPECT_GE(requests[i].t - requests[i - 1].t, kOneSecond) << requests[i].path;
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back().album, "Fuzzy Album");
}

}  // namespace tolvane::test

// The tests need a main of their own, as the event loop, the timers and the network classes of Qt
// work only while a QCoreApplication exists. It is made first and lives until the last test has
// run.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
