#include "captured_log.h"
#include "demo_disc.h"
#include "device/errors.h"
#include "sim_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

using namespace tolvane;
using tolvane::test::CapturedLog;
using tolvane::test::SimDevice;

namespace {

// Track 1: 245333 ms, track 2: 180000 ms, track 3: a data track of 60000 ms.
const std::string kDisc = "sim:245333,180000,d60000";

struct Case {
    const char* command;
    const char* reply;
};

}  // namespace

TEST(CommandLayer, StatusRepliesInTmsf)
{
    SimDevice dev(kDisc);
    dev.ok("set cdaudio time format tmsf");
    const Case cases[] = {
        {"status cdaudio mode", "stopped"},
        {"status cdaudio length", "07:05:25"},
        {"status cdaudio position", "01:00:00:00"},
        {"status cdaudio number of tracks", "3"},
        {"status cdaudio length track 1", "04:05:25"},
        {"status cdaudio length track 01", "04:05:25"},
        {"status cdaudio length track 2", "03:00:00"},
        {"status cdaudio length track 3", "01:00:00"},
        {"status cdaudio position track 2", "02:00:00:00"},
        {"status cdaudio position track 02", "02:00:00:00"},
        {"status cdaudio position track 3", "03:00:00:00"},  // though it starts where track 2 ends
        {"status cdaudio type track 1", "audio"},
        {"status cdaudio type track 3", "other"},
        {"status cdaudio media present", "true"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dev.reply(c.command), c.reply) << c.command;
}

TEST(CommandLayer, StatusRepliesInMilliseconds)
{
    SimDevice dev(kDisc);
    dev.ok("set cdaudio time format milliseconds");
    const Case cases[] = {
        {"status cdaudio mode", "stopped"},
        {"status cdaudio length", "425333"},
        {"status cdaudio position", "2000"},
        {"status cdaudio number of tracks", "3"},
        {"status cdaudio length track 1", "245333"},
        {"status cdaudio length track 3", "60000"},
        {"status cdaudio position track 1", "2000"},
        {"status cdaudio position track 2", "247333"},
        {"status cdaudio position track 03", "427333"},
        {"status cdaudio media present", "true"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dev.reply(c.command), c.reply) << c.command;
}

TEST(CommandLayer, TimeFormatStaysUntilChanged)
{
    SimDevice dev(kDisc);
    dev.ok("set cdaudio time format milliseconds");
    dev.ok("play cdaudio from 247333");
    EXPECT_EQ(dev.reply("status cdaudio position"), "247333");
    EXPECT_EQ(dev.reply("status cdaudio position"), "247333");
    dev.ok("set cdaudio time format tmsf");
    EXPECT_EQ(dev.reply("status cdaudio position"), "02:00:00:00");
}

TEST(CommandLayer, PlayAndSeekArguments)
{
    // Each argument form in the format it is sent in, and where it lands.
    const struct {
        const char* format;
        const char* argument;
        const char* position;  // tmsf
    } cases[] = {
        {"tmsf", "2", "02:00:00:00"},
        {"tmsf", "02", "02:00:00:00"},
        {"tmsf", "  2", "02:00:00:00"},
        {"tmsf", "02:00:00:00", "02:00:00:00"},
        {"tmsf", "1:02:03:04", "01:02:03:04"},
        {"tmsf", "01:04:05:25", "02:00:00:00"},  // the end of track 1 starts track 2
        {"milliseconds", "247333", "02:00:00:00"},
        {"milliseconds", "2014", "01:00:00:01"},   // nearest sector: 151.05
        {"milliseconds", "2006", "01:00:00:00"},   // nearest sector: 150.45
        {"milliseconds", "0", "01:00:00:00"},      // the lead-in plays as track 1
        {"milliseconds", "250000", "02:00:02:50"},
    };
    for (const auto& c : cases) {
        for (const char* verb : {"seek cdaudio to ", "play cdaudio from "}) {
            SimDevice dev(kDisc);
            dev.ok(std::string("set cdaudio time format ") + c.format);
            dev.ok(verb + std::string(c.argument));
            dev.ok("set cdaudio time format tmsf");
            EXPECT_EQ(dev.reply("status cdaudio position"), c.position) << verb << c.argument;
            EXPECT_EQ(dev.reply("status cdaudio mode"), verb[0] == 's' ? "stopped" : "playing") << verb << c.argument;
        }
    }
}

TEST(CommandLayer, TrackStartReplyIsAcceptedBack)
{
    for (const char* format : {"tmsf", "milliseconds"}) {
        SimDevice dev(kDisc);
        dev.ok(std::string("set cdaudio time format ") + format);
        const std::string start = dev.reply("status cdaudio position track 2");
        dev.ok("seek cdaudio to " + start);
        EXPECT_EQ(dev.reply("status cdaudio position"), start) << format;
        dev.ok("play cdaudio from " + start);
        EXPECT_EQ(dev.reply("status cdaudio position"), start) << format;
    }
}

TEST(CommandLayer, PlayOrSeekOntoADataTrackIsRefusedAndTheDiscPlaysOn)
{
    SimDevice dev(kDisc);
    dev.ok("play cdaudio from 02:01:00:00");
    const struct {
        const char* format;
        const char* command;
    } cases[] = {
        {"tmsf", "play cdaudio from 3"},
        {"tmsf", "play cdaudio from 03:00:00:00"},  // the start the device reports for track 3
        {"tmsf", "seek cdaudio to 03:00:00:00"},
        {"tmsf", "play cdaudio from 02:03:00:00"},  // the end of track 2, where track 3 starts
        {"tmsf", "seek cdaudio to 02:03:00:00"},
        {"milliseconds", "play cdaudio from 427333"},
        {"milliseconds", "seek cdaudio to 427333"},
        {"milliseconds", "play cdaudio from 450000"},
    };
    for (const auto& c : cases) {
        dev.ok(std::string("set cdaudio time format ") + c.format);
        EXPECT_EQ(dev.send(c.command).first, kDataTrack) << c.command;
    }
    dev.ok("set cdaudio time format tmsf");
    EXPECT_EQ(dev.reply("status cdaudio mode"), "playing");
    EXPECT_EQ(dev.reply("status cdaudio position"), "02:01:00:00");
    // Short of its end, track 2 still plays.
    dev.ok("play cdaudio from 02:02:59:74");
    EXPECT_EQ(dev.reply("status cdaudio mode"), "playing");
}

TEST(CommandLayer, HiddenAudioIsTrackZero)
{
    // Two seconds of audio before track 1's first index.
    const std::string hidden = "sim:h2000,10000,5000";
    {
        SimDevice dev(hidden);
        const Case tmsf[] = {
            {"status cdaudio number of tracks", "2"},
            {"status cdaudio length", "00:15:00"},
            {"status cdaudio length track 0", "00:02:00"},
            {"status cdaudio position track 0", "00:00:00:00"},
            {"status cdaudio position track 1", "01:00:00:00"},
            {"status cdaudio type track 0", "audio"},
            {"status cdaudio position", "01:00:00:00"},
        };
        for (const Case& c : tmsf)
            EXPECT_EQ(dev.reply(c.command), c.reply) << c.command;
        dev.ok("set cdaudio time format milliseconds");
        const Case ms[] = {
            {"status cdaudio length track 0", "2000"},
            {"status cdaudio position track 0", "2000"},
            {"status cdaudio position track 1", "4000"},
        };
        for (const Case& c : ms)
            EXPECT_EQ(dev.reply(c.command), c.reply) << c.command;
    }
    const struct {
        const char* format;
        const char* argument;
        const char* position;  // tmsf
    } plays[] = {
        {"tmsf", "0", "00:00:00:00"},
        {"tmsf", " 0", "00:00:00:00"},  // typed: "play cdaudio from  0"
        {"tmsf", "00", "00:00:00:00"},
        {"tmsf", "00:00:01:30", "00:00:01:30"},
        {"tmsf", "00:00:02:00", "01:00:00:00"},  // the end of the hidden audio starts track 1
        {"milliseconds", "2000", "00:00:00:00"},
        {"milliseconds", "0", "00:00:00:00"},  // the lead-in plays as the hidden audio
        {"milliseconds", "3000", "00:00:01:00"},
        {"milliseconds", "4000", "01:00:00:00"},
    };
    for (const auto& c : plays) {
        SimDevice dev(hidden);
        dev.ok(std::string("set cdaudio time format ") + c.format);
        dev.ok(std::string("play cdaudio from ") + c.argument);
        dev.ok("set cdaudio time format tmsf");
        EXPECT_EQ(dev.reply("status cdaudio position"), c.position) << c.argument;
        EXPECT_EQ(dev.reply("status cdaudio mode"), "playing") << c.argument;
    }
    SimDevice dev(hidden);
    dev.ok("play cdaudio from  0");
    dev.clock.advance(2500);
    EXPECT_EQ(dev.reply("status cdaudio position"), "01:00:00:37") << "plays on into track 1";

    // Without a second of audio before track 1 there is no track 0.
    for (const char* disc : {"sim:10000,5000", "sim:h900,10000"}) {
        SimDevice none(disc);
        EXPECT_EQ(none.send("play cdaudio from  0").first, kOutOfRange) << disc;
        EXPECT_EQ(none.send("status cdaudio length track 0").first, kOutOfRange) << disc;
        EXPECT_EQ(none.reply("status cdaudio position"), "01:00:00:00") << disc;
        none.ok("set cdaudio time format milliseconds");
        none.ok("play cdaudio from 2000");
        none.ok("set cdaudio time format tmsf");
        EXPECT_EQ(none.reply("status cdaudio position"), "01:00:00:00") << disc;
    }
}

TEST(CommandLayer, CdTextOfTheDiscAndItsTracks)
{
    SimDevice dev(kDisc);
    dev.sim->setDiscText("Álbum de prueba", "Los Simulados");
    dev.sim->insertDisc({{.lengthMs = 245333, .audio = true, .title = "Uno", .performer = "Ana"},
                         {.lengthMs = 180000, .audio = true, .title = "Dos", .performer = ""},
                         {.lengthMs = 60000, .audio = false, .title = "Datos", .performer = ""}});
    const Case cases[] = {
        {"info cdaudio title", "Álbum de prueba"},
        {"info cdaudio performer", "Los Simulados"},
        {"info cdaudio title track 1", "Uno"},
        {"info cdaudio title track 02", "Dos"},
        {"info cdaudio title track 3", "Datos"},
        {"info cdaudio performer track 1", "Ana"},
        {"info cdaudio performer track 2", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dev.reply(c.command), c.reply) << c.command;

    const struct {
        const char* command;
        int code;
    } refused[] = {
        {"info cdaudio title track 0", kOutOfRange},
        {"info cdaudio performer track 4", kOutOfRange},
        {"info cdaudio title track", kBadArgument},
        {"info cdaudio title track x", kBadArgument},
        {"info cdaudio title now", kExtraWords},
        {"info cdaudio title track 1 2", kExtraWords},
        {"info cdaudio", kUnknownCommand},
        {"info cdaudio length", kUnknownCommand},
        {"info cdrom title", kWrongDevice},
    };
    for (const auto& c : refused) {
        auto [code, reply] = dev.send(c.command);
        EXPECT_EQ(code, c.code) << c.command;
        EXPECT_EQ(reply, "") << c.command;
    }
    // A title longer than the caller's buffer is refused whole, not cut.
    EXPECT_EQ(dev.send("info cdaudio title", 10), std::make_pair(int(kReplyTooLong), std::string()));

    dev.ok("set cdaudio door open");
    EXPECT_EQ(dev.send("info cdaudio title").first, kNoDisc);
    EXPECT_EQ(dev.send("info cdaudio title track 1").first, kNoDisc);
}

TEST(CommandLayer, NoCdTextGivesEmptyReplies)
{
    SimDevice dev(kDisc);
    for (const char* command : {"info cdaudio title", "info cdaudio performer", "info cdaudio title track 1",
                                "info cdaudio performer track 3"}) {
        auto [code, reply] = dev.send(command);
        EXPECT_EQ(code, kOk) << command;
        EXPECT_EQ(reply, "") << command;
    }
}

TEST(CommandLayer, CdTextOfTheDemoImage)
{
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);  // nothing plays here
    DriveFailure why;
    auto drive = createDrive(std::string(TOLVANE_DEMO_DIR) + "/demo.cue", {}, why);
    ASSERT_NE(drive, nullptr) << driveFailureText(why);
    CommandLayer layer(std::move(drive));
    auto reply = [&layer](const std::string& command) {
        char text[256];
        EXPECT_EQ(layer.send(command, text, sizeof text), kOk) << command;
        return std::string(text);
    };
    ASSERT_EQ(layer.send("open cdaudio", nullptr, 0), kOk);
    EXPECT_EQ(reply("info cdaudio title"), demo::kDiscTitle);
    EXPECT_EQ(reply("info cdaudio performer"), demo::kDiscPerformer);
    for (const demo::Track& t : demo::kDemoTracks) {
        const std::string n = std::to_string(t.number);
        EXPECT_EQ(reply("info cdaudio title track " + n), t.title);
        EXPECT_EQ(reply("info cdaudio performer track " + n), t.performer);
    }
    char text[256];
    EXPECT_EQ(layer.send("info cdaudio title track 6", text, sizeof text), kOutOfRange);
}

// The demo disc's MusicBrainz disc id, as libdiscid computes it from the
// demo table (checked against libdiscid in the titles' tests).
constexpr std::string_view kDemoDiscId = "fKLwxDf479bhihb3OHDY7.0EWrs-";

class DemoImageCodes : public testing::TestWithParam<const char*> {};

TEST_P(DemoImageCodes, CatalogueNumberIsrcsAndIdentity)
{
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);  // nothing plays here
    DriveFailure why;
    auto drive = createDrive(std::string(TOLVANE_DEMO_DIR) + "/" + GetParam(), {}, why);
    ASSERT_NE(drive, nullptr) << driveFailureText(why);
    CommandLayer layer(std::move(drive));
    auto reply = [&layer](const std::string& command) {
        char text[256];
        EXPECT_EQ(layer.send(command, text, sizeof text), kOk) << command;
        return std::string(text);
    };
    ASSERT_EQ(layer.send("open cdaudio", nullptr, 0), kOk);
    EXPECT_EQ(reply("info cdaudio upc"), demo::kDemoCatalog);
    EXPECT_EQ(reply("info cdaudio identity"), kDemoDiscId);
    for (std::size_t i = 0; i < demo::kDemoTracks.size(); ++i)
        EXPECT_EQ(reply("info cdaudio isrc track " + std::to_string(i + 1)), demo::kDemoIsrcs[i]);
    char text[256];
    EXPECT_EQ(layer.send("info cdaudio isrc track 6", text, sizeof text), kOutOfRange);
}

INSTANTIATE_TEST_SUITE_P(Formats, DemoImageCodes, testing::Values("demo.cue", "demo.toc", "demo.nrg"),
                         [](const auto& row) { return std::string(row.param).substr(5); });

TEST(CommandLayer, ADiscThatNamesNoCodesGivesEmptyReplies)
{
    SimDevice dev(kDisc);
    for (const char* command : {"info cdaudio upc", "info cdaudio isrc track 1", "info cdaudio isrc track 3"}) {
        auto [code, reply] = dev.send(command);
        EXPECT_EQ(code, kOk) << command;
        EXPECT_EQ(reply, "") << command;
    }
    // The identity of the audio alone: the data track after it is left out.
    auto [code, id] = dev.send("info cdaudio identity");
    EXPECT_EQ(code, kOk);
    EXPECT_EQ(id.size(), 28u);
    SimDevice audioOnly("sim:245333,180000");
    EXPECT_EQ(audioOnly.send("info cdaudio identity").second, id);
    SimDevice other("sim:245333,190000");
    EXPECT_NE(other.send("info cdaudio identity").second, id);
    EXPECT_EQ(dev.send("info cdaudio isrc track 4").first, kOutOfRange);
    EXPECT_EQ(dev.send("info cdaudio product").first, kUnknownCommand);
}

TEST(CommandLayer, RejectsWhatIsNotInTheVocabulary)
{
    SimDevice dev(kDisc);
    const struct {
        const char* command;
        int code;
    } cases[] = {
        {"", kUnknownCommand},
        {"bogus cdaudio", kUnknownCommand},
        {"Play cdaudio", kUnknownCommand},
        {"status cdaudio modes", kUnknownCommand},
        {"status cdaudio", kUnknownCommand},
        {"set cdaudio time format msf", kUnknownCommand},
        {"set cdaudio door", kUnknownCommand},
        {"play cdrom", kWrongDevice},
        {"play", kWrongDevice},
        {"status  cdaudio mode", kWrongDevice},
        {"status CDAUDIO mode", kWrongDevice},
        {"play cdaudio now", kExtraWords},
        {"open cdaudio shareable", kExtraWords},
        {"status cdaudio mode now", kExtraWords},
        {"status cdaudio mode ", kExtraWords},
        {"status cdaudio length track 1 2", kExtraWords},
        {"seek cdaudio to start now", kExtraWords},
        {"play cdaudio from 2 to 3", kExtraWords},
        {"status cdaudio length track", kBadArgument},
        {"status cdaudio length track x", kBadArgument},
        {"status cdaudio length track -1", kBadArgument},
        {"status cdaudio length track  1", kExtraWords},
        {"play cdaudio from ", kBadArgument},
        {"play cdaudio from", kBadArgument},
        {"play cdaudio from 1::", kBadArgument},
        {"play cdaudio from 1:00:60", kBadArgument},
        {"play cdaudio from 1:00:00:75", kBadArgument},
        {"play cdaudio from 1:00:00:00:00", kBadArgument},
        {"play cdaudio from start", kBadArgument},
        {"status cdaudio length track 0", kOutOfRange},
        {"status cdaudio length track 4", kOutOfRange},
        {"status cdaudio type track 0", kOutOfRange},
        {"status cdaudio type track", kBadArgument},
        {"play cdaudio from 4", kOutOfRange},
        {"play cdaudio from 01:04:05:26", kOutOfRange},
        {"seek cdaudio to 00", kOutOfRange},
        {"play cdaudio from 3", kDataTrack},
        {"seek cdaudio to 03:00:10:00", kDataTrack},
    };
    for (const auto& c : cases) {
        auto [code, reply] = dev.send(c.command);
        EXPECT_EQ(code, c.code) << '"' << c.command << '"';
        EXPECT_EQ(reply, "") << c.command;
    }
    // A refused command leaves the disc where it was.
    EXPECT_EQ(dev.reply("status cdaudio position"), "01:00:00:00");
    EXPECT_EQ(dev.reply("status cdaudio mode"), "stopped");
}

TEST(CommandLayer, RejectsBadMillisecondArguments)
{
    SimDevice dev(kDisc);
    dev.ok("set cdaudio time format milliseconds");
    const struct {
        const char* command;
        int code;
    } cases[] = {
        {"seek cdaudio to 999999999", kOutOfRange},
        {"seek cdaudio to 12ab", kBadArgument},
        {"seek cdaudio to -5", kBadArgument},
        {"seek cdaudio to 02:00:00:00", kBadArgument},
        {"play cdaudio from 430000", kDataTrack},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dev.send(c.command).first, c.code) << c.command;
}

TEST(CommandLayer, NothingButCloseWorksWhileClosed)
{
    SimDevice dev(kDisc, false);
    const char* commands[] = {
        "status cdaudio mode", "status cdaudio media present", "set cdaudio time format tmsf",
        "play cdaudio", "seek cdaudio to start", "set cdaudio door open", "pause cdaudio",
    };
    for (const char* c : commands) {
        auto [code, reply] = dev.send(c);
        EXPECT_EQ(code, kNotOpen) << c;
        EXPECT_EQ(reply, "");
    }
    EXPECT_EQ(dev.send("close cdaudio").first, 0);
    EXPECT_EQ(dev.send("open cdaudio").first, 0);
    EXPECT_EQ(dev.reply("status cdaudio mode"), "stopped");
    EXPECT_EQ(dev.send("close cdaudio").first, 0);
    EXPECT_EQ(dev.send("status cdaudio mode").first, kNotOpen);
    EXPECT_EQ(dev.send("close cdaudio").first, 0);
}

TEST(CommandLayer, OverlongRepliesLeaveTheBufferEmpty)
{
    SimDevice dev(kDisc);
    const struct {
        const char* command;
        std::size_t length;
        int code;
        const char* reply;
    } cases[] = {
        {"status cdaudio mode", 7, kReplyTooLong, ""},
        {"status cdaudio mode", 8, kOk, "stopped"},
        {"status cdaudio media present", 4, kReplyTooLong, ""},  // never "tru"
        {"status cdaudio media present", 5, kOk, "true"},
        {"status cdaudio number of tracks", 1, kReplyTooLong, ""},
        {"status cdaudio position", 11, kReplyTooLong, ""},
        {"status cdaudio position", 12, kOk, "01:00:00:00"},
        {"status cdaudio mode", 0, kReplyTooLong, ""},
        {"play cdaudio", 0, kOk, ""},
    };
    for (const auto& c : cases) {
        auto [code, reply] = dev.send(c.command, c.length);
        EXPECT_EQ(code, c.code) << c.command << " in " << c.length;
        EXPECT_EQ(reply, c.reply) << c.command << " in " << c.length;
    }
    dev.ok("set cdaudio door open");
    EXPECT_EQ(dev.send("status cdaudio media present", 5), std::make_pair(int(kReplyTooLong), std::string()));
}

TEST(CommandLayer, OpenFailsOnAnUnusableDevice)
{
    CapturedLog log;
    CommandLayer layer(nullptr, "/dev/sr9: no such file or directory", {.log = &log, .tracePath = {}});
    EXPECT_EQ(layer.send("open cdaudio", nullptr, 0), kOpenFailed);
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"cannot open the CD audio device: /dev/sr9: no such file or directory"});
    EXPECT_EQ(layer.send("status cdaudio mode", nullptr, 0), kNotOpen);
    EXPECT_EQ(layer.send("close cdaudio", nullptr, 0), 0);

    CommandLayer unexplained(nullptr, {}, {.log = &log, .tracePath = {}});
    EXPECT_EQ(unexplained.send("open cdaudio", nullptr, 0), kOpenFailed);
    EXPECT_EQ(log.messages().back(), "cannot open the CD audio device: unknown reason");
}

