#pragma once

#include "device/channel.h"
#include "map_preferences.h"
#include "player/player.h"
#include "sim_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::test {

// Passes commands on to the real command layer and keeps their texts.
class RecordingSink : public CommandSink {
public:
    explicit RecordingSink(CommandSink& next) : m_next(next) {}
    int send(std::string_view command, char* reply, std::size_t length) override
    {
        sent.emplace_back(command);
        if (failWhen && failWhen(sent.back())) {
            if (reply && length > 0)
                reply[0] = '\0';
            return 999;
        }
        return m_next.send(command, reply, length);
    }
    std::string whyOpenFailed() const override { return m_next.whyOpenFailed(); }
    std::vector<std::string> sent;
    // Makes the matching commands fail with an empty reply.
    std::function<bool(const std::string&)> failWhen;

private:
    CommandSink& m_next;
};

// A desktop of one 1920 x 1080 screen at 15 twips per pixel, unless a test
// sets others (the first is the primary), that remembers what the player
// asked of it.
class FakeHost : public Host {
public:
    TwipsRect primaryScreen() const override { return screens.empty() ? TwipsRect{} : screens.front(); }
    int twipsPerPixelX() const override { return 15; }
    bool onAScreen(const TwipsRect& a) const override
    {
        return std::any_of(screens.begin(), screens.end(), [&](const TwipsRect& s) {
            return a.left < s.left + s.width && s.left < a.left + a.width && a.top < s.top + s.height
                   && s.top < a.top + a.height;
        });
    }
    void placeWindow(bool onTop) override { calls.push_back(onTop ? "place on top" : "place normal"); }
    void showFailure(const std::string& title, const std::string& text, const std::string& detail) override
    {
        calls.push_back("failure");
        failureTitle = title;
        failureText = text;
        failureDetail = detail;
    }
    void openHelp() override { calls.push_back("help"); }
    // Records the opening and answers with `choice`; the track list shown is
    // kept, so tests can look at what the menu offered.
    std::optional<MenuChoice> chooseFromMenu(const PopupMenu& menu) override
    {
        calls.push_back("menu");
        shownTracks = menu.trackCount();
        return choice;
    }
    void minimize() override { calls.push_back("minimize"); }
    void requestClose() override { calls.push_back("close"); }

    std::vector<TwipsRect> screens = {{0, 0, 1920 * 15, 1080 * 15}};
    std::vector<std::string> calls;
    std::string failureTitle, failureText, failureDetail;
    std::optional<MenuChoice> choice;
    int shownTracks = -1;
};

// A player on a fresh simulated drive, with every command text recorded.
struct PlayerRig {
    explicit PlayerRig(const std::string& disc)
        : dev(disc, false)
        , sink(*dev.layer)
        , channel(sink)
        , player(channel, host, prefs)
    {
    }

    // Starts the player and forgets the commands startup sent.
    void start(bool playWhenStopped = false)
    {
        ASSERT_TRUE(player.startup(playWhenStopped));
        sink.sent.clear();
    }

    std::vector<std::string> take()
    {
        auto sent = std::move(sink.sent);
        sink.sent.clear();
        return sent;
    }

    const Element& el(El e) const { return player.face()[e]; }
    const PlayerState& state() const { return player.state(); }
    std::string caption(El e) const { return player.face()[e].caption; }
    std::string display() const { return caption(El::Track) + " " + caption(El::Minutes) + ":" + caption(El::Seconds); }
    void choose(MenuItem item) { player.runMenuChoice({item, 0}); }

    SimDevice dev;
    RecordingSink sink;
    Channel channel;
    FakeHost host;
    MapPreferences prefs;
    Player player;
};

// The commands one status refresh sends when the device is not playing.
inline std::vector<std::string> refreshCommands(bool parked)
{
    std::vector<std::string> c = {"set cdaudio time format tmsf", "status cdaudio mode", "status cdaudio position",
                                  "status cdaudio media present"};
    if (parked) {
        c.push_back("status cdaudio number of tracks");
        c.push_back("status cdaudio length");
    }
    return c;
}

// The commands of a status refresh that finds the disc playing.
inline std::vector<std::string> playingRefreshCommands()
{
    return {"set cdaudio time format tmsf", "status cdaudio mode", "status cdaudio position",
            "status cdaudio media present", "set cdaudio time format milliseconds", "status cdaudio position",
            "status cdaudio length", "status cdaudio position track 1", "set cdaudio time format tmsf",
            "status cdaudio position"};
}

// What a status refresh asks on finding another track than the last one:
// the disc's CD-TEXT and catalogue number once per disc, then the track's
// length, CD-TEXT and ISRC.
inline std::vector<std::string> trackTextCommands(int track, bool newDisc = false)
{
    std::vector<std::string> c;
    if (newDisc)
        c = {"info cdaudio title", "info cdaudio performer", "info cdaudio upc"};
    const std::string n = std::to_string(track);
    for (const char* query : {"status cdaudio length track ", "info cdaudio title track ", "info cdaudio performer track ",
                              "info cdaudio isrc track "})
        c.push_back(std::string(query) + n);
    return c;
}

inline std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace tolvane::test
