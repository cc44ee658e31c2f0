#include "app/title_wiring.h"

#include "drive/drive.h"
#include "drive/track_table.h"
#include "player/player.h"
#include "window/main_window.h"

#include <QNetworkProxyFactory>

namespace tolvane {

TitleWiring::TitleWiring(TitleLookupOptions options, Player& player, MainWindow& window,
                         std::function<Drive*()> currentDrive)
    : m_player(player)
    , m_lookup(new TitleLookup(std::move(options)))
{
    // The desktop's proxy settings, as its other programs use them.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    m_thread.setObjectName(QStringLiteral("titles"));
    m_lookup->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_lookup, &QObject::deleteLater);
    m_thread.start();

    QObject::connect(m_lookup, &TitleLookup::titlesReady, &window,
                     [this, &window](const DiscTitles& found, const std::string& discId) {
                         if (discId == m_discNow)
                             window.deliverWhenIdle([this, found] { m_player.setDiscTitles(found); });
                     });
    // Told from inside the status refresh: the lookup's work is queued to
    // its thread.
    player.setDiscListener([this, currentDrive = std::move(currentDrive)](bool present) {
        Drive* const drive = currentDrive();
        Disc disc;
        const bool read = present && drive && drive->disc(disc);
        const auto toc = read && !checkTrackTable(disc) ? discTocFor(disc) : std::nullopt;
        m_discNow = !read ? "-" : toc ? toc->id : "";
        TitleLookup* lookup = m_lookup;
        QMetaObject::invokeMethod(
            lookup, [lookup, read, disc = std::move(disc)] { read ? lookup->lookUp(disc) : lookup->forget(); },
            Qt::QueuedConnection);
    });
}

TitleWiring::~TitleWiring() noexcept
{
    m_player.setDiscListener({});
    m_thread.quit();
    m_thread.wait();
}

}  // namespace tolvane