TEST(CommandLayer, EveryCodeHasItsOwnMessage)
{
    std::set<std::string_view> seen;
    for (int code : {kOk, kUnknownCommand, kWrongDevice, kExtraWords, kBadArgument, kOutOfRange, kNotOpen,
                     kReplyTooLong, kNoDisc, kDataTrack, kOpenFailed, kDriveFailed, kUnsupported})
        EXPECT_TRUE(seen.insert(resultCodeText(code)).second) << code;
    EXPECT_EQ(resultCodeText(12345), "unknown error");
}

TEST(CommandLayer, TraceRecordsWhatTheCallerReceived)
{
    const std::string path = testing::TempDir() + "/tolvane-trace.txt";
    std::remove(path.c_str());
    {
        SimDevice dev(kDisc, true, {.log = nullptr, .tracePath = path});
        dev.send("status cdaudio mode");
        dev.send("status cdaudio media present", 4);
        dev.send("bogus");
    }
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "open cdaudio\t0\t\n"
                          "status cdaudio mode\t0\tstopped\n"
                          "status cdaudio media present\t263\t\n"
                          "bogus\t257\t\n");

    // Without a trace file nothing is written.
    std::remove(path.c_str());
    SimDevice quiet(kDisc);
    quiet.send("status cdaudio mode");
    EXPECT_FALSE(std::ifstream(path).good());
}

