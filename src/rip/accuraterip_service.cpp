/*
 * Answers questions about a disc or a drive from cache files where they are fresh enough, and over
 * HTTP otherwise. lookUp() and driveOffset() try the cache, then call get(), which sends once more
 * when the service is busy; getOnce() does the sending, the spacing and the size limit. A filled
 * `why` in a reply means its body is not to be used, while a 404 leaves it empty for the caller to
 * judge. The request clock and counter are shared by both kinds of question, redirects included.
 */
#include "rip/accuraterip_service.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace tolvane {

namespace {

constexpr qint64 kMaxEntryBytes = 256 * 1024;   // a block of 99 tracks is under 1 kB
constexpr qint64 kMaxListBytes = 4 << 20;       // the drive list is a few hundred kB
constexpr std::int64_t kNotFoundSeconds = 24 * 60 * 60;
constexpr std::int64_t kDriveListSeconds = 30 * 24 * 60 * 60;
constexpr std::int64_t kEntrySeconds = 30 * 24 * 60 * 60;

QString qs(const std::string& s) { return QString::fromStdString(s); }

std::span<const std::uint8_t> bytesOf(const QByteArray& data)
{
    return {reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size())};
}

std::int64_t ageSeconds(const QString& path)
{
    const QFileInfo info(path);
    // A missing file gives -1, which would pass a plain test against a maximum age.
    if (!info.exists())
        return -1;
    return info.lastModified().secsTo(QDateTime::currentDateTime());
}

std::optional<QByteArray> readCached(const QString& path, qint64 cap)
{
    QFile file(path);
    // A file over the cap counts as not cached.
    if (!file.open(QIODevice::ReadOnly) || file.size() > cap)
        return std::nullopt;
    return file.readAll();
}

void writeCached(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile puts the new file in place at commit(), so a failed write leaves the earlier one
    // whole. Failure is not reported: the cache then lacks the answer and the service is asked
    // again.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
        file.commit();
}

}  // namespace

AccurateRipService::AccurateRipService(AccurateRipServiceOptions options)
    : m_options(std::move(options))
{
    // resolved() replaces whatever follows the last slash of the path: from /a/b the name x gives
    // /a/x, from /a/b/ it gives /a/b/x.
    if (!m_options.service.path().endsWith(QLatin1Char('/')))
        m_options.service.setPath(m_options.service.path() + QLatin1Char('/'));
}

AccurateRipAnswer AccurateRipService::lookUp(const AccurateRipId& id)
{
    const std::string path = id.path();
    const QString cached = m_options.cacheDirectory.empty() ? QString() : qs(m_options.cacheDirectory + "/" + path);
    const QString notFound = cached.isEmpty() ? QString() : cached + QStringLiteral(".none");
    // A damaged entry is as if there were none: the service is asked again.
    std::optional<std::vector<AccurateRipSubmission>> kept;
    if (!cached.isEmpty()) {
        if (const auto bytes = readCached(cached, kMaxEntryBytes))
            kept = readAccurateRipFile(bytesOf(*bytes), id);
        // Rips keep being submitted: an entry is asked for again after a while.
        const std::int64_t keptAge = ageSeconds(cached);
        // Offline, an entry of any age will do. Online, an old one is kept at hand for when the
        // request fails.
        if (kept && (!m_options.online || keptAge < kEntrySeconds))
            return {AccurateRipAnswer::Kind::Found, std::move(*kept), {}};
        const std::int64_t age = ageSeconds(notFound);
        if (!kept && age >= 0 && age < kNotFoundSeconds)
            return {AccurateRipAnswer::Kind::NotFound, {}, {}};
    }
    if (!m_options.online)
        return {AccurateRipAnswer::Kind::Unanswered, {}, "offline, and not in the cache"};

    const Reply reply = get(m_options.service.resolved(QUrl(qs(path))), kMaxEntryBytes);
    if (reply.status == 404) {
        // The marker's own file time dates it, so it needs no content.
        if (!notFound.isEmpty())
            writeCached(notFound, QByteArray());
        return {AccurateRipAnswer::Kind::NotFound, {}, {}};
    }
    auto blocks = reply.why.empty() ? readAccurateRipFile(bytesOf(reply.body), id) : std::nullopt;
    if (!blocks && kept)
        return {AccurateRipAnswer::Kind::Found, std::move(*kept), {}};  // the older entry is still the database's
    if (!reply.why.empty())
        return {AccurateRipAnswer::Kind::Unanswered, {}, reply.why};
    if (!blocks)
        return {AccurateRipAnswer::Kind::Unanswered, {}, "an answer that is not this disc's entry"};
    // Stored once it has parsed as this disc's entry; the marker goes, as it no longer holds.
    if (!cached.isEmpty()) {
        writeCached(cached, reply.body);
        QFile::remove(notFound);
    }
    return {AccurateRipAnswer::Kind::Found, std::move(*blocks), {}};
}

