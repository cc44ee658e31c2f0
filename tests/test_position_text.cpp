// The device's position texts both ways: what is written reads back as the
// same value, and anything but the exact form reads as none.

#include "device/position_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

using namespace tolvane;

TEST(PositionText, WrittenTextsReadBackTheSame)
{
    const struct {
        Tmsf at;
        const char* tmsf;
    } cases[] = {
        {{0, {0, 0, 0}}, "00:00:00:00"},
        {{1, {0, 0, 74}}, "01:00:00:74"},
        {{3, {2, 15, 40}}, "03:02:15:40"},
        {{12, {0, 59, 0}}, "12:00:59:00"},
        {{99, {99, 59, 74}}, "99:99:59:74"},
        {{7, {100, 0, 1}}, "07:100:00:01"},  // a long image: minutes pass two digits
        {{2, {kMaxMinutes, 59, 74}}, "02:9999999:59:74"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tmsf);
        EXPECT_EQ(tmsfText(c.at), c.tmsf);
        EXPECT_EQ(parseTmsf(c.tmsf), c.at);
        const std::string msf = msfText(framesOf(c.at.time));
        EXPECT_EQ(msf, std::string(c.tmsf).substr(3));
        EXPECT_EQ(parseMsf(msf), c.at.time);
        EXPECT_EQ(msfFromFrames(framesOf(c.at.time)), c.at.time);
        // The argument form takes back what fits its three-digit fields.
        if (c.at.time.minutes < 1000) {
            EXPECT_EQ(parseTmsfArgument(c.tmsf), c.at);
        }
    }
    for (std::int64_t ms : {0LL, 1LL, 999LL, 2000LL, 247333LL, 999'999'999'999'999LL}) {
        SCOPED_TRACE(ms);
        EXPECT_EQ(parseMs(msText(ms)), ms);
    }
}

TEST(PositionText, FramesAndMilliseconds)
{
    EXPECT_EQ(msfFromFrames(4 * 60 * 75 + 5 * 75 + 25), (Msf{4, 5, 25}));
    EXPECT_EQ(msfFromFrames(74), (Msf{0, 0, 74}));
    EXPECT_EQ(msfFromFrames(75), (Msf{0, 1, 0}));
    EXPECT_EQ(msfFromFrames(60 * 75 - 1), (Msf{0, 59, 74}));
    EXPECT_EQ(msfFromFrames(-1), (Msf{0, 0, 0})) << "before the start is the start";
    EXPECT_EQ(msOf({4, 5, 25}), 245'333);
    EXPECT_EQ(msOf({0, 0, 74}), 986);
    EXPECT_EQ(msIntoTrack("03:02:15:40"), 135'533);
    EXPECT_EQ(msIntoTrack(""), std::nullopt);
    EXPECT_EQ(msIntoTrack("247333"), std::nullopt) << "a millisecond reply is no tmsf position";
}

TEST(PositionText, AnythingButTheExactFormIsRefused)
{
    for (const char* bad : {"", "3", "03:02:15", "03:02:15:40:00", "03:02:60:00", "03:02:15:75", "100:00:00:00",
                            "3:02:15:40", "03:02:5:40", "03:02:15:4", "-3:02:15:40", "03:-2:15:40", "03:02:15:40 ",
                            " 03:02:15:40", "03:+2:15:40", "03:02:15:4x", "03:99999999:00:00", "aa:bb:cc:dd"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(parseTmsf(bad), std::nullopt);
    }
    for (const char* bad : {"", "04:05", "04:60:00", "04:05:75", "4:05:25", "-4:05:25", "04:05:25:00", "99999999:00:00"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(parseMsf(bad), std::nullopt);
    }
    for (const char* bad : {"", "-1", "+1", " 1", "1 ", "12ab", "1.5", "1000000000000000", "99999999999999999999999"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(parseMs(bad), std::nullopt);
    }
    for (const char* bad : {"", "1::", "1:00:60", "1:00:00:75", "1:00:00:00:00", "start", "1000", "-1", "1:-1"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(parseTmsfArgument(bad), std::nullopt);
    }
}

TEST(PositionText, TheDisplaysTwoDigitPattern)
{
    const struct {
        long long n;
        const char* text;
    } cases[] = {{0, "00"}, {5, "05"}, {59, "59"}, {99, "99"}, {123, "123"}, {-5, "-05"}, {-123, "-123"},
                 {LLONG_MIN, "-9223372036854775808"}, {LLONG_MAX, "9223372036854775807"}};
    for (const auto& c : cases)
        EXPECT_EQ(twoDigitText(c.n), c.text) << c.n;
    EXPECT_EQ(msText(-5), "-5");
}
