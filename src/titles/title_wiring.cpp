#include "titles/title_wiring.h"

#include "drive/drive.h"
#include "player/player.h"
#include "player/call_queue.h"

namespace tolvane {

TitleWiring::TitleWiring(TitleLookupOptions options, std::vector<std::string> modulePaths, Log& log, Player& player,
                         CallQueue& calls, std::function<Drive*()> currentDrive)
    : m_player(player)
    , m_thread(std::move(options), std::move(modulePaths), log, [this, &calls](DiscTitles found) {
        calls.deliverWhenIdle([this, found = std::move(found)] { m_player.setDiscTitles(found); });
    })
{
    // Told from inside the status refresh: the lookup's work is queued to
    // its thread.
    player.setDiscListener([this, currentDrive = std::move(currentDrive)](bool present) {
        Drive* const drive = currentDrive();
        Disc disc;
        if (present && drive && drive->disc(disc))
            m_thread.discFound(std::move(disc));
        else
            m_thread.discGone();
    });
}

TitleWiring::~TitleWiring() noexcept
{
    m_player.setDiscListener({});
}

}  // namespace tolvane
