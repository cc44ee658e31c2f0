#include "drive/drive_cdio.h"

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

// The tray and the disc, and whether the disc changed since the last ask
// (1), through one handle: every open of the node costs the drive a look
// at its media.
struct TrayStatus {
    int status = -1;
    int changed = 0;
};

TrayStatus trayStatus(const std::string& path)
{
    TrayStatus out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return out;
    out.status = ::ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT);
    if (out.status == CDS_DISC_OK || out.status == CDS_NO_INFO)
        out.changed = ::ioctl(fd, CDROM_MEDIA_CHANGED, CDSL_CURRENT);
    ::close(fd);
    return out;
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

Disc readDisc(CdIo_t* cdio)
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

    if (cdtext_t* text = cdio_get_cdtext(cdio)) {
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
// thread.
class CdioSource final : public SectorSource {
public:
    explicit CdioSource(CdioOptions o) : options(std::move(o)) {}

    bool open(Medium& medium, DriveFailure& why) override;
    void close() noexcept override;
    bool read(Frame first, int count, std::uint8_t* out) override;
    bool hasTray() const override { return !image; }
    std::optional<Medium> poll() override;
    bool moveTray(bool open) override;

private:
    Medium loadDisc();
    Medium dropDisc(bool trayIsOpen);

    CdioOptions options;
    CdIo_t* cdio = nullptr;
    std::string path;
    bool image = false;
    bool speedAsked = false;  // for the disc in the drive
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
        medium = {Medium::State::Disc, readDisc(cdio)};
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
    LibcdioCalls cdioLock(options);
    if (cdio)
        cdio_destroy(cdio);
    cdio = nullptr;
}

std::optional<Medium> CdioSource::poll()
{
    const auto [status, changed] = trayStatus(path);
    switch (status) {
    case CDS_TRAY_OPEN:
        return dropDisc(true);
    case CDS_DISC_OK:
    case CDS_NO_INFO:  // a drive that cannot tell: trust the table of contents
        if (!cdio || changed == 1)
            return loadDisc();
        return std::nullopt;
    default:  // no disc, not ready (spinning up), or the device has gone
        return dropDisc(false);
    }
}

Medium CdioSource::loadDisc()
{
    Disc disc;
    {
        LibcdioCalls cdioLock(options);
        if (cdio)
            cdio_destroy(cdio);
        cdio = cdio_open(path.c_str(), DRIVER_DEVICE);
        speedAsked = false;
        if (cdio)
            disc = readDisc(cdio);
    }
    if (disc.tracks.empty())
        return dropDisc(false);
    return {Medium::State::Disc, std::move(disc)};
}

Medium CdioSource::dropDisc(bool trayIsOpen)
{
    close();
    return {trayIsOpen ? Medium::State::TrayOpen : Medium::State::NoDisc, {}};
}

bool CdioSource::moveTray(bool open)
{
    if (open) {
        // The kernel ejects only for the sole opener of the device, so
        // libcdio's handle goes first.
        close();
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const bool moved = fd >= 0 && ::ioctl(fd, open ? CDROMEJECT : CDROMCLOSETRAY, 0) == 0;
    if (fd >= 0)
        ::close(fd);
    return moved;
}

bool CdioSource::read(Frame first, int count, std::uint8_t* out)
{
    if (!cdio)
        return false;
    LibcdioCalls cdioLock(options);
    if (!image && !speedAsked) {
        // Full speed is loud and gains nothing when playing in real time.
        // Asked once per disc, with its first read: a parked player sends
        // the drive nothing that could turn the disc.
        cdio_set_speed(cdio, options.speed);
        speedAsked = true;
    }
    return cdio_read_audio_sectors(cdio, out, first - CDIO_PREGAP_SECTORS, static_cast<std::uint32_t>(count)) ==
           DRIVER_OP_SUCCESS;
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
