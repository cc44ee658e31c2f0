#include "device/channel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

using namespace tolvane;

namespace {

// Answers from a script and remembers what was sent with which buffer size.
// It writes junk after the NUL so reply cutting is put to the test.
class ScriptedSink : public CommandSink {
public:
    struct Sent {
        std::string command;
        std::size_t length;
    };

    int send(std::string_view command, char* reply, std::size_t length) override
    {
        sent.push_back({std::string(command), length});
        const std::string& text = replies[std::string(command)];
        if (reply && length > 0) {
            std::memset(reply, 'J', length);
            // Like the real layer: a reply that does not fit is not cut.
            const bool fits = text.size() < length;
            std::memcpy(reply, text.data(), fits ? text.size() : 0);
            reply[fits ? text.size() : 0] = '\0';
            if (!fits)
                return 263;
        }
        return code;
    }

    std::map<std::string, std::string> replies;
    std::vector<Sent> sent;
    int code = 0;
};

}  // namespace

TEST(Channel, QueriesSendTheirTextsWithTheirBufferLengths)
{
    ScriptedSink sink;
    Channel channel(sink);
    channel.queryMode();
    channel.queryLength();
    channel.queryPosition();
    channel.queryTrackCount();
    channel.queryTrackLength(7);
    channel.queryMediaPresent();
    channel.queryTrackLength(-3);
    channel.queryDiscText();
    channel.queryTrackText(12);
    channel.send("play cdaudio");

    const std::vector<std::pair<std::string, std::size_t>> expected = {
        {"status cdaudio mode", 15},
        {"status cdaudio length", 15},
        {"status cdaudio position", 25},
        {"status cdaudio number of tracks", 15},
        {"status cdaudio length track 7", 25},
        {"status cdaudio media present", 5},
        {"status cdaudio length track -3", 25},
        {"info cdaudio title", 1024},
        {"info cdaudio performer", 1024},
        {"info cdaudio title track 12", 1024},
        {"info cdaudio performer track 12", 1024},
        {"play cdaudio", 0},
    };
    ASSERT_EQ(sink.sent.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(sink.sent[i].command, expected[i].first);
        EXPECT_EQ(sink.sent[i].length, expected[i].second) << expected[i].first;
    }
}

TEST(Channel, RepliesAreCutAtTheFirstNul)
{
    ScriptedSink sink;
    sink.replies["status cdaudio mode"] = "stopped";
    sink.replies["status cdaudio position"] = "03:02:15:40";
    Channel channel(sink);
    channel.queryMode();
    channel.queryPosition();
    EXPECT_EQ(channel.status().mode, DriveMode::Stopped);
    EXPECT_EQ(channel.status().position, "03:02:15:40");
    EXPECT_EQ(channel.query("status cdaudio mode", 15), "stopped");
    EXPECT_EQ(channel.query("status cdaudio nothing scripted", 15), "");
}

TEST(Channel, CdTextLandsInItsOwnItems)
{
    ScriptedSink sink;
    sink.replies["info cdaudio title"] = "Disco";
    sink.replies["info cdaudio performer"] = "Banda";
    sink.replies["info cdaudio title track 3"] = "Canción";
    sink.replies["info cdaudio performer track 3"] = std::string(1024, 'x');  // too long to fit
    Channel channel(sink);
    channel.queryDiscText();
    channel.queryTrackText(3);
    const DeviceStatus& s = channel.status();
    EXPECT_EQ(s.discTitle, "Disco");
    EXPECT_EQ(s.discPerformer, "Banda");
    EXPECT_EQ(s.trackTitle, "Canción");
    EXPECT_EQ(s.trackPerformer, "");
    EXPECT_NE(s.lastResult, 0);
    channel.queryTrackText(4);
    EXPECT_EQ(channel.status().trackTitle, "");
    EXPECT_EQ(channel.status().discTitle, "Disco");
}

TEST(Channel, NumberOfTracksTakesTheLeadingNumber)
{
    const std::vector<std::pair<std::string, int>> cases = {
        {"12", 12}, {"", 0}, {"7 tracks", 7}, {"x12", 0}, {"99999999", 32767}, {"-4", -4}, {"+3", 3},
    };
    for (const auto& [reply, expected] : cases) {
        ScriptedSink sink;
        sink.replies["status cdaudio number of tracks"] = reply;
        Channel channel(sink);
        channel.queryTrackCount();
        EXPECT_EQ(channel.status().trackCount, expected) << '"' << reply << '"';
    }
}

TEST(Channel, OnlyTheExactWordTrueMeansMedia)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"true", true}, {"True", false}, {"TRUE", false}, {"true ", false}, {"", false}, {"false", false}, {"tru", false},
    };
    for (const auto& [reply, expected] : cases) {
        ScriptedSink sink;
        sink.replies["status cdaudio media present"] = reply;
        Channel channel(sink);
        channel.queryMediaPresent();
        EXPECT_EQ(channel.status().mediaPresent, expected) << '"' << reply << '"';
    }
}

TEST(Channel, EveryCommandStoresItsResultCode)
{
    ScriptedSink sink;
    Channel channel(sink);
    sink.code = 263;
    channel.send("play cdaudio");
    EXPECT_EQ(channel.status().lastResult, 263);
    sink.code = 0;
    channel.queryMode();
    EXPECT_EQ(channel.status().lastResult, 0);
    sink.code = 5;
    channel.queryMediaPresent();
    EXPECT_EQ(channel.status().lastResult, 5);
}

TEST(LeadingNumber, ReadsTheDecimalAtTheStart)
{
    EXPECT_EQ(leadingNumber("247333"), 247333);
    EXPECT_EQ(leadingNumber("03:02:15:40"), 3);
    EXPECT_EQ(leadingNumber(""), 0);
    EXPECT_EQ(leadingNumber("-"), 0);
    EXPECT_EQ(leadingNumber(" 5"), 0);
    EXPECT_EQ(leadingNumber("99999999999999999999999"), LLONG_MAX);
}

TEST(Channel, TheModeWordBecomesAModeWhereItEnters)
{
    const std::pair<const char*, std::optional<DriveMode>> cases[] = {
        {"playing", DriveMode::Playing}, {"paused", DriveMode::Paused},  {"stopped", DriveMode::Stopped},
        {"seeking", DriveMode::Seeking}, {"open", DriveMode::Open},      {"not ready", DriveMode::NotReady},
        {"Playing", std::nullopt},       {"playing ", std::nullopt},     {"playng", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [word, mode] : cases) {
        SCOPED_TRACE(word);
        ScriptedSink sink;
        sink.replies["status cdaudio mode"] = word;
        Channel channel(sink);
        EXPECT_EQ(channel.queryMode(), mode);
        EXPECT_EQ(channel.status().mode, mode);
    }
    ScriptedSink failing;
    failing.replies["status cdaudio mode"] = "playing";
    failing.code = 263;
    Channel channel(failing);
    channel.queryMode();
    EXPECT_EQ(channel.status().lastResult, 263);
}
