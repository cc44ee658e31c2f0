#include "drive/drive_cdio.h"

#include "drive/cd_text.h"
#include "drive/disc_codes.h"
#include "drive/drive_events.h"
#include "drive/drive_libraries.h"

#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <cdio/logging.h>

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

namespace {

// libcdio keeps global state (its log handler and a recursion guard that
// asserts when two threads log at once), so even the device threads of two
// drives in one process take turns.
std::mutex& libcdioLock()
{
    static std::mutex lock;
    return lock;
}

// Where libcdio's messages go: the drive that holds the lock says, since
// libcdio logs only inside the calls made under it.
struct LibcdioLog {
    Log* log = nullptr;
    bool verbose = false;
};
LibcdioLog g_libcdioLog;  // under libcdioLock()

// Holds the lock for a run of libcdio calls made for one drive.
class LibcdioCalls {
public:
    explicit LibcdioCalls(const CdioOptions& options) : m_lock(libcdioLock())
    {
        g_libcdioLog = {options.log, options.libcdioMessages};
    }

private:
    std::lock_guard<std::mutex> m_lock;
};

// The default handler prints warnings on stdout (which carries the console's
// replies) and exits the process on any error. Reading errors are handled and
// reported here, so libcdio's own messages are dropped unless asked for.
void logToSink(cdio_log_level_t level, const char message[])
{
    if ((g_libcdioLog.verbose || level >= CDIO_LOG_ASSERT) && g_libcdioLog.log)
        g_libcdioLog.log->message(std::string("libcdio: ") + message);
    if (level >= CDIO_LOG_ASSERT)
        std::abort();  // what libcdio's assertions expect of a handler
}

std::string lowerExtension(const std::string& path)
{
    const auto dot = path.find_last_of('.');
    const auto slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext;
}

CdIo_t* openImage(const std::string& path)
{
    // Never DRIVER_BINCUE: libcdio's cue parser is not safe on a sheet from
    // anywhere, and it would read any file of another name as one.
    const std::string ext = lowerExtension(path);
    if (ext == "toc")
        return cdio_open(path.c_str(), DRIVER_CDRDAO);
    if (ext == "nrg")
        return cdio_open(path.c_str(), DRIVER_NRG);
    for (driver_id_t driver : {DRIVER_CDRDAO, DRIVER_NRG})
        if (CdIo_t* cdio = cdio_open(path.c_str(), driver))
            return cdio;
    return nullptr;
}

// A string libcdio hands over to be freed, as a string.
std::string taken(char* text)
{
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

// The CD-TEXT a drive answers, raw: only a drive has it this way, and only
// so are its character sets and language blocks ours to read.
std::optional<CdText> rawCdText(CdIo_t* cdio, const std::string& language)
{
    std::uint8_t* raw = cdio_get_cdtext_raw(cdio);
    if (!raw)
        return std::nullopt;
    // The answer's own length, after its first two bytes.
    const std::size_t length = std::min<std::size_t>(((raw[0] << 8) | raw[1]) + 2u, kMaxCdTextBytes);
    std::optional<CdText> text = decodeCdText({raw, length}, language);
    std::free(raw);
    return text;
}

Disc readDisc(CdIo_t* cdio, const std::string& language)
{
    const track_t first = cdio_get_first_track_num(cdio);
    const track_t count = cdio_get_num_tracks(cdio);
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0)
        return {};
    std::vector<TocEntry> toc;
    for (int t = first; t < first + count; ++t) {
        const lba_t lba = cdio_get_track_lba(cdio, static_cast<track_t>(t));
        if (lba == CDIO_INVALID_LBA)
            return {};
        toc.push_back({t, lba, cdio_get_track_format(cdio, static_cast<track_t>(t)) == TRACK_FORMAT_AUDIO});
    }
    const lba_t leadOut = cdio_get_track_lba(cdio, CDIO_CDROM_LEADOUT_TRACK);
    if (leadOut == CDIO_INVALID_LBA)
        return {};
    lsn_t lastSession = 0;
    if (cdio_get_last_session(cdio, &lastSession) != DRIVER_OP_SUCCESS)
        lastSession = 0;
    Disc disc = discFromToc(toc, leadOut, lastSession > 0 ? lastSession + CDIO_PREGAP_SECTORS : 0);

    // The catalogue number and the ISRCs: a drive reads them from the disc's
    // subchannel, an image from its sheet.
    disc.catalog = catalogNumber(taken(cdio_get_mcn(cdio)));
    for (Track& t : disc.tracks) {
        if (!t.audio)
            continue;
        t.isrc = isrcCode(taken(cdio_get_track_isrc(cdio, static_cast<track_t>(t.number))));
        t.preEmphasis = cdio_get_track_preemphasis(cdio, static_cast<track_t>(t.number)) == CDIO_TRACK_FLAG_TRUE;
    }

    if (std::optional<CdText> raw = rawCdText(cdio, language)) {
        fillFromCdText(disc, *raw);
    } else if (cdtext_t* text = cdio_get_cdtext(cdio)) {
        auto field = [text](cdtext_field_t key, int track) {
            const char* value = cdtext_get_const(text, key, static_cast<track_t>(track));
            return std::string(value ? value : "");
        };
        disc.title = field(CDTEXT_FIELD_TITLE, 0);
        disc.performer = field(CDTEXT_FIELD_PERFORMER, 0);
        for (Track& t : disc.tracks) {
            t.title = field(CDTEXT_FIELD_TITLE, t.number);
            t.performer = field(CDTEXT_FIELD_PERFORMER, t.number);
        }
    }
    return disc;
}

}  // namespace

