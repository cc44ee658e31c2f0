// The cost of one status refresh, the work of every second the player
// plays or stands parked: the player on a simulated drive behind the real
// command layer, as the program runs it, minus the window. Prints a table.
//
//   tolvane-bench-refresh [ticks] [parked|playing]
//
// Under callgrind, one state at a time gives its instructions and heap calls
// per tick (bench/refresh.sh does that and prints both tables).

#include "device/channel.h"
#include "device/command_layer.h"
#include "drive/drive_sim.h"
#include "player/player.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace tolvane;

namespace {

class BenchHost final : public Host {
public:
    TwipsRect primaryScreen() const override { return {0, 0, 1920 * 15, 1080 * 15}; }
    int twipsPerPixelX() const override { return 15; }
    bool onAScreen(const TwipsRect&) const override { return true; }
    void placeWindow(bool) override {}
    void showFailure(const std::string&, const std::string&, const std::string&) override {}
    void openHelp() override {}
    std::optional<MenuChoice> chooseFromMenu(const PopupMenu&) override { return std::nullopt; }
    void minimize() override {}
    void requestClose() override {}
};

struct Rig {
    explicit Rig(const char* disc)
    {
        std::string why;
        auto config = parseSimName(disc, why);
        if (!config) {
            std::fprintf(stderr, "%s\n", why.c_str());
            std::exit(2);
        }
        auto drive = std::make_unique<SimDrive>(*config, clock.clock());
        layer = std::make_unique<CommandLayer>(std::move(drive));
        channel = std::make_unique<Channel>(*layer);
        player = std::make_unique<Player>(*channel, host, prefs);
        if (!player->startup(false)) {
            std::fprintf(stderr, "the simulated drive did not open\n");
            std::exit(2);
        }
    }

    ManualClock clock;
    BenchHost host;
    NoPreferences prefs;
    std::unique_ptr<CommandLayer> layer;
    std::unique_ptr<Channel> channel;
    std::unique_ptr<Player> player;
};

// Microseconds per tick: the median of `rounds` rounds of `ticks` ticks,
// the drive's clock moving a second a tick as the program's does.
double usPerTick(Rig& rig, int ticks, int rounds)
{
    std::vector<double> perRound;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < ticks; ++i) {
            rig.clock.advance(1000);
            rig.player->onTimer(TimerId::StatusRefresh);
        }
        const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
        perRound.push_back(took.count() / ticks);
    }
    std::sort(perRound.begin(), perRound.end());
    return perRound[perRound.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const int ticks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    const std::string only = argc > 2 ? argv[2] : "";
    constexpr int kRounds = 7;
    // Playing, the rounds together must stay within the disc's hour.
    const int playingTicks = std::min(ticks, 400);
    // Twelve tracks of an hour's disc, long enough that no tick reaches its end.
    const char* kDisc = "sim:300000,300000,300000,300000,300000,300000,300000,300000,300000,300000,300000,300000";

    std::printf("| state   | ticks/round | rounds | us per tick (median) |\n");
    std::printf("|---------|------------:|-------:|---------------------:|\n");
    if (only != "playing") {
        Rig rig(kDisc);
        std::printf("| parked  | %11d | %6d | %20.2f |\n", ticks, kRounds, usPerTick(rig, ticks, kRounds));
    }
    if (only != "parked") {
        Rig rig(kDisc);
        rig.player->play();
        // Within one track: the refresh that follows a new track asks for its
        // CD-TEXT, which a steady second does not.
        std::printf("| playing | %11d | %6d | %20.2f |\n", playingTicks, kRounds,
                    usPerTick(rig, playingTicks, kRounds));
    }
    return 0;
}
