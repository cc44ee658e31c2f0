/*
 * Takes a disc from CD-TEXT to cached or looked-up titles and then a cover, with at most one
 * network request under way at a time. lookUp() clears the last disc's state, hands over what is
 * already known and schedules a request if one is needed. schedule() spaces the requests,
 * startRequest() sends the one m_step names, and finished() follows a redirect, retries, moves to
 * the next step, stores the answer or stops. Titles leave through deliver(), which can run several
 * times for one disc.
 */
#include "titles/title_lookup.h"

#include "common/shared_library.h"
#include "drive/track_table.h"

#include <QDateTime>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <utility>

namespace tolvane {

namespace {

// Redirects followed for one request: the service's own move, and the
// cover archive's hand-over to where the picture is, take one or two.
constexpr int kMaxRedirects = 3;
// The limit is written out in the text, so it has to change together with kMaxRedirects.
constexpr const char* kRedirectLoop = "redirected in a loop (more than 3 redirects)";

// The most a cover may be: the answers are capped apart from the titles.
constexpr qint64 kMaxBody(bool cover) { return cover ? kMaxCoverBytes : static_cast<qint64>(kMaxAnswerBytes); }

// QUrl::resolved() replaces whatever follows the last slash of the base path: "discid/x" against
// "/ws/2" gives "/ws/discid/x", against "/ws/2/" it gives "/ws/2/discid/x".
QUrl withTrailingSlash(QUrl url)
{
    if (!url.path().endsWith(QLatin1Char('/')))
        url.setPath(url.path() + QLatin1Char('/'));
    return url;
}

std::int64_t nowSeconds() { return QDateTime::currentSecsSinceEpoch(); }

// CD-TEXT of the disc, in the shape of looked-up titles.
DiscTitles cdTextOf(const Disc& disc)
{
    DiscTitles titles;
    titles.album = cleanTitle(disc.title);
    titles.albumArtist = cleanTitle(disc.performer);
    bool any = !titles.album.empty() || !titles.albumArtist.empty();
    for (const Track& track : disc.tracks) {
        // A track without text still gets an entry, so that positions keep matching the disc's
        // tracks; the list is emptied below only when the whole disc has no text.
        titles.tracks.push_back({cleanTitle(track.title), cleanTitle(track.performer)});
        any = any || !track.title.empty() || !track.performer.empty();
    }
    if (!any)
        titles.tracks.clear();
    return titles;
}

}  // namespace

TitleLookup::TitleLookup(TitleLookupOptions options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_cache(m_options.cacheDirectory)
    , m_network(this)
    , m_nextRequest(this)
    , m_deadline(this)
{
    m_options.service = withTrailingSlash(m_options.service);
    m_options.coverArt = withTrailingSlash(m_options.coverArt);
    m_nextRequest.setSingleShot(true);
    m_deadline.setSingleShot(true);
    connect(&m_nextRequest, &QTimer::timeout, this, &TitleLookup::startRequest);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (m_reply) {
            // The reason is set before abort(), because abort() leads to finished(), which reads
            // it to tell this end from a network failure. With the default 10000 ms it says "10
            // s".
            m_abortReason = "no answer within " + std::to_string(m_options.timeoutMs / 1000) + " s";
            m_reply->abort();
        }
    });
}

TitleLookup::~TitleLookup() noexcept
{
    dropReply();
}

