#pragma once

#include "common/log.h"
#include "drive/disc.h"
#include "player/disc_titles.h"

#include <QByteArray>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <string>

namespace tolvane {

// What the app sets for the lookup.
struct TitleLookupOptions {
    bool online = true;  // false: CD-TEXT and the cache only, nothing sent
    QUrl service = QUrl(QStringLiteral("https://musicbrainz.org/ws/2/"));
    QUrl coverArt = QUrl(QStringLiteral("https://coverartarchive.org/"));
    std::string cacheDirectory;  // empty: nothing kept
    std::string country;         // the user's, ISO 3166-1 ("ES"), to choose among releases; empty: none
    QByteArray userAgent;        // program, version and a contact URL, as the service asks
    Log* log = nullptr;          // bad answers are told here; null: nowhere
    int timeoutMs = 10000;       // the longest any one request may take
    int requestGapMs = 1000;     // the service takes at most one request a second
    int maxRetryAfterSeconds = 60;
};

// The title lookup as the program sees it from outside the titles module,
// the loadable library that holds the lookup and Qt Network, so that the
// player starts without them and loads them at the first disc.
//
// Threading: made, called and destroyed on one thread, which runs a Qt
// event loop; `Found` is called there, never from inside lookUp().
class TitleService {
public:
    // The titles for the disc of the lookUp() call numbered `request`; again
    // whenever the service or the cover adds to them.
    using Found = std::function<void(const DiscTitles& titles, std::uint64_t request)>;

    virtual ~TitleService() = default;
    // A disc newly found: what was under way for the last one is dropped.
    virtual void lookUp(const Disc& disc, std::uint64_t request) = 0;
    // The disc is gone.
    virtual void forget() = 0;
};

// The module's one exported symbol, looked up by this name.
inline constexpr char kTitleServiceFactory[] = "tolvane_create_title_service";

}  // namespace tolvane

// A new service, owned by the caller, with the options copied.
extern "C" tolvane::TitleService* tolvane_create_title_service(const tolvane::TitleLookupOptions* options,
                                                               const tolvane::TitleService::Found* found);

namespace tolvane {
using TitleServiceFactory = decltype(&tolvane_create_title_service);
}
