#pragma once

#include "drive/disc.h"
#include "common/log.h"
#include "player/disc_titles.h"
#include "titles/disc_id.h"
#include "titles/title_cache.h"
#include "titles/title_service.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <string>

namespace tolvane {

// Finds titles for the disc in the drive: its CD-TEXT, the cache of earlier
// answers, and MusicBrainz by disc id (then by its table of contents) with
// the release's front cover from the Cover Art Archive. Everything runs on
// the event loop without blocking it; answers are untrusted input, size- and
// time-capped, and only a well-formed answer is cached. CD-TEXT wins over
// the service field by field.
//
// Threading: every call is made from the thread the object lives in, and
// titlesReady is emitted there. The app gives it a thread of its own, so
// that neither the cache's files nor the desktop's proxy resolution can
// hold the window; tests use it on their one thread.
class TitleLookup final : public QObject {
    Q_OBJECT

public:
    explicit TitleLookup(TitleLookupOptions options, QObject* parent = nullptr);
    ~TitleLookup() noexcept override;

    // A disc newly found, `request` the caller's number for it, new for
    // each disc. Its titles come through titlesReady with that number,
    // never from inside this call: on the next turn of the event loop when
    // CD-TEXT or the cache has them, again whenever the service or the cover
    // adds to them. A failed lookup is given up until the next disc.
    void lookUp(const Disc& disc, std::uint64_t request);
    // The disc is gone: nothing more is asked for it. Titles already handed
    // to the event loop still come, with their disc's number: the receiver
    // drops those by it.
    void forget();

    // For tests: whether a request is under way or waiting its turn.
    bool busy() const { return m_reply || m_nextRequest.isActive(); }

signals:
    // `discId` names the disc the titles are for (empty for a disc without
    // audio); `request` is the number its lookUp() was given.
    void titlesReady(const tolvane::DiscTitles& titles, const std::string& discId, std::uint64_t request);

private:
    enum class Step { DiscId, Toc, Cover };
    void schedule(Step step, int delayMs = 0);
    void startRequest();
    void finished(QNetworkReply* reply);
    void answerRead(const QByteArray& body);
    void coverRead(const QByteArray& body);
    void giveUp(const std::string& why);
    void keep(bool kept);
    void deliver();
    bool redirectAllowed(const QUrl& from, const QUrl& to) const;
    void dropReply();

    TitleLookupOptions m_options;
    TitleCache m_cache;
    // Children, so that they move with the object to its thread.
    QNetworkAccessManager m_network;
    QTimer m_nextRequest;  // the next request's turn: the one-a-second rule, or a busy service's delay
    QTimer m_deadline;     // the request under way ends here
    QElapsedTimer m_sinceLastRequest;

    // The disc being looked up.
    std::uint64_t m_request = 0;
    std::optional<DiscToc> m_toc;
    DiscTitles m_cdText;
    std::string m_catalog;  // the disc's catalogue number, to choose among releases
    FoundRelease m_found;
    std::string m_coverPath;
    Step m_step = Step::DiscId;
    bool m_retried = false;
    bool m_toldNoDiscIds = false;  // the missing libdiscid, said once
    std::string m_cacheWhy;        // why the last answer could not be kept
    bool m_toldCache = false;      // said once

    // The request under way.
    QPointer<QNetworkReply> m_reply;
    QByteArray m_body;
    std::string m_abortReason;
    QUrl m_redirectTo;   // the next request follows a redirect here
    int m_redirects = 0;  // followed for the step under way
};

}  // namespace tolvane
