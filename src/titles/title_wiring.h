#pragma once

#include "titles/title_thread.h"

#include <functional>
#include <string>
#include <vector>

namespace tolvane {

class CallQueue;
class Drive;
class Player;

// The title lookup beside the player (TitleThread): it hears of each disc
// the player finds and goes, and hands the titles to the player through the
// call queue. Ends the lookup's thread when destroyed, before the player and
// the window.
class TitleWiring {
public:
    // `currentDrive` names the drive the player plays now (null: none); it
    // is asked on the window's thread, inside the status refresh.
    // `modulePaths`: titleModulePaths() of the program's directory.
    TitleWiring(TitleLookupOptions options, std::vector<std::string> modulePaths, Log& log, Player& player,
                CallQueue& calls, std::function<Drive*()> currentDrive);
    ~TitleWiring() noexcept;

    TitleWiring(const TitleWiring&) = delete;
    TitleWiring& operator=(const TitleWiring&) = delete;

private:
    Player& m_player;
    TitleThread m_thread;
};

}  // namespace tolvane
