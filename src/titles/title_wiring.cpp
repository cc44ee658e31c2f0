/*
 * Passes the player's disc changes to the lookup thread and brings the titles found back to the
 * player.
 */
#include "titles/title_wiring.h"

#include "device/disc_source.h"
#include "player/player.h"
#include "player/call_queue.h"

namespace tolvane {

TitleWiring::TitleWiring(TitleLookupOptions options, std::vector<std::string> modulePaths, Log& log, Player& player,
                         CallQueue& calls, DiscSource& discs)
    : m_player(player)
    , m_thread(std::move(options), std::move(modulePaths), log, [this, &calls](DiscTitles found) {
        calls.deliverWhenIdle([this, found = std::move(found)] { m_player.setDiscTitles(found); });
    })
{
    // Told from inside the status refresh: the lookup's work is queued to
    // its thread.
    player.setDiscListener([this, &discs](bool present) {
        // If currentDisc() fails, a disc told as present counts as gone, so titles pending for the
        // one before are dropped.
        Disc disc;
        if (present && discs.currentDisc(disc))
            m_thread.discFound(std::move(disc));
        else
            m_thread.discGone();
    });
}

TitleWiring::~TitleWiring() noexcept
{
    // The listener uses m_thread, which is destroyed right after this body, so it must go first.
    m_player.setDiscListener({});
}

}  // namespace tolvane
