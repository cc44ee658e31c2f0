#pragma once

#include "common/log.h"
#include "rip/accuraterip.h"
#include "rip/drive_offsets.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

struct AccurateRipServiceOptions {
    bool online = true;  // false: the cache only
    QUrl service = QUrl(QStringLiteral("http://www.accuraterip.com/accuraterip/"));
    std::string cacheDirectory;  // empty: nothing kept
    QByteArray userAgent;
    int timeoutMs = 10000;
    int requestGapMs = 1000;     // at most one request a second
    int maxRetryAfterSeconds = 60;
};

// What the database says of a disc.
struct AccurateRipAnswer {
    enum class Kind {
        Found,       // its blocks, one per pressing
        NotFound,    // the database does not know the disc
        Unanswered,  // no answer, or none to believe; `why` says what
    };
    Kind kind = Kind::Unanswered;
    std::vector<AccurateRipSubmission> submissions;
    std::string why;
};

// AccurateRip over HTTP, with the rules the title lookup keeps: a User-Agent
// naming the program, one request a second, each ending after a time, its
// answer capped in size, redirects only within the service's host, a busy
// service asked once more after the delay it asks for; and a cache of what
// it said, so that a disc seen once is verified offline: the entry (asked
// for again after 30 days, when online), or a dated "not found" believed
// for a day. Blocking: it runs an event loop of
// its own while it waits, for a command-line program.
class AccurateRipService {
public:
    explicit AccurateRipService(AccurateRipServiceOptions options);

    AccurateRipAnswer lookUp(const AccurateRipId& id);
    // The drive's read offset from the database's list of drives; the list
    // is kept in the cache for 30 days.
    std::optional<int> driveOffset(const DriveIdentity& drive, std::string& why);

    // Requests sent so far, for tests and the log.
    int requests() const { return m_requests; }

private:
    struct Reply {
        int status = 0;  // 0: no answer
        QByteArray body;
        std::string why;  // why there is no answer to use
    };
    Reply get(const QUrl& url, qint64 cap);
    Reply getOnce(const QUrl& url, qint64 cap, int& retryAfterSeconds);

    AccurateRipServiceOptions m_options;
    QNetworkAccessManager m_network;
    QElapsedTimer m_sinceLastRequest;
    int m_requests = 0;
};

}  // namespace tolvane
