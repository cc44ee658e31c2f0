#pragma once

#include "titles/title_thread.h"

#include <string>
#include <vector>

namespace tolvane {

class CallQueue;
class DiscSource;
class Player;

// The title lookup beside the player (TitleThread): it hears of each disc
// the player finds and goes, and hands the titles to the player through the
// call queue. Ends the lookup's thread when destroyed, before the player and
// the window.
class TitleWiring {
public:
    // `discs` gives the disc the player plays now; it is asked on the
    // window's thread, when the player tells of a disc found.
    // `modulePaths`: titleModulePaths() of the program's directory.
    TitleWiring(TitleLookupOptions options, std::vector<std::string> modulePaths, Log& log, Player& player,
                CallQueue& calls, DiscSource& discs);
    ~TitleWiring() noexcept;

    TitleWiring(const TitleWiring&) = delete;
    TitleWiring& operator=(const TitleWiring&) = delete;

private:
    Player& m_player;
    TitleThread m_thread;
};

}  // namespace tolvane
