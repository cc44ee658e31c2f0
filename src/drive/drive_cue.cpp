#include "drive/drive_cue.h"

#include "drive/cd_text.h"
#include "drive/cue_sheet.h"
#include "drive/drive_libraries.h"
#include "drive/track_table.h"

#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tolvane {

namespace {

std::string baseName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Opens a regular file for reading without ever waiting: a FIFO or a device
// put in its place after the sheet was resolved is refused, not opened.
int openRegular(const std::string& path, std::string& why)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = baseName(path) + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = "'" + baseName(path) + "' is not a regular file";
        return -1;
    }
    return fd;
}

std::string soundFormat(const SF_INFO& info)
{
    SF_FORMAT_INFO major{};
    major.format = info.format & SF_FORMAT_TYPEMASK;
    const bool named = sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof major) == 0 && major.name;
    std::string bits;
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: bits = "8-bit"; break;
    case SF_FORMAT_PCM_16: bits = "16-bit"; break;
    case SF_FORMAT_PCM_24: bits = "24-bit"; break;
    case SF_FORMAT_PCM_32: bits = "32-bit"; break;
    case SF_FORMAT_FLOAT: bits = "32-bit float"; break;
    case SF_FORMAT_DOUBLE: bits = "64-bit float"; break;
    default: bits = "compressed"; break;
    }
    const std::string channels = info.channels == 1 ? "mono"
                                 : info.channels == 2 ? "stereo"
                                                      : std::to_string(info.channels) + " channels";
    return (named ? std::string(major.name) + ", " : std::string()) + std::to_string(info.samplerate) + " Hz " + bits +
           " " + channels;
}

bool isSoundFile(CueFileType type) { return type != CueFileType::Binary && type != CueFileType::Motorola; }

// One data file of the sheet. Checked when the sheet is opened, and held
// open only while it plays or plays next: a rip of 99 files holds a handful
// of descriptors, not 99.
struct DataFile {
    std::string name;  // for messages
    std::string path;
    CueFileType type = CueFileType::Binary;
    std::int64_t frames = 0;  // whole sectors it holds (a sound file's last one padded with silence)
    std::int64_t bytes = 0;   // BINARY and MOTOROLA: the size found when the sheet was opened
    // BINARY and MOTOROLA: from which frame on each track's sector size
    // holds, in rising order; the first one holds from frame 0.
    struct SizeFrom {
        std::int64_t frame;
        int bytes;
    };
    std::vector<SizeFrom> sizes;

    int fd = -1;              // -1 while closed
    SNDFILE* sound = nullptr;
    std::int64_t decoderAt = -1;  // the frame the sound decoder reads next; -1: unknown
    // Damaged runs already told to the user, [first, end) in the file's
    // frames: a spot is said once, however often it is read.
    std::vector<std::pair<std::int64_t, std::int64_t>> told;

    bool isSound() const { return isSoundFile(type); }

    std::int64_t byteOffset(std::int64_t frame) const
    {
        std::int64_t offset = 0;
        std::int64_t from = 0;
        int size = sizes.empty() ? kBytesPerSector : sizes.front().bytes;
        for (const SizeFrom& s : sizes) {
            if (s.frame > frame)
                break;
            offset += (s.frame - from) * size;
            from = s.frame;
            size = s.bytes;
        }
        return offset + (frame - from) * size;
    }
};

// A run of the disc's frames: from a file, or silence held in none.
struct Segment {
    std::int64_t at = 0;  // absolute frame
    std::int64_t frames = 0;
    int file = -1;        // index into the files; -1: silence
    std::int64_t fileFrame = 0;
};

