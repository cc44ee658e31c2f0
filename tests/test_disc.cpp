// The disc's arithmetic: times, mode words, numbers and the track lookups.

#include "drive/disc.h"

#include <gtest/gtest.h>

using namespace tolvane;

TEST(DiscTime, MillisecondsAndFrames)
{
    struct Case {
        std::int64_t ms;
        Frame frame;  // the nearest
    };
    const Case cases[] = {{0, 0}, {6, 0}, {7, 1}, {13, 1}, {1000, 75}, {1013, 76}, {2000, 150}, {245333, 18400}};
    for (const Case& c : cases)
        EXPECT_EQ(framesFromMs(c.ms), c.frame) << c.ms;
    EXPECT_EQ(msFromFrames(1), 13);
    EXPECT_EQ(msFromFrames(150), 2000);
    // A frame's own time always leads back to it.
    for (Frame f = 0; f < 20000; ++f)
        ASSERT_EQ(framesFromMs(msFromFrames(f)), f) << f;

    EXPECT_EQ(msfText(0), "00:00:00");
    EXPECT_EQ(msfText(kFirstTrackStart), "00:02:00");
    EXPECT_EQ(msfText(4 * 60 * 75 + 5 * 75 + 25), "04:05:25");
    EXPECT_EQ(msfText(100 * 60 * 75 + 1), "100:00:01");
    EXPECT_EQ(kSamplesPerSector, 588);
    EXPECT_EQ(kBytesPerSector, 2352);
}

TEST(DiscText, NumbersAndModeWords)
{
    EXPECT_EQ(readNumber("0"), 0);
    EXPECT_EQ(readNumber("007"), 7);
    EXPECT_EQ(readNumber("999999999999"), 999999999999);
    for (const char* bad : {"", "1234567890123", "-1", "+1", " 1", "1 ", "1a", "0x10", "1.5"})
        EXPECT_EQ(readNumber(bad), std::nullopt) << '"' << bad << '"';

    for (DriveMode mode : {DriveMode::Stopped, DriveMode::Playing, DriveMode::Seeking, DriveMode::Paused,
                           DriveMode::Open, DriveMode::NotReady})
        EXPECT_EQ(modeFromWord(modeWord(mode)), mode) << modeWord(mode);
    EXPECT_EQ(modeWord(DriveMode::NotReady), "not ready");
    EXPECT_EQ(modeFromWord("notready"), DriveMode::NotReady);
    for (const char* bad : {"", "Playing", "spinning", "not  ready"})
        EXPECT_EQ(modeFromWord(bad), std::nullopt) << bad;
}