TEST(CommandLayer, ADiscStartingAtTrackFiveUsesItsOwnNumbers)
{
    SimDevice dev("sim:60000,30000,d20000;first=5");
    const Case cases[] = {
        {"status cdaudio number of tracks", "3"},
        {"status cdaudio position", "05:00:00:00"},
        {"status cdaudio position track 5", "05:00:00:00"},
        {"status cdaudio position track 06", "06:00:00:00"},
        {"status cdaudio length track 6", "00:30:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dev.reply(c.command), c.reply) << c.command;
    for (const char* command : {"status cdaudio length track 1", "status cdaudio position track 4",
                                "status cdaudio length track 8", "play cdaudio from 3", "seek cdaudio to 2:00:01:00"})
        EXPECT_EQ(dev.send(command).first, kOutOfRange) << command;
    EXPECT_EQ(dev.send("play cdaudio from 7").first, kDataTrack);

    // A track start handed back plays that track, as Next does.
    dev.ok("play cdaudio from " + dev.reply("status cdaudio position track 6"));
    dev.clock.advance(2000);
    EXPECT_EQ(dev.reply("status cdaudio position"), "06:00:02:00");
    dev.ok("seek cdaudio to 05:00:30:00");
    EXPECT_EQ(dev.reply("status cdaudio position"), "05:00:30:00");
    dev.ok("seek cdaudio to start");
    EXPECT_EQ(dev.reply("status cdaudio position"), "05:00:00:00");
}

namespace {

// A drive that gives whatever table a test hands it.
class TableDrive final : public Drive {
public:
    explicit TableDrive(Disc disc) : m_disc(std::move(disc)) {}
    bool open(DriveFailure&) override
    {
        ++opens;
        return true;
    }
    void close() noexcept override { ++closes; }
    bool status(DriveStatus& out) override
    {
        out = {DriveMode::Stopped, true, kFirstTrackStart};
        return true;
    }
    bool disc(Disc& out) override
    {
        out = m_disc;
        return true;
    }
    bool play(Frame, Frame) override { return ++plays, true; }
    bool seek(Frame) override { return true; }
    bool stop() override { return true; }
    bool setDoor(bool) override { return true; }

    Disc m_disc;
    int opens = 0;
    int closes = 0;
    int plays = 0;
};

struct Row {
    int number;
    Frame start;
    Frame length;
};

Disc discOf(std::initializer_list<Row> rows)
{
    Disc disc;
    for (const Row& r : rows) {
        Track t;
        t.number = r.number;
        t.start = r.start;
        t.length = r.length;
        disc.tracks.push_back(t);
    }
    return disc;
}

}  // namespace

TEST(CommandLayer, ATrackTableThatDoesNotHoldIsNeverPlayed)
{
    struct Refused {
        Disc disc;
        const char* why;
    };
    const Refused cases[] = {
        {discOf({{1, 150, 750}, {2, 600, 750}}), "track 2 starts inside track 1"},
        {discOf({{1, 150, 750}, {3, 900, 750}}), "track 3 follows track 1"},
        {discOf({{1, 150, 0}}), "track 1 has no length"},
        {discOf({{1, 150, 750}, {2, 900, 450000}}), "track 2 ends past 100 minutes"},
        {discOf({{0, 150, 750}}), "track number 0 is not between 1 and 99"},
    };
    for (const Refused& c : cases) {
        CapturedLog log;
        auto owned = std::make_unique<TableDrive>(c.disc);
        TableDrive* drive = owned.get();
        CommandLayer layer(std::move(owned), {}, {.log = &log, .tracePath = {}});
        EXPECT_EQ(layer.send("open cdaudio", nullptr, 0), kOpenFailed) << c.why;
        EXPECT_EQ(log.messages(), std::vector<std::string>{std::string("cannot open the CD audio device: "
                                                                       "the disc's track table does not hold: ") + c.why});
        EXPECT_EQ(drive->closes, drive->opens) << "the drive was left open";
        EXPECT_EQ(layer.send("play cdaudio", nullptr, 0), kNotOpen);
        EXPECT_EQ(drive->plays, 0);
    }

    // A disc that changes to a bad table after the open counts as no disc,
    // and the reason is told once.
    CapturedLog log;
    auto owned = std::make_unique<TableDrive>(discOf({{1, 150, 750}}));
    TableDrive* drive = owned.get();
    CommandLayer layer(std::move(owned), {}, {.log = &log, .tracePath = {}});
    ASSERT_EQ(layer.send("open cdaudio", nullptr, 0), 0);
    drive->m_disc = discOf({{1, 150, 750}, {2, 600, 750}});
    EXPECT_EQ(layer.send("play cdaudio from 1", nullptr, 0), kNoDisc);
    EXPECT_EQ(layer.send("status cdaudio number of tracks", nullptr, 0), kNoDisc);
    EXPECT_EQ(drive->plays, 0);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"the disc's track table does not hold: track 2 starts inside track 1"});
}
