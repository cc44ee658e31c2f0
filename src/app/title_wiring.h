#pragma once

#include "titles/title_lookup.h"

#include <QThread>

#include <functional>

#include <string>

namespace tolvane {

class Drive;
class MainWindow;
class Player;

// The title lookup beside the player: it runs on a thread of its own, so
// that neither the cache's files nor the desktop's proxy resolution can hold
// the window; it hears of each disc the player finds and goes, and hands the
// titles to the player the way the window's own events go in. Ends the
// thread when destroyed, before the player and the window.
class TitleWiring {
public:
    // `currentDrive` names the drive the player plays now (null: none); it
    // is asked on the window's thread, inside the status refresh.
    TitleWiring(TitleLookupOptions options, Player& player, MainWindow& window, std::function<Drive*()> currentDrive);
    ~TitleWiring() noexcept;

    TitleWiring(const TitleWiring&) = delete;
    TitleWiring& operator=(const TitleWiring&) = delete;

private:
    Player& m_player;
    QThread m_thread;
    TitleLookup* m_lookup;  // lives on m_thread, deleted as it ends
    // The disc the player holds now, as the lookup names it ("-": none):
    // titles that cross from the lookup's thread after their disc has gone
    // are dropped.
    std::string m_discNow = "-";
};

}  // namespace tolvane
