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

    // A disc newly found. Its titles come through titlesReady, never from
    // inside this call: on the next turn of the event loop when CD-TEXT or
    // the cache has them, again whenever the service or the cover adds to
    // them. A failed lookup is given up until the next disc.
    void lookUp(const Disc& disc);
    // The disc is gone: whatever is under way for it is dropped.
    void forget();

    // For tests: whether a request is under way or waiting its turn.
    bool busy() const { return m_reply || m_nextRequest.isActive(); }

signals:
    // `discId` names the disc the titles are for (empty for a disc without
    // audio), so that a receiver on another thread can drop titles that
    // arrive after their disc has gone.
    void titlesReady(const tolvane::DiscTitles& titles, const std::string& discId);

private:
    enum class Step { DiscId, Toc, Cover };
    void schedule(Step step, int delayMs = 0);
    void startRequest();
    void finished(QNetworkReply* reply);
    void answerRead(const QByteArray& body);
    void coverRead(const QByteArray& body);
    void giveUp(const std::string& why);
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
    unsigned m_generation = 0;
    std::optional<DiscToc> m_toc;
    DiscTitles m_cdText;
    std::string m_catalog;  // the disc's catalogue number, to choose among releases
    FoundRelease m_found;
    std::string m_coverPath;
    Step m_step = Step::DiscId;
    bool m_retried = false;
    bool m_toldNoDiscIds = false;  // the missing libdiscid, said once

    // The request under way.
    QPointer<QNetworkReply> m_reply;
    QByteArray m_body;
    std::string m_abortReason;
};

}  // namespace tolvane
