/*
 * Keeps what is known of each disc in one directory, under names made from the disc id: a JSON
 * entry with the titles, or with the time of a lookup that found nothing, and beside it at most
 * one cover picture. The public methods that take an id ask usable() before they build a path from
 * it. Writes go through writeFile(), which replaces a file in one rename, so a reader meets the
 * old contents or the new ones. read() checks an entry again as it loads it and reports one it
 * cannot use as if there were none.
 */
#include "titles/title_cache.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

namespace {

// read() accepts this number alone, so raising it makes the entries written before count as
// missing.
constexpr int kFormatVersion = 1;
constexpr int kMaxCoverSide = 4000;  // pixels: a picture claiming more is not a cover

QString qs(const std::string& s) { return QString::fromStdString(s); }

// An entry's bytes: nothing when it is missing, a link, not a regular file
// or larger than `cap`. Opened without waiting, so that a FIFO at the name
// cannot hold the caller; for a regular file that changes nothing.
std::optional<QByteArray> readEntry(const std::string& path, qint64 cap)
{
    // A device is not even opened: that alone may do something.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // The name may have been given to something else since lstat(). O_NOFOLLOW refuses a link put
    // there meanwhile, and fstat() repeats the checks on the file that was really opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= cap) {
        bytes.emplace();
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            // The size is counted again here because the file may grow after fstat(). Too many
            // bytes or a failed read give nothing at all, not the part read so far.
            if (n < 0 || bytes->size() + n > cap) {
                bytes.reset();
                break;
            }
            if (n == 0)
                break;
            bytes->append(buffer, n);
        }
    }
    ::close(fd);
    return bytes;
}

bool isRegularEntry(const std::string& path, qint64 maxSize)
{
    struct stat st {};
    // lstat() looks at the name itself, so a link does not pass, whatever it points to. An empty
    // file does not count either.
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= maxSize;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // write() may take only part of the bytes, so the rest is offered again from `done`.
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

void tell(std::string* why, std::string text)
{
    if (why)
        *why = std::move(text);
}

// Cached texts are cleaned again: the file may have been edited or damaged.
std::string cachedText(const QJsonObject& object, const char* key)
{
    return cleanTitle(object.value(QLatin1String(key)).toString().toStdString());
}

}  // namespace

bool TitleCache::usable(const std::string& discId) const
{
    // The id becomes part of a file name, so nothing but a well-formed one may pass. With an empty
    // directory name the cache is off: reads find nothing and writes fail.
    return !m_directory.empty() && isDiscId(discId);
}

std::optional<TitleCache::Entry> TitleCache::read(const std::string& discId) const
{
    if (!usable(discId))
        return std::nullopt;
    const std::optional<QByteArray> bytes =
        readEntry(m_directory + "/" + discId + ".json", static_cast<qint64>(kMaxAnswerBytes));
    if (!bytes)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    const QJsonObject root = document.object();
    // The entry must name the disc it is filed under, so a file copied or renamed to another id is
    // not shown for the wrong disc. A missing version reads as 0 and fails too.
    if (error.error != QJsonParseError::NoError || root.value(QLatin1String("version")).toInt() != kFormatVersion ||
        root.value(QLatin1String("disc")).toString() != qs(discId))
        return std::nullopt;
    Entry entry;
    const QJsonValue found = root.value(QLatin1String("found"));
    if (!found.isBool())
        return std::nullopt;
    entry.found = found.toBool();
    // A "not found" entry holds only the time of the lookup and ends here; without that time it is
    // useless and counts as missing.
    if (!entry.found) {
        const QJsonValue checked = root.value(QLatin1String("checked"));
        if (!checked.isDouble())
            return std::nullopt;
        entry.checkedAt = checked.toInteger();
        return entry;
    }
    entry.release.releaseId = root.value(QLatin1String("release")).toString().toStdString();
    // A bad release id costs only the id; the titles stay usable.
    if (!isReleaseId(entry.release.releaseId))
        entry.release.releaseId.clear();
    // A missing or negative time becomes 0, the value for which writeFound() leaves the field out.
    entry.noCoverAt = std::max<qint64>(0, root.value(QLatin1String("noCover")).toInteger(0));
    entry.release.titles.album = cachedText(root, "album");
    entry.release.titles.albumArtist = cachedText(root, "albumArtist");
    const QJsonValue tracks = root.value(QLatin1String("tracks"));
    // A CD has at most 99 tracks, so a longer list is no real entry.
    if (!tracks.isArray() || tracks.toArray().size() > 99)
        return std::nullopt;
    for (const QJsonValue& track : tracks.toArray())
        entry.release.titles.tracks.push_back(
            {cachedText(track.toObject(), "title"), cachedText(track.toObject(), "artist")});
    return entry;
}

bool TitleCache::writeFound(const std::string& discId, const FoundRelease& release, std::int64_t noCoverAt,
                            std::string* why) const
{
    if (!usable(discId))
        return false;
    QJsonArray tracks;
    for (const TrackTitles& track : release.titles.tracks)
        tracks.append(QJsonObject{{"title", qs(track.title)}, {"artist", qs(track.artist)}});
    QJsonObject root{{"version", kFormatVersion},
                     {"disc", qs(discId)},
                     {"found", true},
                     {"release", qs(release.releaseId)},
                     {"album", qs(release.titles.album)},
                     {"albumArtist", qs(release.titles.albumArtist)},
                     {"tracks", tracks}};
    if (noCoverAt > 0)
        root.insert(QLatin1String("noCover"), static_cast<qint64>(noCoverAt));
    return writeFile(m_directory + "/" + discId + ".json", QJsonDocument(root).toJson(), why);
}

