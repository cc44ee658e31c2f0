#pragma once

#include "titles/release_reader.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string>

namespace tolvane {

// How long a "not found" answer is believed before the service is asked again.
inline constexpr std::int64_t kNotFoundSeconds = 24 * 60 * 60;
// How long "the release has no cover" is believed before the archive is
// asked again: covers are added to releases now and then.
inline constexpr std::int64_t kNoCoverSeconds = 7 * 24 * 60 * 60;
// The largest cover picture taken.
inline constexpr qsizetype kMaxCoverBytes = 2 << 20;
// The longest side of a cover as kept: what the desktop shows, and what the
// service is asked for. A larger picture is decoded scaled down to it.
inline constexpr int kCoverSide = 250;  // pixels

// The answers of earlier lookups, one file per disc id in a directory of
// the user's cache: "<id>.json" for the titles or a dated "not found", and
// "<id>.jpg" or "<id>.png" for the release's front cover. Every file is
// written whole or not at all, and read as untrusted: an entry that does not
// read back is as if there were none, and the next answer replaces it. Only
// regular files are read, opened without waiting (a FIFO or a device under
// an entry's name cannot hold the lookup), never through a symbolic link;
// a write puts a file of its own in the entry's place, whatever stood there.
class TitleCache {
public:
    // `directory` is created when the first entry is written; empty: nothing
    // is kept.
    explicit TitleCache(std::string directory) : m_directory(std::move(directory)) {}

    struct Entry {
        bool found = false;
        FoundRelease release;       // when found
        std::int64_t checkedAt = 0;  // seconds since the epoch: when "not found" was written
        std::int64_t noCoverAt = 0;  // seconds since the epoch: when the cover archive had none; 0: not asked
    };
    std::optional<Entry> read(const std::string& discId) const;
    // `noCoverAt`: when the cover archive said the release has no cover (0:
    // not said). False when nothing could be kept, with `why` (when given)
    // saying why.
    bool writeFound(const std::string& discId, const FoundRelease& release, std::int64_t noCoverAt = 0,
                    std::string* why = nullptr) const;
    bool writeNotFound(const std::string& discId, std::int64_t now, std::string* why = nullptr) const;

    // The cover file kept for the disc, or empty. Only a picture that
    // decodes is there: writeCover refuses anything else.
    std::string coverPath(const std::string& discId) const;
    // Keeps `image` as the disc's cover when it is a picture of a known
    // kind that decodes, scaled down to kCoverSide; returns its path, or
    // empty with `why` (when given) telling a picture refused from one
    // that could not be kept.
    std::string writeCover(const std::string& discId, const QByteArray& image, std::string* why = nullptr) const;

    const std::string& directory() const { return m_directory; }

private:
    bool usable(const std::string& discId) const;
    bool writeFile(const std::string& path, const QByteArray& bytes, std::string* why) const;

    std::string m_directory;
};

}  // namespace tolvane
