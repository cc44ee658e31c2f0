#include "titles/title_cache.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace tolvane {

namespace {

constexpr int kFormatVersion = 1;
constexpr int kMaxCoverSide = 4000;  // pixels: a 250-pixel cover is far below

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Cached texts are cleaned again: the file may have been edited or damaged.
std::string cachedText(const QJsonObject& object, const char* key)
{
    return cleanTitle(object.value(QLatin1String(key)).toString().toStdString());
}

}  // namespace

bool TitleCache::usable(const std::string& discId) const
{
    return !m_directory.empty() && isDiscId(discId);
}

std::optional<TitleCache::Entry> TitleCache::read(const std::string& discId) const
{
    if (!usable(discId))
        return std::nullopt;
    QFile file(qs(m_directory + "/" + discId + ".json"));
    if (!file.open(QIODevice::ReadOnly) || file.size() > static_cast<qint64>(kMaxAnswerBytes))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.read(static_cast<qint64>(kMaxAnswerBytes)), &error);
    const QJsonObject root = document.object();
    if (error.error != QJsonParseError::NoError || root.value(QLatin1String("version")).toInt() != kFormatVersion ||
        root.value(QLatin1String("disc")).toString() != qs(discId))
        return std::nullopt;
    Entry entry;
    const QJsonValue found = root.value(QLatin1String("found"));
    if (!found.isBool())
        return std::nullopt;
    entry.found = found.toBool();
    if (!entry.found) {
        const QJsonValue checked = root.value(QLatin1String("checked"));
        if (!checked.isDouble())
            return std::nullopt;
        entry.checkedAt = checked.toInteger();
        return entry;
    }
    entry.release.releaseId = root.value(QLatin1String("release")).toString().toStdString();
    if (!isReleaseId(entry.release.releaseId))
        entry.release.releaseId.clear();
    entry.noCoverAt = std::max<qint64>(0, root.value(QLatin1String("noCover")).toInteger(0));
    entry.release.titles.album = cachedText(root, "album");
    entry.release.titles.albumArtist = cachedText(root, "albumArtist");
    const QJsonValue tracks = root.value(QLatin1String("tracks"));
    if (!tracks.isArray() || tracks.toArray().size() > 99)
        return std::nullopt;
    for (const QJsonValue& track : tracks.toArray())
        entry.release.titles.tracks.push_back(
            {cachedText(track.toObject(), "title"), cachedText(track.toObject(), "artist")});
    return entry;
}

bool TitleCache::writeFound(const std::string& discId, const FoundRelease& release, std::int64_t noCoverAt) const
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
    return writeFile(m_directory + "/" + discId + ".json", QJsonDocument(root).toJson());
}

bool TitleCache::writeNotFound(const std::string& discId, std::int64_t now) const
{
    if (!usable(discId))
        return false;
    const QJsonObject root{
        {"version", kFormatVersion}, {"disc", qs(discId)}, {"found", false}, {"checked", static_cast<qint64>(now)}};
    return writeFile(m_directory + "/" + discId + ".json", QJsonDocument(root).toJson());
}

std::string TitleCache::coverPath(const std::string& discId) const
{
    if (!usable(discId))
        return {};
    for (const char* suffix : {".jpg", ".png"}) {
        const std::string path = m_directory + "/" + discId + suffix;
        const QFileInfo info(qs(path));
        if (info.isFile() && info.size() > 0 && info.size() <= kMaxCoverBytes)
            return QFileInfo(qs(path)).absoluteFilePath().toStdString();
    }
    return {};
}

std::string TitleCache::writeCover(const std::string& discId, const QByteArray& image) const
{
    if (!usable(discId) || image.isEmpty() || image.size() > kMaxCoverBytes)
        return {};
    QBuffer buffer;
    buffer.setData(image);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format();
    const char* suffix = format == "jpeg" ? ".jpg" : format == "png" ? ".png" : nullptr;
    const QSize size = reader.size();
    if (!suffix || !size.isValid() || size.width() > kMaxCoverSide || size.height() > kMaxCoverSide)
        return {};
    if (reader.read().isNull())
        return {};
    const std::string path = m_directory + "/" + discId + suffix;
    if (!writeFile(path, image))
        return {};
    // One cover per disc: a picture of the other kind from before goes.
    QFile::remove(qs(m_directory + "/" + discId + (suffix[1] == 'j' ? ".png" : ".jpg")));
    return QFileInfo(qs(path)).absoluteFilePath().toStdString();
}

bool TitleCache::writeFile(const std::string& path, const QByteArray& bytes) const
{
    // What the user listens to is theirs: the directory is theirs alone.
    const QString directory = qs(m_directory);
    if (!QDir(directory).exists() &&
        (!QDir().mkpath(directory) ||
         !QFile::setPermissions(directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)))
        return false;
    QSaveFile file(qs(path));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

}  // namespace tolvane