bool playableFormat(const SF_INFO& info)
{
    return info.samplerate == kSampleRate && info.channels == 2 && (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
}

// Opens `file` for reading; for a sound file, its decoder too, which must
// still find the format the sheet was checked with.
bool openData(DataFile& file, std::string& why, SF_INFO* info = nullptr)
{
    file.fd = openRegular(file.path, why);
    if (file.fd < 0)
        return false;
    file.decoderAt = -1;
    if (!file.isSound())
        return true;
    SF_INFO found{};
    file.sound = sf_open_fd(file.fd, SFM_READ, &found, SF_FALSE);
    if (info)
        *info = found;
    if (!file.sound) {
        why = file.name + ": not a sound file libsndfile can read (" + sf_strerror(nullptr) + ")";
    } else if (!playableFormat(found)) {
        why = file.name + " is " + soundFormat(found) + "; only 44.1 kHz 16-bit stereo plays";
    } else {
        file.decoderAt = 0;
        return true;
    }
    if (file.sound)
        sf_close(file.sound);
    file.sound = nullptr;
    ::close(file.fd);
    file.fd = -1;
    return false;
}

void closeData(DataFile& file) noexcept
{
    if (file.sound)
        sf_close(file.sound);
    if (file.fd >= 0)
        ::close(file.fd);
    file.sound = nullptr;
    file.fd = -1;
}

class CueSource final : public SectorSource {
public:
    explicit CueSource(CueDriveOptions options) : m_options(std::move(options)) {}
    ~CueSource() override { close(); }
    CueSource(const CueSource&) = delete;
    CueSource& operator=(const CueSource&) = delete;

    bool open(Medium& found, DriveFailure& why) override;
    void close() noexcept override;
    // A damaged or truncated file is not a failed read: what cannot be
    // decoded plays as silence, sector by sector, and the rest as it is.
    // False only past the end of the data.
    bool read(Frame first, int count, std::uint8_t* out) override;

private:
    bool checkFiles(const CueSheet& sheet, std::string& why);
    bool layOut(const CueSheet& sheet, Disc& disc, std::string& why);
    DataFile* use(std::size_t index, std::string& why);
    void readFrom(std::size_t index, std::int64_t frame, std::int64_t count, std::uint8_t* out);
    bool readRange(DataFile& file, std::int64_t frame, std::int64_t count, std::uint8_t* out);
    void tellDamage(DataFile& file, std::int64_t frame, const std::string& why);

    CueDriveOptions m_options;
    std::vector<DataFile> m_files;
    std::vector<Segment> m_segments;
    std::vector<short> m_samples;
};

bool CueSource::open(Medium& found, DriveFailure& why)
{
    if (!loadDriveLibrary(libcue(), m_options.path, why))
        return false;
    std::string reason;
    auto sheet = readCueSheet(m_options.path, reason);
    if (!sheet) {
        why = {DriveError::BadImage, m_options.path, reason};
        return false;
    }
    // Only a sheet with a sound file needs libsndfile and its codecs.
    const bool sound =
        std::any_of(sheet->files.begin(), sheet->files.end(), [](const CueFile& f) { return isSoundFile(f.type); });
    if (sound && !loadDriveLibrary(libsndfile(), m_options.path, why))
        return false;
    if (!checkFiles(*sheet, reason) || !layOut(*sheet, found.disc, reason)) {
        why = {DriveError::BadImage, m_options.path, reason};
        return false;
    }
    if (!sheet->cdTextFile.empty()) {
        // Only titles: a CD-TEXT file that cannot be read costs nothing else.
        if (auto bytes = readCueCdTextFile(*sheet, m_options.path, kMaxCdTextBytes, reason)) {
            const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
            if (auto text = decodeCdText({data, bytes->size()}, m_options.language))
                fillFromCdText(found.disc, *text);
            else
                sheet->notes.push_back("CDTEXTFILE " + sheet->cdTextFile + " holds no CD-TEXT");
        } else {
            sheet->notes.push_back("CDTEXTFILE not read: " + reason);
        }
    }
    found.state = Medium::State::Disc;
    if (m_options.log) {
        for (const CueFile& file : sheet->files)
            if (const std::string used = describeCueFile(file); !used.empty())
                m_options.log->message(used);
        for (const std::string& note : sheet->notes)
            m_options.log->message(baseName(m_options.path) + ", " + note);
    }
    return true;
}

// Every file is opened once here, so that a sheet that cannot play is
// refused at once with the reason, and closed again until it is read.
bool CueSource::checkFiles(const CueSheet& sheet, std::string& why)
{
    for (const CueFile& named : sheet.files) {
        DataFile file;
        file.name = baseName(named.path);
        file.path = named.path;
        file.type = named.type;
        SF_INFO info{};
        if (!openData(file, why, &info))
            return false;
        struct stat st {};
        const bool sized = ::fstat(file.fd, &st) == 0;
        const int statErrno = errno;
        closeData(file);
        if (!sized) {
            why = file.name + ": " + std::strerror(statErrno);
            return false;
        }
        file.bytes = st.st_size;
        if (file.isSound()) {
            if (info.frames < 0 || info.frames > 2 * kMaxDiscFrames * kSamplesPerSector) {
                why = file.name + " is longer than 100 minutes";
                return false;
            }
            file.frames = (info.frames + kSamplesPerSector - 1) / kSamplesPerSector;
        }
        m_files.push_back(std::move(file));
    }

    // Raw files: where each track's sectors begin, for their size.
    for (const CueTrack& t : sheet.tracks) {
        auto sizeFrom = [&](std::size_t file, std::int64_t frame) { m_files[file].sizes.push_back({frame, t.sectorSize}); };
        if (t.pregapStart) {
            sizeFrom(t.pregapFile, *t.pregapStart);
            if (t.pregapFile != t.file)
                sizeFrom(t.file, 0);
        } else {
            sizeFrom(t.file, t.start);
        }
    }
    for (DataFile& f : m_files) {
        if (f.isSound())
            continue;
        std::stable_sort(f.sizes.begin(), f.sizes.end(), [](auto& a, auto& b) { return a.frame < b.frame; });
        // The frames of the run the file's end falls in, which are whole
        // sectors of that run's size; a partial last sector is not played.
        std::int64_t from = 0;
        std::int64_t offset = 0;
        int bytes = f.sizes.empty() ? kBytesPerSector : f.sizes.front().bytes;
        for (const DataFile::SizeFrom& s : f.sizes) {
            const std::int64_t next = offset + (s.frame - from) * bytes;
            if (next > f.bytes)
                break;
            offset = next;
            from = s.frame;
            bytes = s.bytes;
        }
        f.frames = from + (f.bytes - offset) / bytes;
    }
    return true;
}

bool CueSource::layOut(const CueSheet& sheet, Disc& disc, std::string& why)
{
    std::int64_t cursor = kFirstTrackStart;
    std::size_t file = 0;
    std::int64_t filePos = 0;
    const auto silence = [&](std::int64_t frames) {
        if (frames > 0)
            m_segments.push_back({cursor, frames, -1, 0});
        cursor += frames;
    };
    const auto emitTo = [&](std::int64_t to) {
        if (to > filePos)
            m_segments.push_back({cursor, to - filePos, static_cast<int>(file), filePos});
        cursor += to - filePos;
        filePos = to;
    };
    // Lays the files out up to `frame` of file `target`: every frame of every
    // file is on the disc, in order.
    const auto advanceTo = [&](std::size_t target, std::int64_t frame, const CueTrack& track) {
        for (; file < target; ++file, filePos = 0)
            emitTo(m_files[file].frames);
        if (frame > m_files[file].frames) {
            why = "track " + std::to_string(track.number) + " starts past the end of " + m_files[file].name;
            return false;
        }
        if (frame < filePos) {
            why = "track " + std::to_string(track.number) + " starts before the track ahead of it";
            return false;
        }
        emitTo(frame);
        return true;
    };

    std::vector<std::int64_t> starts;
    for (std::size_t i = 0; i < sheet.tracks.size(); ++i) {
        const CueTrack& t = sheet.tracks[i];
        const bool indexZero = t.pregapStart.has_value();
        if (!advanceTo(indexZero ? t.pregapFile : t.file, indexZero ? *t.pregapStart : t.start, t))
            return false;
        if (i > 0)
            silence(sheet.tracks[i - 1].postgap);
        silence(t.pregap);
        if (indexZero && !advanceTo(t.file, t.start, t))
            return false;
        starts.push_back(cursor);
    }
    for (; file < m_files.size(); ++file, filePos = 0)
        emitTo(m_files[file].frames);
    silence(sheet.tracks.back().postgap);

    std::vector<TrackTableEntry> table;
    for (std::size_t i = 0; i < sheet.tracks.size(); ++i) {
        const std::int64_t end = i + 1 < starts.size() ? starts[i + 1] : cursor;
        table.push_back({sheet.tracks[i].number, starts[i], end - starts[i], sheet.tracks[i].audio});
    }
    if (auto refused = checkTrackTable(table, cursor)) {
        why = *refused;
        return false;
    }
    // Checked: every frame now fits a Frame.
    disc = {};
    disc.title = sheet.title;
    disc.performer = sheet.performer;
    disc.catalog = sheet.catalog;
    for (std::size_t i = 0; i < table.size(); ++i) {
        Track track;
        // Numbered from 1 as a drive lists them, whatever the sheet starts
        // at (the second disc of a set may start at TRACK 05): the player's
        // menu, Next and typed numbers count from 1.
        track.number = static_cast<int>(i) + 1;
        track.start = static_cast<Frame>(table[i].start);
        track.length = static_cast<Frame>(table[i].length);
        track.audio = table[i].audio;
        track.title = sheet.tracks[i].title;
        track.performer = sheet.tracks[i].performer;
        track.isrc = sheet.tracks[i].isrc;
        track.preEmphasis = sheet.tracks[i].preEmphasis;
        disc.tracks.push_back(std::move(track));
    }
    findHiddenTrack(disc);
    return true;
}

void CueSource::close() noexcept
{
    for (DataFile& f : m_files)
        closeData(f);
    m_files.clear();
    m_segments.clear();
}

bool CueSource::read(Frame first, int count, std::uint8_t* out)
{
    std::int64_t at = first;
    std::int64_t left = count;
    while (left > 0) {
        auto next = std::upper_bound(m_segments.begin(), m_segments.end(), at,
                                     [](std::int64_t frame, const Segment& s) { return frame < s.at; });
        if (next == m_segments.begin())
            return false;
        const Segment& s = *std::prev(next);
        if (at >= s.at + s.frames)
            return false;  // past the end of the data
        const std::int64_t n = std::min(left, s.at + s.frames - at);
        if (s.file < 0)
            std::memset(out, 0, static_cast<std::size_t>(n) * kBytesPerSector);
        else
            readFrom(static_cast<std::size_t>(s.file), s.fileFrame + (at - s.at), n, out);
        at += n;
        left -= n;
        out += n * kBytesPerSector;
    }
    return true;
}

// The file at `index` open, with the one after it for a change of file
// without a wait, and every other one closed. Null with `why` set when it
// cannot be opened.
DataFile* CueSource::use(std::size_t index, std::string& why)
{
    for (std::size_t i = 0; i < m_files.size(); ++i)
        if (i != index && i != index + 1)
            closeData(m_files[i]);
    if (index + 1 < m_files.size() && m_files[index + 1].fd < 0) {
        std::string ignored;  // said when it is read
        openData(m_files[index + 1], ignored);
    }
    DataFile& file = m_files[index];
    if (file.fd < 0 && !openData(file, why))
        return nullptr;
    return &file;
}

// Reads `count` sectors from `frame` of a file. When that fails, the
// sectors are read one by one, the decoder opened afresh after each one
// that fails (libsndfile's FLAC decoder reads nothing more once it lost
// sync), so the damage costs its own sectors only.
void CueSource::readFrom(std::size_t index, std::int64_t frame, std::int64_t count, std::uint8_t* out)
{
    std::string why;
    DataFile* file = use(index, why);
    if (file && readRange(*file, frame, count, out))
        return;
    DataFile& f = m_files[index];
    closeData(f);
    why.clear();
    for (std::int64_t i = 0; i < count; ++i) {
        std::uint8_t* sector = out + i * kBytesPerSector;
        if ((f.fd >= 0 || openData(f, why)) && readRange(f, frame + i, 1, sector))
            continue;
        std::memset(sector, 0, kBytesPerSector);
        tellDamage(f, frame + i, why.empty() ? "damaged or cut short" : why);
        closeData(f);
        why.clear();
    }
}

bool CueSource::readRange(DataFile& file, std::int64_t frame, std::int64_t count, std::uint8_t* out)
{
    const auto bytes = static_cast<std::size_t>(count) * kBytesPerSector;
    if (file.sound) {
        const sf_count_t samples = count * kSamplesPerSector;
        // A seek in a FLAC is a search of the file: only where the decoder
        // is not already there.
        if (file.decoderAt != frame && sf_seek(file.sound, frame * kSamplesPerSector, SEEK_SET) < 0)
            return false;
        file.decoderAt = -1;
        m_samples.resize(static_cast<std::size_t>(samples) * 2);
        const sf_count_t got = sf_readf_short(file.sound, m_samples.data(), samples);
        // Only the file's last sector may come up short: its padding.
        if (got < samples && frame + count < file.frames)
            return false;
        if (got == samples)
            file.decoderAt = frame + count;
        std::fill(m_samples.begin() + std::max<sf_count_t>(got, 0) * 2, m_samples.end(), short{0});
        for (std::size_t i = 0; i < m_samples.size(); ++i) {
            const auto v = static_cast<std::uint16_t>(m_samples[i]);
            out[2 * i] = static_cast<std::uint8_t>(v & 0xff);
            out[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        return true;
    }
    std::size_t done = 0;
    const off_t offset = static_cast<off_t>(file.byteOffset(frame));
    while (done < bytes) {
        const ssize_t n = ::pread(file.fd, out + done, bytes - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    if (file.type == CueFileType::Motorola)
        for (std::size_t i = 0; i + 1 < bytes; i += 2)
            std::swap(out[i], out[i + 1]);
    return true;
}

// One line for each damaged spot: a sector next to or inside a spot told
// already belongs to it.
void CueSource::tellDamage(DataFile& file, std::int64_t frame, const std::string& why)
{
    for (auto& [from, to] : file.told) {
        if (frame >= from && frame <= to) {
            to = std::max(to, frame + 1);
            return;
        }
    }
    file.told.emplace_back(frame, frame + 1);
    if (m_options.log)
        m_options.log->message(file.name + " cannot be read at " + msfText(frame) + " (" + why +
                               "); that part plays as silence");
}

}  // namespace

CueDrive::CueDrive(CueDriveOptions options) : PlaybackEngine(makeCueSource(options), options, options.path) {}

std::unique_ptr<SectorSource> makeCueSource(CueDriveOptions options)
{
    return std::make_unique<CueSource>(std::move(options));
}

}  // namespace tolvane
