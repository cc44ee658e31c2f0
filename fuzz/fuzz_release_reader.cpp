// The reader of the web service's answers, and the cache file it leads to,
// on any input. What comes out is clean whatever went in: one line per
// title, capped, a medium of the disc's own track count, and a cache entry
// that reads back as written. The same bytes as a cache file must read
// safely or not at all.

#include "titles/release_reader.h"
#include "titles/title_cache.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace tolvane;

DiscToc tocOf(int count)
{
    std::vector<TocEntry> toc;
    for (int n = 1; n <= count; ++n)
        toc.push_back({n, kFirstTrackStart + (n - 1) * 13500, true});
    const auto id = discTocFor(discFromToc(toc, kFirstTrackStart + count * 13500, 0));
    if (!id)
        std::abort();
    return *id;
}

struct Workspace {
    std::string directory;
    Workspace()
    {
        std::string pattern = (fs::temp_directory_path() / "tolvane-fuzz-titles-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        directory = pattern;
    }
    ~Workspace()
    {
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    }
};

void checkClean(const std::string& text)
{
    const QString s = QString::fromStdString(text);
    if (s.toUcs4().size() > kMaxTitleChars || s != s.trimmed())
        std::abort();
    for (QChar c : s)
        if (c.category() == QChar::Other_Control || c == u'\n' || c == u'\r' || c == u'\t')
            std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const DiscToc tocs[] = {tocOf(2), tocOf(3)};
    static Workspace workspace;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const TitleCache cache(workspace.directory);
    for (const DiscToc& toc : tocs) {
        const ReleaseAnswer answer = readReleaseAnswer(body, toc);
        if (answer.kind != ReleaseAnswer::Kind::Found)
            continue;
        const FoundRelease& found = answer.release;
        if (found.titles.tracks.size() != static_cast<std::size_t>(toc.last - toc.first + 1))
            std::abort();
        if (!found.releaseId.empty() && found.releaseId.size() != 36)
            std::abort();
        checkClean(found.titles.album);
        checkClean(found.titles.albumArtist);
        for (const TrackTitles& t : found.titles.tracks) {
            checkClean(t.title);
            checkClean(t.artist);
        }
        if (!cache.writeFound(toc.id, found))
            std::abort();
        const auto back = cache.read(toc.id);
        if (!back || !back->found || back->release.titles != found.titles || back->release.releaseId != found.releaseId)
            std::abort();
    }
    // The same bytes as a damaged cache entry.
    QFile file(QString::fromStdString(workspace.directory + "/" + tocs[0].id + ".json"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(body.data(), static_cast<qint64>(body.size()));
        file.close();
        if (const auto entry = cache.read(tocs[0].id); entry && entry->found) {
            checkClean(entry->release.titles.album);
            for (const TrackTitles& t : entry->release.titles.tracks)
                checkClean(t.title);
        }
    }
    return 0;
}
