#include "drive/drive_cdio.h"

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
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace tolvane {

namespace {

using std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kFirstChunk = 4;     // sectors read first after a play: sound starts sooner
constexpr int kChunk = 24;         // sectors per read after that (56 KiB, inside one SCSI transfer)
constexpr int kSeekSectors = 4;    // read at a seek, so the drive is there when play comes
constexpr int kRetries = 2;        // single-sector attempts before a sector counts as unreadable
constexpr auto kPollInterval = 1s;  // drive status, at most this often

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

std::int64_t samplesAt(Frame frame)
{
    return static_cast<std::int64_t>(frame) * kSamplesPerSector;
}

Frame frameOf(std::int64_t sample)
{
    return static_cast<Frame>(sample / kSamplesPerSector);
}

int driveStatus(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const int status = ::ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT);
    ::close(fd);
    return status;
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
    const std::string ext = lowerExtension(path);
    if (ext == "cue" || ext == "bin")
        return cdio_open(path.c_str(), DRIVER_BINCUE);
    if (ext == "toc")
        return cdio_open(path.c_str(), DRIVER_CDRDAO);
    if (ext == "nrg")
        return cdio_open(path.c_str(), DRIVER_NRG);
    for (driver_id_t driver : {DRIVER_CDRDAO, DRIVER_NRG, DRIVER_BINCUE})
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

struct CdioDrive::Impl {
    explicit Impl(CdioOptions o) : options(std::move(o)), log(options.log ? *options.log : silentLog())
    {
        if (!options.audioTracePath.empty())
            trace = std::fopen(options.audioTracePath.c_str(), "a");
        buffer.resize(static_cast<std::size_t>(kChunk) * kBytesPerSector);
    }
    ~Impl()
    {
        if (trace)
            std::fclose(trace);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void run();
    bool openDevice(DriveFailure& why);
    void closeDevice() noexcept;
    void pollDrive();
    void loadDisc();
    void dropDisc(bool trayIsOpen);
    bool moveTray(bool open);
    steady_clock::duration readStep(std::unique_lock<std::mutex>& lock);
    int readSectors(Frame first, int count);
    bool readOnce(Frame first, int count, std::uint8_t* out);
    void replaceLostOutput();
    void noteFirstSound();

    // Under `mutex`:
    void newStream(std::int64_t start, std::int64_t end, bool play, bool seeking = false);
    void park(Frame at) { newStream(samplesAt(at), samplesAt(at), false); }

    CdioOptions options;
    Log& log;
    std::FILE* trace = nullptr;
    std::thread thread;

    // The device thread's own.
    CdIo_t* cdio = nullptr;
    std::string path;
    bool image = false;
    std::vector<std::uint8_t> buffer;
    steady_clock::time_point nextPoll;
    steady_clock::time_point lastErrorReport;

    // Shared with the command thread, under `mutex`.
    std::mutex mutex;
    std::condition_variable wake;      // the device thread waits on it
    std::condition_variable answered;  // the command thread waits for a request
    enum class Request { None, Door, Quit };
    Request request = Request::None;
    bool doorOpen = false;  // the tray move asked for
    bool requestDone = false;
    bool requestOk = false;
    DriveFailure requestWhy;
    bool running = false;

    std::unique_ptr<AudioOutput> output;
    std::vector<std::unique_ptr<AudioOutput>> lostOutputs;
    Disc discInfo;
    bool haveDisc = false;
    bool trayOpen = false;

    // The stream: what the output plays. Its sample 0 is the disc's sample
    // `startSample` (absolute, 588 to a frame); the device thread reads on
    // from `readSample` up to `readLimit`.
    std::uint64_t generation = 0;  // bumped whenever queued samples become stale
    bool playing = false;
    bool seekPending = false;
    std::int64_t startSample = 0;
    std::int64_t readSample = 0;
    std::int64_t readLimit = 0;
    std::int64_t endSample = 0;
    steady_clock::time_point playAt;
    bool traced = true;
};

void CdioDrive::Impl::newStream(std::int64_t start, std::int64_t end, bool play, bool seeking)
{
    ++generation;
    if (output) {
        output->flush();
        output->setPaused(!play);
    }
    startSample = readSample = start;
    endSample = std::max(start, end);
    readLimit = play ? endSample : seeking ? std::min(endSample, start + samplesAt(kSeekSectors)) : start;
    playing = play;
    seekPending = seeking;
    playAt = steady_clock::now();
    traced = !play || !trace;
    wake.notify_one();
}

void CdioDrive::Impl::run()
{
    DriveFailure why;
    const bool opened = openDevice(why);
    std::unique_lock lock(mutex);
    requestDone = true;
    requestOk = opened;
    requestWhy = why;
    answered.notify_all();
    if (!opened) {
        lock.unlock();
        closeDevice();
        return;
    }
    // The command thread brings the sound output.
    wake.wait(lock, [this] { return running || request == Request::Quit; });
    while (request != Request::Quit) {
        if (request == Request::Door) {
            const bool open = doorOpen;
            lock.unlock();
            const bool moved = moveTray(open);
            lock.lock();
            request = Request::None;
            requestDone = true;
            requestOk = moved;
            answered.notify_all();
            continue;
        }
        if (!image && steady_clock::now() >= nextPoll) {
            lock.unlock();
            pollDrive();
            lock.lock();
            continue;
        }
        if (output->lost()) {
            replaceLostOutput();
            continue;
        }
        noteFirstSound();
        steady_clock::duration wait = readStep(lock);
        if (wait == steady_clock::duration::zero())
            continue;
        // Wake now and then while playing to notice a lost sound device.
        wait = std::min<steady_clock::duration>(wait, playing ? 250ms : 1000ms);
        if (!traced)
            wait = std::min<steady_clock::duration>(wait, 5ms);
        if (!image)
            wait = std::min<steady_clock::duration>(wait, nextPoll - steady_clock::now());
        wake.wait_for(lock, wait);
    }
    lock.unlock();
    closeDevice();
}

bool CdioDrive::Impl::openDevice(DriveFailure& why)
{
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
            why = {DriveError::NoDriveFound, {}, {}};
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

    Disc disc;
    if (image) {
        LibcdioCalls cdioLock(options);
        cdio = openImage(path);
        if (!cdio) {
            why = {DriveError::NotAnImage, path, {}};
            return false;
        }
        disc = readDisc(cdio);
        if (disc.tracks.empty()) {
            why = {DriveError::NoDisc, path, {}};
            return false;
        }
    }

    {
        std::lock_guard lock(mutex);
        discInfo = std::move(disc);
        haveDisc = image;
        trayOpen = false;
    }
    if (!image)
        pollDrive();
    return true;
}

void CdioDrive::Impl::closeDevice() noexcept
{
    {
        std::lock_guard lock(mutex);
        haveDisc = false;
    }
    LibcdioCalls cdioLock(options);
    if (cdio)
        cdio_destroy(cdio);
    cdio = nullptr;
}

void CdioDrive::Impl::pollDrive()
{
    nextPoll = steady_clock::now() + kPollInterval;
    const int status = driveStatus(path);
    int changed = 0;
    if (status == CDS_DISC_OK || status == CDS_NO_INFO) {
        if (const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) {
            changed = ::ioctl(fd, CDROM_MEDIA_CHANGED, CDSL_CURRENT);
            ::close(fd);
        }
    }
    switch (status) {
    case CDS_TRAY_OPEN:
        dropDisc(true);
        break;
    case CDS_DISC_OK:
    case CDS_NO_INFO:  // a drive that cannot tell: trust the table of contents
        if (!cdio || changed == 1)
            loadDisc();
        break;
    default:  // no disc, not ready (spinning up), or the device has gone
        dropDisc(false);
        break;
    }
}

void CdioDrive::Impl::loadDisc()
{
    Disc disc;
    {
        LibcdioCalls cdioLock(options);
        if (cdio)
            cdio_destroy(cdio);
        cdio = cdio_open(path.c_str(), DRIVER_DEVICE);
        if (cdio) {
            // Full speed is loud and gains nothing when playing in real time.
            cdio_set_speed(cdio, options.speed);
            disc = readDisc(cdio);
        }
    }
    if (disc.tracks.empty()) {
        dropDisc(false);
        return;
    }
    std::lock_guard lock(mutex);
    discInfo = std::move(disc);
    haveDisc = true;
    trayOpen = false;
    park(firstTrackStart(discInfo));
}

void CdioDrive::Impl::dropDisc(bool trayIsOpen)
{
    {
        LibcdioCalls cdioLock(options);
        if (cdio)
            cdio_destroy(cdio);
        cdio = nullptr;
    }
    std::lock_guard lock(mutex);
    if (haveDisc || trayOpen != trayIsOpen) {
        discInfo = {};
        haveDisc = false;
        park(kFirstTrackStart);
    }
    trayOpen = trayIsOpen;
}

bool CdioDrive::Impl::moveTray(bool open)
{
    if (open) {
        // The kernel ejects only for the sole opener of the device, so
        // libcdio's handle goes first.
        LibcdioCalls cdioLock(options);
        if (cdio)
            cdio_destroy(cdio);
        cdio = nullptr;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const bool moved = fd >= 0 && ::ioctl(fd, open ? CDROMEJECT : CDROMCLOSETRAY, 0) == 0;
    if (fd >= 0)
        ::close(fd);
    if (moved && open)
        dropDisc(true);
    if (moved && !open) {
        std::lock_guard lock(mutex);
        trayOpen = false;
    }
    nextPoll = steady_clock::now();
    return moved;
}

steady_clock::duration CdioDrive::Impl::readStep(std::unique_lock<std::mutex>& lock)
{
    if (!haveDisc || !cdio || readSample >= readLimit)
        return 1s;
    const Frame sector = frameOf(readSample);
    const std::int64_t offset = readSample - samplesAt(sector);
    const std::int64_t left = readLimit - samplesAt(sector);
    const int count = static_cast<int>(std::min<std::int64_t>(readSample == startSample ? kFirstChunk : kChunk,
                                                              (left + kSamplesPerSector - 1) / kSamplesPerSector));
    const std::int64_t samples = std::min<std::int64_t>(samplesAt(count), left) - offset;
    const auto room = static_cast<std::int64_t>(output->room());
    if (room < samples)
        return std::chrono::microseconds((samples - room) * 1000000 / kSampleRate + 1000);

    const std::uint64_t reading = generation;
    lock.unlock();
    const int silenced = readSectors(sector, count);
    lock.lock();
    if (silenced > 0 && steady_clock::now() - lastErrorReport > 5s) {
        lastErrorReport = steady_clock::now();
        log.message("cannot read the disc at " + msfText(sector) + "; " + std::to_string(silenced) +
                    " sectors play as silence");
    }
    if (reading != generation)
        return steady_clock::duration::zero();  // a command moved on meanwhile
    const auto bytes = std::span<const std::uint8_t>(buffer).subspan(static_cast<std::size_t>(offset) * kBytesPerSample,
                                                                     static_cast<std::size_t>(samples) * kBytesPerSample);
    readSample += static_cast<std::int64_t>(output->write(bytes));
    seekPending = false;
    return steady_clock::duration::zero();
}

bool CdioDrive::Impl::readOnce(Frame first, int count, std::uint8_t* out)
{
    if (options.readFault && options.readFault(first, count))
        return false;
    LibcdioCalls cdioLock(options);
    return cdio_read_audio_sectors(cdio, out, first - CDIO_PREGAP_SECTORS, static_cast<std::uint32_t>(count)) ==
           DRIVER_OP_SUCCESS;
}

// Reads `count` sectors into `buffer` and returns how many of them could not
// be read and play as silence. A failed read is retried sector by sector, and
// the first sector that still fails ends the attempt: the rest of the chunk
// is skipped, so a scratch costs a bounded number of reads (a few drive
// timeouts) and the sound goes on after it.
int CdioDrive::Impl::readSectors(Frame first, int count)
{
    if (readOnce(first, count, buffer.data()))
        return 0;
    for (int i = 0; i < count; ++i) {
        std::uint8_t* out = buffer.data() + static_cast<std::size_t>(i) * kBytesPerSector;
        bool read = false;
        for (int attempt = 0; attempt < kRetries && !read; ++attempt)
            read = readOnce(first + i, 1, out);
        if (!read) {
            std::memset(out, 0, static_cast<std::size_t>(count - i) * kBytesPerSector);
            return count - i;
        }
    }
    return 0;
}

void CdioDrive::Impl::replaceLostOutput()
{
    log.message("the sound device went away; playing on silently");
    const std::int64_t heard = startSample + output->progress().heard;
    std::unique_ptr<AudioOutput> gone = std::move(output);
    output = makeNullOutput();
    std::string ignored;
    output->open(ignored);
    const bool wasPlaying = playing;
    const std::int64_t end = endSample;
    newStream(heard, end, wasPlaying);
    if (!wasPlaying)
        readLimit = std::min(endSample, heard + samplesAt(kChunk));
    traced = true;
    // Closed with the drive, on the thread that opened it.
    lostOutputs.push_back(std::move(gone));
}

void CdioDrive::Impl::noteFirstSound()
{
    if (traced)
        return;
    const OutputProgress progress = output->progress();
    if (!progress.firstSound)
        return;
    traced = true;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(*progress.firstSound - playAt).count();
    std::fprintf(trace, "play-to-sound\t%.3f ms\tfrom %s\n", static_cast<double>(us) / 1000.0,
                 msfText(frameOf(startSample)).c_str());
    std::fflush(trace);
}

CdioDrive::CdioDrive(CdioOptions options) : m(std::make_unique<Impl>(std::move(options))) {}

CdioDrive::~CdioDrive()
{
    close();
}

bool CdioDrive::open(DriveFailure& why)
{
    if (m->thread.joinable())
        return true;
    {
        std::lock_guard lock(m->mutex);
        m->request = Impl::Request::None;
        m->requestDone = false;
    }
    m->thread = std::thread(&Impl::run, m.get());
    std::unique_lock lock(m->mutex);
    m->answered.wait(lock, [this] { return m->requestDone; });
    if (!m->requestOk) {
        why = m->requestWhy;
        lock.unlock();
        m->thread.join();
        return false;
    }
    lock.unlock();

    // The sound device is opened and closed here rather than on the device
    // thread: SDL 2.26 frees its per-thread state only for threads it made
    // itself or the thread that lives as long as the program.
    auto sound = m->options.makeOutput ? m->options.makeOutput() : makeNullOutput();
    std::string soundWhy;
    if (!sound->open(soundWhy)) {
        m->log.message("no sound device (" + soundWhy + "); playing silently");
        sound = makeNullOutput();
        sound->open(soundWhy);
    }
    lock.lock();
    m->output = std::move(sound);
    m->park(firstTrackStart(m->discInfo));
    m->running = true;
    m->wake.notify_one();
    return true;
}

void CdioDrive::close() noexcept
{
    if (!m->thread.joinable())
        return;
    {
        std::lock_guard lock(m->mutex);
        m->request = Impl::Request::Quit;
        m->running = false;
        m->wake.notify_one();
    }
    try {
        m->thread.join();
    } catch (const std::system_error& e) {
        try {
            m->log.message(std::string("cannot end the device thread: ") + e.what());
        } catch (...) {  // no memory left for the message: close quietly
        }
    }
    // Silences it; SDL waits for a callback in progress to finish.
    m->output.reset();
    m->lostOutputs.clear();
}

bool CdioDrive::status(DriveStatus& out)
{
    std::lock_guard lock(m->mutex);
    if (!m->running)
        return false;
    out = {};
    if (!m->haveDisc) {
        out.mode = m->trayOpen ? DriveMode::Open : DriveMode::NotReady;
        return true;
    }
    out.mediaPresent = true;
    const OutputProgress progress = m->output->progress();
    const std::int64_t heard = m->startSample + progress.heard;
    out.position = frameOf(heard);
    if (m->playing) {
        const bool finished = m->readSample >= m->endSample && progress.heard >= progress.written;
        if (finished)
            out.mode = DriveMode::Stopped;
        else
            out.mode = progress.delivered == 0 ? DriveMode::Seeking : DriveMode::Playing;
    } else {
        out.mode = m->seekPending ? DriveMode::Seeking : DriveMode::Stopped;
    }
    return true;
}

bool CdioDrive::disc(Disc& out)
{
    std::lock_guard lock(m->mutex);
    if (!m->running || !m->haveDisc)
        return false;
    out = m->discInfo;
    return true;
}

bool CdioDrive::play(Frame from, Frame end)
{
    std::lock_guard lock(m->mutex);
    if (!m->running || !m->haveDisc || !audioTrackAt(m->discInfo, from))
        return false;
    // Never past the audio: a data track would play as noise.
    end = std::clamp(end, from, audioRunEnd(m->discInfo, from));
    const OutputProgress progress = m->output->progress();
    const std::int64_t heard = m->startSample + progress.heard;
    const bool atPause = !m->playing && frameOf(heard) == from;
    if (atPause && m->readSample <= samplesAt(end)) {
        // Paused here: the queue goes on with the very next sample.
        m->endSample = samplesAt(end);
        m->readLimit = m->endSample;
        m->playing = true;
        m->seekPending = false;
        m->output->setPaused(false);
        m->wake.notify_one();
        return true;
    }
    m->newStream(atPause ? heard : samplesAt(from), samplesAt(end), true);
    return true;
}

bool CdioDrive::seek(Frame to)
{
    std::lock_guard lock(m->mutex);
    if (!m->running || !m->haveDisc)
        return false;
    const bool audio = audioTrackAt(m->discInfo, to) != nullptr;
    m->newStream(samplesAt(to), samplesAt(audio ? audioRunEnd(m->discInfo, to) : to), false, audio);
    return true;
}

bool CdioDrive::stop()
{
    std::lock_guard lock(m->mutex);
    if (!m->running || !m->haveDisc)
        return false;
    m->output->setPaused(true);
    m->playing = false;
    m->seekPending = false;
    return true;
}

bool CdioDrive::setDoor(bool open)
{
    std::unique_lock lock(m->mutex);
    if (!m->running)
        return false;
    if (m->image) {
        // Simulated: libcdio's eject would free an image handle under us.
        if (open != m->trayOpen) {
            m->trayOpen = open;
            m->haveDisc = !open;
            m->park(firstTrackStart(m->discInfo));
        }
        return true;
    }
    m->request = Impl::Request::Door;
    m->doorOpen = open;
    m->requestDone = false;
    m->wake.notify_one();
    m->answered.wait(lock, [this] { return m->requestDone; });
    return m->requestOk;
}

}  // namespace tolvane