std::optional<DriveFailure> checkDevicePath(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return DriveFailure{DriveError::NoSuchDevice, path, {}};
        return DriveFailure{DriveError::SystemError, path, std::strerror(errno)};
    }
    if (S_ISBLK(st.st_mode)) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (errno == EACCES || errno == EPERM)
                return DriveFailure{DriveError::PermissionDenied, path, "join the cdrom group"};
            if (errno == EBUSY)
                return DriveFailure{DriveError::Busy, path, {}};
            return DriveFailure{DriveError::SystemError, path, std::strerror(errno)};
        }
        const int status = ::ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT);
        ::close(fd);
        if (status < 0)
            return DriveFailure{DriveError::NotADrive, path, {}};
        return std::nullopt;
    }
    if (S_ISREG(st.st_mode)) {
        if (::access(path.c_str(), R_OK) == 0)
            return std::nullopt;
        return DriveFailure{DriveError::PermissionDenied, path, {}};
    }
    return DriveFailure{DriveError::NotDriveOrImage, path, {}};
}

namespace {

// libcdio names only a drive it can open: one that another program holds,
// or that the user may not read, is passed over as if there were none.
// The first such drive on the machine, with why it cannot be opened.
std::optional<DriveFailure> driveLibcdioPassedOver()
{
    std::vector<std::string> candidates{"/dev/cdrom"};
    for (int n = 0; n < 16; ++n)
        candidates.push_back("/dev/sr" + std::to_string(n));
    for (const std::string& path : candidates) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
            continue;
        if (std::optional<DriveFailure> failure = checkDevicePath(path);
            failure && (failure->kind == DriveError::Busy || failure->kind == DriveError::PermissionDenied))
            return failure;
    }
    return std::nullopt;
}

// The libcdio side of a CdioDrive: all of it runs on the engine's device
// thread, but for the events' thread, which only calls the engine back.
//
// A drive's node is opened once, at open(), and kept open (without O_EXCL
// and with O_NONBLOCK, so the tray is not locked and other programs may
// open it too): the tray status, the reads and the tray moves go through
// that one handle. libcdio opens the node of its own only to read a new
// disc's table and CD-TEXT, and lets it go straight after.
class CdioSource final : public SectorSource {
public:
    explicit CdioSource(CdioOptions o) : options(std::move(o)) {}

    bool open(Medium& medium, DriveFailure& why) override;
    void close() noexcept override;
    bool read(Frame first, int count, std::uint8_t* out) override;
    bool hasTray() const override { return !image; }
    bool watch(std::function<void()> news) override;
    bool settled() const override { return !unsettled; }
    std::optional<Medium> poll() override;
    bool moveTray(bool open) override;

private:
    Medium loadDisc();
    Medium dropDisc(bool trayIsOpen);
    bool openNode();
    void closeNode() noexcept;

    CdioOptions options;
    CdIo_t* cdio = nullptr;  // an image's
    int fd = -1;             // a drive's node
    std::string path;
    bool image = false;
    bool loaded = false;      // the drive's disc has been read
    bool speedAsked = false;  // for the disc in the drive
    bool unsettled = false;   // not ready, or the node could not be opened for now
    std::function<void()> news;
    std::unique_ptr<DriveEvents> events;
};

bool CdioSource::open(Medium& medium, DriveFailure& why)
{
    if (!loadDriveLibrary(libcdio(), options.path, why))
        return false;
    static std::once_flag handlerInstalled;
    std::call_once(handlerInstalled, [] {
        std::lock_guard installLock(libcdioLock());
        cdio_log_set_handler(logToSink);
    });

    path = options.path;
    if (path.empty()) {
        LibcdioCalls cdioLock(options);
        char* found = cdio_get_default_device(nullptr);
        if (!found) {
            why = driveLibcdioPassedOver().value_or(DriveFailure{DriveError::NoDriveFound, {}, {}});
            return false;
        }
        path = found;
        std::free(found);
    }
    if (auto failure = checkDevicePath(path)) {
        why = *failure;
        return false;
    }
    struct stat st {};
    image = ::stat(path.c_str(), &st) == 0 && !S_ISBLK(st.st_mode);

    if (image) {
        LibcdioCalls cdioLock(options);
        cdio = openImage(path);
        if (!cdio) {
            why = {DriveError::NotAnImage, path, {}};
            return false;
        }
        medium = {Medium::State::Disc, readDisc(cdio, options.language)};
        if (medium.disc.tracks.empty()) {
            why = {DriveError::NoDisc, path, {}};
            return false;
        }
        return true;
    }
    medium = poll().value_or(Medium{});
    return true;
}