std::optional<int> AccurateRipService::driveOffset(const DriveIdentity& drive, std::string& why)
{
    const QString cached = m_options.cacheDirectory.empty() ? QString() : qs(m_options.cacheDirectory + "/DriveOffsets.bin");
    std::optional<QByteArray> list;
    if (!cached.isEmpty()) {
        const std::int64_t age = ageSeconds(cached);
        // An older list is treated as not cached, offline too.
        if (age >= 0 && age < kDriveListSeconds)
            list = readCached(cached, kMaxListBytes);
    }
    if (!list && m_options.online) {
        const Reply reply = get(m_options.service.resolved(QUrl(QStringLiteral("DriveOffsets.bin"))), kMaxListBytes);
        // 69 bytes is one record of the list, so anything shorter names no drive.
        if (reply.why.empty() && reply.body.size() >= 69) {
            list = reply.body;
            if (!cached.isEmpty())
                writeCached(cached, reply.body);
        } else {
            why = reply.why.empty() ? "the list of drives is not a list" : reply.why;
        }
    }
    if (!list) {
        if (why.empty())
            why = "offline, and the list of drives is not in the cache";
        return std::nullopt;
    }
    const std::optional<int> offset = findDriveOffset(bytesOf(*list), drive);
    if (!offset)
        why = "the list of drives does not name it";
    return offset;
}

AccurateRipService::Reply AccurateRipService::get(const QUrl& url, qint64 cap)
{
    int retryAfter = 0;
    Reply reply = getOnce(url, cap, retryAfter);
    if (retryAfter > 0) {
        // Blocks for the time the service named, within limits: with a maximum of 60, a wait of
        // 120 becomes 60 s.
        QThread::msleep(static_cast<unsigned long>(std::clamp(retryAfter, 1, m_options.maxRetryAfterSeconds)) * 1000);
        reply = getOnce(url, cap, retryAfter);
        // getOnce() sets this back to 0 first, so it speaks of the second request. There is no
        // third.
        if (retryAfter > 0)
            reply.why = "the service is busy";
    }
    return reply;
}

AccurateRipService::Reply AccurateRipService::getOnce(const QUrl& url, qint64 cap, int& retryAfterSeconds)
{
    retryAfterSeconds = 0;
    if (m_sinceLastRequest.isValid()) {
        // Counted from the start of the last request: 300 ms after it, a gap of 1000 leaves 700 to
        // wait.
        const qint64 wait = m_options.requestGapMs - m_sinceLastRequest.elapsed();
        if (wait > 0)
            QThread::msleep(static_cast<unsigned long>(wait));
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, m_options.userAgent);
    // With this policy Qt holds a redirect until redirectAllowed is emitted, which lets the
    // handler below check the host and wait.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    m_sinceLastRequest.start();
    ++m_requests;

    Reply out;
    QEventLoop loop;
    QNetworkReply* reply = m_network.get(request);
    reply->setReadBufferSize(64 * 1024);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, [&] {
        // Set before abort(), which ends in finished(): a reason already there is kept over the
        // general ones worked out after the loop.
        out.why = "no answer within " + std::to_string(m_options.timeoutMs / 1000) + " s";
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        // Asks for one byte over the cap, so that an answer of just the cap passes and a longer
        // one shows.
        out.body += reply->read(cap + 1 - out.body.size());
        if (out.body.size() > cap) {
            out.why = "an answer over " + std::to_string(cap / 1024) + " kB";
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::redirected, reply, [&](const QUrl& to) {
        const QUrl from = reply->request().url();
        if (to.host() == from.host() && to.port() == from.port()) {
            // A redirect is another request: it waits its turn too.
            const qint64 wait = std::max<qint64>(0, m_options.requestGapMs - m_sinceLastRequest.elapsed());
            // A timer and not a sleep, so the loop keeps running and the deadline can still end
            // the wait.
            QTimer::singleShot(static_cast<int>(wait), reply, [&] {
                m_sinceLastRequest.start();
                ++m_requests;
                emit reply->redirectAllowed();
            });
        } else {
            out.why = "a redirect to another host (" + to.host().toStdString() + ")";
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    deadline.start(m_options.timeoutMs);
    loop.exec();
    deadline.stop();

    // Takes what the reply still held when the loop ended, under the same cap.
    if (out.why.empty() && reply->bytesAvailable() > 0) {
        out.body += reply->read(cap + 1 - out.body.size());
        if (out.body.size() > cap)
            out.why = "an answer over " + std::to_string(cap / 1024) + " kB";
    }
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (out.why.empty()) {
        if (out.status == 503 || out.status == 429) {
            bool isNumber = false;
            const int seconds = reply->rawHeader("Retry-After").trimmed().toInt(&isNumber);
            // The header may hold a date instead of a number; that, or no header, counts as 1 s.
            // The value must stay above 0, which is get()'s sign to try again.
            retryAfterSeconds = isNumber ? std::max(1, seconds) : 1;
            out.why = "the service is busy";
        } else if (out.status == 404) {
            // not found: the caller's answer, not a failure
        } else if (out.status == 0) {
            out.why = "no answer (" + reply->errorString().toStdString() + ")";
        } else if (out.status != 200) {
            out.why = "the service answered " + std::to_string(out.status);
        } else if (reply->error() != QNetworkReply::NoError) {
            // Reached with status 200: the headers came, but the transfer then failed.
            out.why = "an answer cut short";
        }
    }
    reply->deleteLater();
    return out;
}

}  // namespace tolvane