bool TitleCache::writeNotFound(const std::string& discId, std::int64_t now, std::string* why) const
{
    if (!usable(discId))
        return false;
    const QJsonObject root{
        {"version", kFormatVersion}, {"disc", qs(discId)}, {"found", false}, {"checked", static_cast<qint64>(now)}};
    return writeFile(m_directory + "/" + discId + ".json", QJsonDocument(root).toJson(), why);
}

std::string TitleCache::coverPath(const std::string& discId) const
{
    if (!usable(discId))
        return {};
    // A .jpg is found before a .png, so an old .jpg left beside a newer .png would hide it. That
    // is why writeCover() removes the other kind.
    for (const char* suffix : {".jpg", ".png"}) {
        const std::string path = m_directory + "/" + discId + suffix;
        if (isRegularEntry(path, kMaxCoverBytes))
            return QFileInfo(qs(path)).absoluteFilePath().toStdString();
    }
    return {};
}

std::string TitleCache::writeCover(const std::string& discId, const QByteArray& image, std::string* why) const
{
    // Set in advance for the early returns below. writeFile() puts its own reason in place of this
    // one, and success clears it.
    tell(why, "a cover that is not a picture");
    if (!usable(discId) || image.isEmpty() || image.size() > kMaxCoverBytes)
        return {};
    QBuffer buffer;
    buffer.setData(image);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Format and size are asked of the picture's bytes before any pixels are decoded, so one of
    // another format or with huge sides is turned away early. The suffix follows the format found.
    const QByteArray format = reader.format();
    const char* suffix = format == "jpeg" ? ".jpg" : format == "png" ? ".png" : nullptr;
    const QSize size = reader.size();
    if (!suffix || !size.isValid() || size.width() > kMaxCoverSide || size.height() > kMaxCoverSide)
        return {};
    // Decoded at the size it is shown: the readers scale as they go, so a
    // large picture never sits whole in memory.
    const bool larger = size.width() > kCoverSide || size.height() > kCoverSide;
    // Has to be set before read(). A very flat picture would lose a side: 4000 by 1 scales to a
    // height of 0 in whole numbers, and expandedTo() lifts it to 1.
    if (larger)
        reader.setScaledSize(size.scaled(kCoverSide, kCoverSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    // A small picture is decoded as well, though its own bytes are kept: that shows it can be
    // read.
    const QImage decoded = reader.read();
    if (decoded.isNull())
        return {};
    QByteArray kept = image;
    if (larger) {
        kept.clear();
        QBuffer out(&kept);
        out.open(QIODevice::WriteOnly);
        // Saved in the format it came in, so that the suffix chosen above still fits.
        if (!decoded.save(&out, format.constData(), 90))
            return {};
    }
    const std::string path = m_directory + "/" + discId + suffix;
    if (!writeFile(path, kept, why))
        return {};
    // One cover per disc: a picture of the other kind from before goes.
    ::unlink((m_directory + "/" + discId + (suffix[1] == 'j' ? ".png" : ".jpg")).c_str());
    tell(why, {});
    return QFileInfo(qs(path)).absoluteFilePath().toStdString();
}

// A temporary file of our own, renamed into the entry's place: a link, a
// FIFO or a device under the name is replaced, never written through.
bool TitleCache::writeFile(const std::string& path, const QByteArray& bytes, std::string* why) const
{
    // What the user listens to is theirs: the directory is theirs alone.
    struct stat st {};
    // stat() follows links, so the directory may be a link to one. A directory that already exists
    // keeps its permissions; 0700 is set only on one made here.
    if (::stat(m_directory.c_str(), &st) != 0) {
        if (!QDir().mkpath(qs(m_directory)) || ::chmod(m_directory.c_str(), 0700) != 0) {
            tell(why, "cannot make the cache directory " + m_directory);
            return false;
        }
    } else if (!S_ISDIR(st.st_mode)) {
        tell(why, "the cache directory " + m_directory + " is not a directory");
        return false;
    }
    // The temporary file stands in the same directory because rename() cannot move a file to
    // another file system. mkostemp() fills in the X's, so `temp` holds the real name afterwards.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        tell(why, "cannot write in the cache directory " + m_directory + ": " + std::strerror(errno));
        return false;
    }
    const bool written = writeAll(fd, bytes);
    // Copied at once, since close() may set errno itself.
    const int writeErrno = errno;
    // close() can be the first to report that the data was not stored, so its failure counts like
    // a failed write and the old entry stays.
    if (::close(fd) != 0 || !written) {
        ::unlink(temp.c_str());
        tell(why, "cannot write " + temp + ": " + std::strerror(written ? errno : writeErrno));
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        // Kept for the message, because unlink() may change errno.
        const int renameErrno = errno;
        ::unlink(temp.c_str());
        tell(why, "cannot keep " + path + ": " + std::strerror(renameErrno));
        return false;
    }
    return true;
}

}  // namespace tolvane