// Ends the request under way without any of its results being handled. m_reply is cleared and the
// signals are disconnected before abort(), which would otherwise call finished() for a disc that
// is no longer wanted.
void TitleLookup::dropReply()
{
    m_deadline.stop();
    if (QNetworkReply* reply = m_reply) {
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

// m_sinceLastRequest is left running, so the gap between requests also holds from one disc to the
// next.
void TitleLookup::forget()
{
    dropReply();
    m_nextRequest.stop();
    // A target left here would be taken by startRequest() as the address of the next disc's first
    // request.
    m_redirectTo.clear();
    m_toc.reset();
    m_cdText = {};
    m_catalog.clear();
    m_found = {};
    m_coverPath.clear();
}

void TitleLookup::lookUp(const Disc& disc, std::uint64_t request)
{
    forget();
    m_request = request;
    m_cdText = cdTextOf(disc);
    m_catalog = disc.catalog;
    // A table the player refuses names no disc worth asking about.
    m_toc = checkTrackTable(disc) ? std::nullopt : discTocFor(disc);
    m_retried = false;
    if (!m_toc && !m_toldNoDiscIds && !libdiscid().load()) {
        m_toldNoDiscIds = true;
        if (m_options.log)
            m_options.log->message(std::string("titles are not looked up: cannot load ") + libdiscid().soname() +
                                   " (" + libdiscid().error() + ")");
    }
    if (!m_toc) {
        // Without a table to ask by, CD-TEXT is all there is; it goes out with an empty disc id.
        deliver();
        return;
    }
    const std::size_t trackCount = static_cast<std::size_t>(m_toc->last - m_toc->first + 1);
    const std::optional<TitleCache::Entry> entry = m_cache.read(m_toc->id);
    // Cached titles count only if they cover the disc exactly: tracks 1 to 12 need 12 entries.
    // With any other number the entry is passed over and the service is asked again.
    if (entry && entry->found && entry->release.titles.tracks.size() == trackCount) {
        m_found = entry->release;
        m_coverPath = m_cache.coverPath(m_toc->id);
        deliver();
        const bool noCoverKnown = entry->noCoverAt > 0 && nowSeconds() - entry->noCoverAt < kNoCoverSeconds;
        // A release known without a picture is asked about only when its "no cover" mark is
        // missing or has run out: a mark 3 days old holds the request back, one 8 days old does
        // not.
        if (m_coverPath.empty() && !m_found.releaseId.empty() && m_options.online && !noCoverKnown)
            schedule(Step::Cover);
        return;
    }
    deliver();
    // -1 stands for no usable "not found" entry. A time stamp in the future, as after the clock
    // was set back, also gives a negative age, so the service is asked instead of the entry being
    // believed for too long.
    const std::int64_t age = entry && !entry->found ? nowSeconds() - entry->checkedAt : -1;
    if (age >= 0 && age < kNotFoundSeconds)
        return;
    if (m_options.online)
        schedule(Step::DiscId);
}

// The merged titles, handed over from the event loop: a caller of lookUp()
// that is itself inside the player never sees the player called back.
void TitleLookup::deliver()
{
    DiscTitles titles = filledIn(m_cdText, m_found.titles);
    titles.coverPath = m_coverPath;
    // Everything is captured by value, so a forget() or lookUp() that runs before the queued call
    // cannot change the titles, the id or the number it carries.
    QMetaObject::invokeMethod(
        this,
        [this, request = m_request, titles = std::move(titles), id = m_toc ? m_toc->id : std::string()] {
            emit titlesReady(titles, id, request);
        },
        Qt::QueuedConnection);
}

void TitleLookup::schedule(Step step, int delayMs)
{
    m_step = step;
    // The longer of the asked delay and the rest of the gap wins. With a gap of 1000 ms and 300 ms
    // elapsed, a delay of 0 becomes 700 and one of 5000 stays; after 1500 ms a delay of 0 stays 0.
    if (m_sinceLastRequest.isValid())
        delayMs = static_cast<int>(std::max<qint64>(delayMs, m_options.requestGapMs - m_sinceLastRequest.elapsed()));
    m_nextRequest.start(std::max(0, delayMs));
}

void TitleLookup::startRequest()
{
    if (!m_toc || m_reply)
        return;
    QUrl url;
    const QString id = QString::fromStdString(m_toc->id);
    switch (m_step) {
    case Step::DiscId:
        url = m_options.service.resolved(QUrl(QStringLiteral("discid/") + id));
        url.setQuery(QStringLiteral("inc=recordings+artist-credits&fmt=json"));
        break;
    case Step::Toc:
        url = m_options.service.resolved(QUrl(QStringLiteral("discid/") + id));
        url.setQuery(QStringLiteral("toc=") + QString::fromStdString(m_toc->tocQuery) +
                     QStringLiteral("&cdstubs=no&inc=recordings+artist-credits&fmt=json"));
        break;
    case Step::Cover:
        url = m_options.coverArt.resolved(
            QUrl(QStringLiteral("release/") + QString::fromStdString(m_found.releaseId) + QStringLiteral("/front-250")));
        break;
    }
    // A redirect target replaces the step's own address once. Without one the step starts from its
    // own address, a retry included, and the redirect count starts again at zero.
    if (m_redirectTo.isValid())
        url = std::exchange(m_redirectTo, QUrl());
    else
        m_redirects = 0;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, m_options.userAgent);
    if (m_step != Step::Cover)
        request.setRawHeader("Accept", "application/json");
    // Redirects are followed here, each as a request of its own that waits
    // its turn like any other.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    // Restarted when a request is sent, not when it ends, so the gap runs from start to start.
    m_sinceLastRequest.start();
    m_body.clear();
    m_abortReason.clear();
    QNetworkReply* reply = m_network.get(request);
    m_reply = reply;
    // Limits what Qt holds unread, so that a large body passes through the cap check below piece
    // by piece.
    reply->setReadBufferSize(64 * 1024);
    const qint64 cap = kMaxBody(m_step == Step::Cover);
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, cap] {
        // Reads up to one byte past the cap: a body of exactly cap bytes is accepted, and the
        // extra byte is enough to show one that is too long without keeping the rest.
        m_body += reply->read(cap + 1 - m_body.size());
        if (m_body.size() > cap) {
            m_abortReason = "an answer over " + std::to_string(cap / 1024) + " kB";
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
    m_deadline.start(m_options.timeoutMs);
}

// The web service redirects within its own host; the Cover Art Archive
// sends every picture on to the Internet Archive's hosts over https.
bool TitleLookup::redirectAllowed(const QUrl& from, const QUrl& to) const
{
    if (to.host() == from.host() && to.port() == from.port() && (to.scheme() == from.scheme() || to.scheme() == u"https"))
        return true;
    if (m_step != Step::Cover || to.scheme() != u"https")
        return false;
    const QString host = to.host().toLower();
    // The leading dot keeps the match to real subdomains: "x.archive.org" passes, "notarchive.org"
    // does not.
    return host == u"archive.org" || host.endsWith(QStringLiteral(".archive.org"));
}

void TitleLookup::finished(QNetworkReply* reply)
{
    if (reply != m_reply)
        return;
    m_deadline.stop();
    // Cleared before anything is scheduled, since startRequest() does nothing while m_reply is
    // set. The reply itself stays readable until the event loop deletes it.
    m_reply = nullptr;
    reply->deleteLater();
    // Bytes can still be buffered when the reply finishes; they are added under the same cap
    // before the body is judged.
    if (reply->bytesAvailable() > 0 && m_abortReason.empty()) {
        const qint64 cap = kMaxBody(m_step == Step::Cover);
        m_body += reply->read(cap + 1 - m_body.size());
        if (m_body.size() > cap)
            m_abortReason = "an answer over " + std::to_string(cap / 1024) + " kB";
    }
    // Comes before the status, as an aborted reply may already carry a 200 with only part of its
    // body.
    if (!m_abortReason.empty())
        return giveUp(m_abortReason);

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
        const QUrl from = reply->url();
        // Location may be relative, so it is resolved against the address that sent it.
        const QUrl to = from.resolved(QUrl::fromEncoded(reply->rawHeader("Location").trimmed()));
        if (!to.isValid() || to.isEmpty() || reply->rawHeader("Location").trimmed().isEmpty())
            return giveUp("a redirect to nowhere");
        // Counted before comparing: the third redirect is followed, the fourth gives up.
        if (++m_redirects > kMaxRedirects)
            return giveUp(kRedirectLoop);
        if (!redirectAllowed(from, to))
            return giveUp("a redirect to another host (" + to.host().toStdString() + ")");
        m_redirectTo = to;
        return schedule(m_step);
    }
    if (status == 503 || status == 429) {
        if (m_retried)
            return giveUp("the service is busy");
        // Reset only by lookUp(), so one disc gets a single retry across all its steps.
        m_retried = true;
        // Retry-After in seconds; a date or nothing waits the least.
        bool isNumber = false;
        const int seconds = reply->rawHeader("Retry-After").trimmed().toInt(&isNumber);
        // With the default limit of 60, "0" waits 1 s, "5" waits 5 s and "600" waits 60 s.
        const int wait = isNumber ? std::clamp(seconds, 1, m_options.maxRetryAfterSeconds) : 1;
        return schedule(m_step, wait * 1000);
    }
    if (status == 404) {
        if (m_step == Step::DiscId)
            return schedule(Step::Toc);
        // Nothing is delivered here: lookUp() has already handed over the CD-TEXT titles.
        if (m_step == Step::Toc && m_toc)
            keep(m_cache.writeNotFound(m_toc->id, nowSeconds(), &m_cacheWhy));
        // A release without a cover is no failure, and is not asked about
        // again for a while.
        if (m_step == Step::Cover && m_toc)
            keep(m_cache.writeFound(m_toc->id, m_found, nowSeconds(), &m_cacheWhy));
        return;
    }
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        // Unreachable (no network, no such host) is the ordinary state of an
        // offline desktop and is not told; a bad answer is.
        if (status == 0)
            return;
        return giveUp(status == 200 ? "an answer cut short" : "the service answered " + std::to_string(status));
    }
    if (m_step == Step::Cover)
        coverRead(m_body);
    else
        answerRead(m_body);
}