void CdioSource::close() noexcept
{
    events.reset();
    closeNode();
    LibcdioCalls cdioLock(options);
    if (cdio)
        cdio_destroy(cdio);
    cdio = nullptr;
}

bool CdioSource::watch(std::function<void()> callback)
{
    news = std::move(callback);
    events = DriveEvents::watch(path, news);
    return events != nullptr;
}

bool CdioSource::openNode()
{
    if (fd >= 0)
        return true;
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return fd >= 0;
}

void CdioSource::closeNode() noexcept
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    loaded = false;
}

std::optional<Medium> CdioSource::poll()
{
    if (!openNode()) {
        // Held by another program for a moment: what it holds is unknown,
        // so the disc and its place are kept and the node is tried again.
        unsettled = errno == EBUSY || errno == EAGAIN || errno == EINTR;
        if (unsettled)
            return std::nullopt;
        return dropDisc(false);  // the node has gone: unplugged
    }
    const int status = ::ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT);
    unsettled = false;
    switch (status) {
    case CDS_TRAY_OPEN:
        return dropDisc(true);
    case CDS_DISC_OK:
    case CDS_NO_INFO:  // a drive that cannot tell: trust the table of contents
        if (!loaded || ::ioctl(fd, CDROM_MEDIA_CHANGED, CDSL_CURRENT) == 1)
            return loadDisc();
        return std::nullopt;
    case CDS_DRIVE_NOT_READY:  // spinning up: asked again until it knows
        unsettled = true;
        return dropDisc(false);
    default:  // no disc, or the device has gone
        if (status < 0)
            closeNode();
        return dropDisc(false);
    }
}

Medium CdioSource::loadDisc()
{
    Disc disc;
    {
        LibcdioCalls cdioLock(options);
        if (CdIo_t* table = cdio_open(path.c_str(), DRIVER_DEVICE)) {
            disc = readDisc(table, options.language);
            cdio_destroy(table);
        }
    }
    speedAsked = false;
    if (disc.tracks.empty())
        return dropDisc(false);
    loaded = true;
    return {Medium::State::Disc, std::move(disc)};
}

Medium CdioSource::dropDisc(bool trayIsOpen)
{
    loaded = false;
    return {trayIsOpen ? Medium::State::TrayOpen : Medium::State::NoDisc, {}};
}

bool CdioSource::moveTray(bool open)
{
    // The kernel ejects only for the sole opener of the device: libcdio
    // holds the node only while it reads a table.
    const bool moved = openNode() && ::ioctl(fd, open ? CDROMEJECT : CDROMCLOSETRAY, 0) == 0;
    // Whatever the tray holds now is read afresh at the next poll.
    loaded = false;
    return moved;
}

bool CdioSource::read(Frame first, int count, std::uint8_t* out)
{
    if (image) {
        LibcdioCalls cdioLock(options);
        return cdio_read_audio_sectors(cdio, out, first - CDIO_PREGAP_SECTORS, static_cast<std::uint32_t>(count)) ==
               DRIVER_OP_SUCCESS;
    }
    if (!loaded || fd < 0)
        return false;
    if (!speedAsked) {
        // Full speed is loud and gains nothing when playing in real time.
        // Asked once per disc, with its first read: a parked player sends
        // the drive nothing that could turn the disc.
        (void)::ioctl(fd, CDROM_SELECT_SPEED, options.speed);
        speedAsked = true;
    }
    // The kernel's own READ CD for audio, up to a second's 75 sectors at a
    // time, split as the drive's transfers need.
    cdrom_read_audio request{};
    request.addr.lba = first - CDIO_PREGAP_SECTORS;
    request.addr_format = CDROM_LBA;
    request.nframes = count;
    request.buf = out;
    if (::ioctl(fd, CDROMREADAUDIO, &request) == 0)
        return true;
    // No disc, or no drive: not a scratch. What it holds is asked at once.
    if ((errno == ENOMEDIUM || errno == ENODEV || errno == ENXIO) && news)
        news();
    return false;
}

}  // namespace

std::unique_ptr<SectorSource> makeCdioSource(CdioOptions options)
{
    return std::make_unique<CdioSource>(std::move(options));
}

CdioDrive::CdioDrive(CdioOptions options)
    : PlaybackEngine(std::make_unique<CdioSource>(options), options, options.path)
{
}

}  // namespace tolvane