TEST(DiscLookups, TracksRunsAndLength)
{
    // Two audio tracks, then an enhanced CD's data session after the gap.
    Disc disc;
    disc.tracks = {{1, 150, 1000, true, {}, {}, {}, false}, {2, 1150, 2000, true, {}, {}, {}, false}, {3, 3150 + kSessionGap, 1000, false, {}, {}, {}, false}};
    const Frame dataStart = 3150 + kSessionGap;
    struct Case {
        Frame at;
        int shownTrack;  // trackAt
        int audioTrack;  // audioTrackAt, 0: none
        Frame runEnd;
    };
    const Case cases[] = {
        {0, 1, 0, 0},                    // lead-in
        {150, 1, 1, 3150},
        {1149, 1, 1, 3150},
        {1150, 2, 1, 3150},              // a boundary is the end of one track and the start of the next
        {3150, 2, 2, 3150},              // where play stops still shows the last audio track
        {5000, 2, 0, 5000},              // inside the gap
        {dataStart, 2, 0, dataStart},
        {dataStart + 1, 3, 0, dataStart + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        ASSERT_NE(trackAt(disc, c.at), nullptr);
        EXPECT_EQ(trackAt(disc, c.at)->number, c.shownTrack);
        const Track* audio = audioTrackAt(disc, c.at);
        EXPECT_EQ(audio ? audio->number : 0, c.audioTrack);
        EXPECT_EQ(audioRunEnd(disc, c.at), c.runEnd);
    }
    EXPECT_EQ(discLength(disc), 3000);
    EXPECT_EQ(firstTrackStart(disc), 150);
    EXPECT_EQ(firstAudioTrack(disc)->number, 1);

    // A gap between two audio tracks (a multi-session disc of audio only)
    // ends the run as well: a play must not cross silence the disc does not hold.
    Disc gapped;
    gapped.tracks = {{1, 150, 1000, true, {}, {}, {}, false}, {2, 1150 + kSessionGap, 1000, true, {}, {}, {}, false}};
    const Frame secondStart = 1150 + kSessionGap;
    const Case gappedCases[] = {
        {150, 1, 1, 1150},
        {1149, 1, 1, 1150},
        {1150, 1, 1, 1150},             // the first track's end, before the gap
        {1151, 1, 0, 1151},             // inside the gap
        {secondStart, 2, 2, secondStart + 1000},
        {secondStart + 999, 2, 2, secondStart + 1000},
    };
    for (const Case& c : gappedCases) {
        SCOPED_TRACE(c.at);
        EXPECT_EQ(trackAt(gapped, c.at)->number, c.shownTrack);
        const Track* audio = audioTrackAt(gapped, c.at);
        EXPECT_EQ(audio ? audio->number : 0, c.audioTrack);
        EXPECT_EQ(audioRunEnd(gapped, c.at), c.runEnd);
    }

    Disc dataFirst;
    dataFirst.tracks = {{1, 150, 5000, false, {}, {}, {}, false}, {2, 5150, 4000, true, {}, {}, {}, false}};
    EXPECT_EQ(firstAudioTrack(dataFirst)->number, 2);
    EXPECT_EQ(trackAt(dataFirst, 150)->number, 1);
    EXPECT_EQ(audioTrackAt(dataFirst, 150), nullptr);
    EXPECT_EQ(discLength(dataFirst), 9000);

    const Disc empty;
    EXPECT_EQ(trackAt(empty, 150), nullptr);
    EXPECT_EQ(firstAudioTrack(empty), nullptr);
    EXPECT_EQ(firstTrackStart(empty), kFirstTrackStart);
    EXPECT_EQ(discLength(empty), 0);
}

TEST(DiscLookups, HiddenTrackBeforeTrackOne)
{
    // Track 1 starts 100 frames late: the hidden audio before it is track 0.
    const Disc disc = discFromToc({{1, 250, true}, {2, 1250, true}}, 2250, 0);
    ASSERT_TRUE(disc.hidden);
    EXPECT_EQ(disc.hidden->number, 0);
    EXPECT_EQ(disc.hidden->start, kFirstTrackStart);
    EXPECT_EQ(disc.hidden->length, 100);
    EXPECT_TRUE(disc.hidden->audio);
    EXPECT_EQ(disc.tracks.size(), 2u);
    const struct {
        Frame at;
        int shownTrack;
        int audioTrack;  // -1: none
        Frame runEnd;
    } cases[] = {
        {0, 0, -1, 0},  // the lead-in
        {150, 0, 0, 2250},
        {249, 0, 0, 2250},
        {250, 1, 1, 2250},
        {2250, 2, 2, 2250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        EXPECT_EQ(trackAt(disc, c.at)->number, c.shownTrack);
        const Track* audio = audioTrackAt(disc, c.at);
        EXPECT_EQ(audio ? audio->number : -1, c.audioTrack);
        EXPECT_EQ(audioRunEnd(disc, c.at), c.runEnd);
    }
    EXPECT_EQ(firstTrackStart(disc), 250) << "the disc starts with track 1";
    EXPECT_EQ(discLength(disc), 2000);

    // Less than a second late is a pregap, not a track; nor is what comes
    // before a data track.
    for (const std::vector<TocEntry>& toc : {std::vector<TocEntry>{{1, 150 + kHiddenTrackMinimum - 1, true}},
                                             std::vector<TocEntry>{{1, 1000, false}, {2, 2000, true}}})
        EXPECT_FALSE(discFromToc(toc, 5000, 0).hidden);
    EXPECT_TRUE(discFromToc({{1, 150 + kHiddenTrackMinimum, true}}, 5000, 0).hidden);
}

TEST(DiscLookups, DataTrackStarts)
{
    // Audio, then data right after it, as a single-session image has them.
    const Disc disc = discFromToc({{1, 150, true}, {2, 900, true}, {3, 1500, false}}, 2000, 0);
    EXPECT_TRUE(dataTrackStartsAt(disc, 1500));
    EXPECT_FALSE(dataTrackStartsAt(disc, 900));
    EXPECT_FALSE(dataTrackStartsAt(disc, 1501));
    EXPECT_EQ(audioTrackAt(disc, 1500)->number, 2) << "also the end of the audio before it";
}

TEST(DiscFromToc, LengthsFollowStartsExceptAcrossASessionGap)
{
    struct Case {
        const char* what;
        std::vector<TocEntry> toc;
        Frame leadOut;
        Frame lastSession;
        std::vector<Frame> lengths;
    };
    const Case cases[] = {
        {"audio only", {{1, 150, true}, {2, 1150, true}}, 3150, 0, {1000, 2000}},
        {"audio then data, one session", {{1, 150, true}, {2, 900, false}}, 1200, 0, {750, 300}},
        {"enhanced CD", {{1, 150, true}, {2, 20150, true}, {3, 51550, false}}, 60000, 51550, {20000, 31400 - kSessionGap, 8450}},
        {"data first", {{1, 150, false}, {2, 5150, true}}, 9150, 0, {5000, 4000}},
        {"single session disc read as multi", {{1, 150, true}, {2, 900, true}}, 1200, 150, {750, 300}},
    };
    for (const Case& c : cases) {
        const Disc disc = discFromToc(c.toc, c.leadOut, c.lastSession);
        ASSERT_EQ(disc.tracks.size(), c.lengths.size()) << c.what;
        for (std::size_t i = 0; i < c.lengths.size(); ++i) {
            EXPECT_EQ(disc.tracks[i].length, c.lengths[i]) << c.what << ", track " << i + 1;
            EXPECT_EQ(disc.tracks[i].start, c.toc[i].start) << c.what;
            EXPECT_EQ(disc.tracks[i].audio, c.toc[i].audio) << c.what;
        }
    }
}