// m_toc is set whenever this runs, because forget() drops the reply before it resets the table.
void TitleLookup::answerRead(const QByteArray& body)
{
    const ReleaseAnswer answer = readReleaseAnswer(std::string_view(body.constData(), static_cast<std::size_t>(body.size())),
                                                   *m_toc, {m_catalog, m_options.country});
    switch (answer.kind) {
    // Not written to the cache, so the disc is asked about again at its next lookup.
    case ReleaseAnswer::Kind::Unreadable:
        return giveUp("an answer that is not the service's JSON");
    case ReleaseAnswer::Kind::NoMatch:
        if (m_step == Step::DiscId)
            return schedule(Step::Toc);
        keep(m_cache.writeNotFound(m_toc->id, nowSeconds(), &m_cacheWhy));
        return;
    case ReleaseAnswer::Kind::Found:
        break;
    }
    if (answer.guessed && m_options.log)
        m_options.log->message("several releases fit the disc equally well; titles from \"" + answer.release.titles.album +
                               "\" (" + answer.release.releaseId + ")");
    m_found = answer.release;
    keep(m_cache.writeFound(m_toc->id, m_found, 0, &m_cacheWhy));
    // A picture kept from an earlier lookup of the same disc spares the cover request.
    m_coverPath = m_cache.coverPath(m_toc->id);
    deliver();
    if (m_coverPath.empty() && !m_found.releaseId.empty())
        schedule(Step::Cover);
}

// The titles went out before the cover was asked for, so a picture that is refused costs only the
// picture. No "no cover" time is written for it, and the next lookup may ask again.
void TitleLookup::coverRead(const QByteArray& body)
{
    std::string why;
    m_coverPath = m_cache.writeCover(m_toc->id, body, &why);
    if (m_coverPath.empty())
        return giveUp(why);
    deliver();
}

// An answer the cache could not keep is still shown; the reason is told
// once, as it is the same for every disc until the user mends it.
void TitleLookup::keep(bool kept)
{
    if (kept || m_cacheWhy.empty() || m_toldCache || !m_options.log)
        return;
    m_toldCache = true;
    m_options.log->message("disc titles are not kept: " + m_cacheWhy);
}

// Only logs: the chain stops because the caller schedules nothing more. The host named is the
// configured one for m_step, even when the failure came after a redirect.
void TitleLookup::giveUp(const std::string& why)
{
    if (!m_options.log)
        return;
    const bool cover = m_step == Step::Cover;
    m_options.log->message(std::string(cover ? "no cover from " : "no titles from ") +
                           (cover ? m_options.coverArt : m_options.service).host().toStdString() + ": " + why);
}

}  // namespace tolvane
