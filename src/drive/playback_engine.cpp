#include "drive/playback_engine.h"

#include "drive/track_deemphasis.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace tolvane {

namespace {

using std::chrono::steady_clock;
using namespace std::chrono_literals;

// Sectors read first after a play: sound starts sooner. The reads after it
// grow to the size of all read since the play, up to kChunk, since a drive
// held to a low speed takes longer to read a full chunk than the first one
// takes to play, and the sound would break off once just after the start.
constexpr int kFirstChunk = 4;
constexpr int kChunk = 24;         // sectors per read at most (56 KiB, inside one SCSI transfer)
constexpr int kSeekSectors = 4;    // read at a seek, so the drive is there when play comes
constexpr int kRetries = 2;        // single-sector attempts before a sector counts as unreadable
constexpr auto kPollInterval = 1s;  // drive status, at most this often
// Played down to this much room, the queue is topped up in one go: the
// device thread wakes about once a second while playing, not once for every
// buffer the sound device takes.
constexpr std::int64_t kRefillRoom = kSampleRate;  // samples
// How late the sound device may take its next buffer after the time the
// queue's room says: about one SDL buffer.
constexpr auto kDrainSlack = 50ms;

std::int64_t samplesAt(Frame frame)
{
    return static_cast<std::int64_t>(frame) * kSamplesPerSector;
}

Frame frameOf(std::int64_t sample)
{
    return static_cast<Frame>(sample / kSamplesPerSector);
}

}  // namespace

struct PlaybackEngine::Impl {
    Impl(std::unique_ptr<SectorSource> s, PlaybackOptions o, std::string n)
        : source(std::move(s)), options(std::move(o)), name(std::move(n)), log(options.log ? *options.log : silentLog())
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
    void pollSource();
    bool moveTray(bool open);
    steady_clock::time_point readStep(std::unique_lock<std::mutex>& lock);
    bool sounding() const;
    void openSound(std::unique_lock<std::mutex>& lock);
    void closeSound(std::unique_lock<std::mutex>& lock);
    int readSectors(Frame first, int count);
    bool readOnce(Frame first, int count, std::uint8_t* out);
    void replaceOutput(std::unique_lock<std::mutex>& lock, const std::string& why);
    void noteFirstSound();

    // Under `mutex`:
    void take(const Medium& medium);
    void newStream(std::int64_t start, std::int64_t end, bool play, bool seeking = false);
    void park(Frame at) { newStream(samplesAt(at), samplesAt(at), false); }

    std::unique_ptr<SectorSource> source;
    PlaybackOptions options;
    std::string name;
    Log& log;
    std::FILE* trace = nullptr;

    // The command thread's own.
    std::thread thread;
    bool gaveUp = false;  // the device thread stopped answering and was left behind

    // The device thread's own.
    std::vector<std::uint8_t> buffer;
    TrackDeemphasis deemphasis{options.deemphasis};
    steady_clock::time_point nextPoll;
    steady_clock::time_point lastErrorReport;
    bool soundOpen = false;
    std::optional<steady_clock::time_point> quietSince;  // nothing to sound since then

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
    bool ended = false;      // the device thread has returned from run()
    bool abandoned = false;  // nobody waits for the device thread any more
    bool hasTray = false;

    std::unique_ptr<AudioOutput> output;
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

void PlaybackEngine::Impl::take(const Medium& medium)
{
    if (medium.state == Medium::State::Disc) {
        discInfo = medium.disc;
        haveDisc = true;
        trayOpen = false;
        park(firstTrackStart(discInfo));
        return;
    }
    const bool trayIsOpen = medium.state == Medium::State::TrayOpen;
    if (haveDisc || trayOpen != trayIsOpen) {
        discInfo = {};
        haveDisc = false;
        park(kFirstTrackStart);
    }
    trayOpen = trayIsOpen;
}

void PlaybackEngine::Impl::newStream(std::int64_t start, std::int64_t end, bool play, bool seeking)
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

void PlaybackEngine::Impl::run()
{
    DriveFailure why;
    if (options.openFault)
        options.openFault();
    Medium found;
    const bool opened = source->open(found, why);
    const bool tray = opened && source->hasTray();
    std::unique_lock lock(mutex);
    if (!abandoned) {
        requestDone = true;
        requestOk = opened;
        requestWhy = why;
        if (opened) {
            hasTray = tray;
            take(found);
        }
        answered.notify_all();
    }
    nextPoll = steady_clock::now() + kPollInterval;
    quietSince.reset();  // from a run before a close and an open again
    if (opened && !abandoned) {
        // The command thread brings the sound output.
        wake.wait(lock, [this] { return running || request == Request::Quit; });
    }
    while (opened && !abandoned && request != Request::Quit) {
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
        if (hasTray && steady_clock::now() >= nextPoll) {
            lock.unlock();
            pollSource();
            lock.lock();
            continue;
        }
        if (soundOpen && output->lost()) {
            replaceOutput(lock, "the sound device went away; playing on silently");
            continue;
        }
        noteFirstSound();
        // The sound device is claimed only while there is something to hear
        // (the first samples already queued, so its first buffer is sound),
        // and let go a while after the sound stopped.
        const auto now = steady_clock::now();
        const bool audible = sounding();
        if (audible)
            quietSince.reset();
        else if (!quietSince)
            quietSince = now;
        if (audible && !soundOpen && (output->progress().written > 0 || readSample >= readLimit)) {
            openSound(lock);
            continue;
        }
        const auto closeAt = audible ? steady_clock::time_point::max() : *quietSince + options.soundIdleClose;
        if (soundOpen && now >= closeAt) {
            closeSound(lock);
            continue;
        }
        auto until = readStep(lock);
        if (until == steady_clock::time_point::min())
            continue;
        if (soundOpen)
            until = std::min(until, closeAt);
        if (!traced && audible)
            until = std::min(until, now + 10ms);  // only while tracing, until the first sound
        if (hasTray)
            until = std::min(until, nextPoll);
        if (until == steady_clock::time_point::max())
            wake.wait(lock);
        else
            wake.wait_until(lock, until);
    }
    haveDisc = false;
    if (soundOpen)
        closeSound(lock);
    lock.unlock();
    releaseAudioThreadState();
    source->close();
    lock.lock();
    ended = true;
    answered.notify_all();
}

void PlaybackEngine::Impl::pollSource()
{
    nextPoll = steady_clock::now() + kPollInterval;
    const std::optional<Medium> now = source->poll();
    if (!now)
        return;
    std::lock_guard lock(mutex);
    take(*now);
}

bool PlaybackEngine::Impl::moveTray(bool open)
{
    const bool moved = source->moveTray(open);
    {
        std::lock_guard lock(mutex);
        if (moved && open)
            take({Medium::State::TrayOpen, {}});
        if (moved && !open)
            trayOpen = false;
    }
    nextPoll = steady_clock::now();
    return moved;
}

// Reads the next chunk when the output has room for it, and returns
// time_point::min(): go on at once. Else returns when there will be room, or
// when a play will have been heard to its end; time_point::max() when
// nothing will change until a command.
steady_clock::time_point PlaybackEngine::Impl::readStep(std::unique_lock<std::mutex>& lock)
{
    constexpr auto never = steady_clock::time_point::max();
    const auto now = steady_clock::now();
    const auto samplesTime = [](std::int64_t samples) {
        return std::chrono::microseconds(samples * 1000000 / kSampleRate) + kDrainSlack;
    };
    if (!haveDisc)
        return never;
    if (readSample >= readLimit) {
        if (!playing || !soundOpen)
            return never;
        const OutputProgress progress = output->progress();
        return progress.heard >= progress.written ? never : now + samplesTime(progress.written - progress.heard);
    }
    const Frame sector = frameOf(readSample);
    const std::int64_t offset = readSample - samplesAt(sector);
    const std::int64_t left = readLimit - samplesAt(sector);
    const std::int64_t readSincePlay = (readSample - startSample) / kSamplesPerSector;
    const std::int64_t chunk = std::clamp<std::int64_t>(readSincePlay, kFirstChunk, kChunk);
    const int count = static_cast<int>(std::min<std::int64_t>(chunk, (left + kSamplesPerSector - 1) / kSamplesPerSector));
    const std::int64_t samples = std::min<std::int64_t>(samplesAt(count), left) - offset;
    const auto room = static_cast<std::int64_t>(output->room());
    if (room < samples) {
        // Paused, the queue does not drain.
        if (!playing || !soundOpen)
            return never;
        const std::int64_t want = std::min(std::max(samples, kRefillRoom), static_cast<std::int64_t>(kOutputQueueSamples));
        return now + samplesTime(want - room);
    }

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
        return steady_clock::time_point::min();  // a command moved on meanwhile
    const auto bytes = std::span<std::uint8_t>(buffer).subspan(static_cast<std::size_t>(offset) * kBytesPerSample,
                                                               static_cast<std::size_t>(samples) * kBytesPerSample);
    deemphasis.apply(discInfo, readSample, bytes);
    readSample += static_cast<std::int64_t>(output->write(bytes));
    seekPending = false;
    return steady_clock::time_point::min();
}

// Playing, and not yet heard to the end of the play.
bool PlaybackEngine::Impl::sounding() const
{
    if (!playing || !haveDisc)
        return false;
    if (readSample < endSample)
        return true;
    const OutputProgress progress = output->progress();
    return progress.heard < progress.written;
}

// Opening may take a while (SDL starts its audio and probes the sound
// server), so the command thread is not kept waiting meanwhile; only this
// thread ever replaces the output.
void PlaybackEngine::Impl::openSound(std::unique_lock<std::mutex>& lock)
{
    std::string why;
    lock.unlock();
    const bool opened = output->open(why);
    lock.lock();
    soundOpen = true;
    if (!opened)
        replaceOutput(lock, "no sound device (" + why + "); playing silently");
}

void PlaybackEngine::Impl::closeSound(std::unique_lock<std::mutex>& lock)
{
    lock.unlock();
    output->close();
    lock.lock();
    soundOpen = false;
}

bool PlaybackEngine::Impl::readOnce(Frame first, int count, std::uint8_t* out)
{
    if (options.readFault && options.readFault(first, count))
        return false;
    return source->read(first, count, out);
}

// Reads `count` sectors into `buffer` and returns how many of them could not
// be read and play as silence. A failed read is retried sector by sector, so
// that exactly the unreadable sectors are silent and the sound stays in
// place around them. Only the first sector that fails is tried again; the
// rest of the chunk gets one attempt each, so a scratch costs a bounded
// number of reads (a few drive timeouts) and the sound goes on after it.
int PlaybackEngine::Impl::readSectors(Frame first, int count)
{
    if (readOnce(first, count, buffer.data()))
        return 0;
    int silenced = 0;
    for (int i = 0; i < count; ++i) {
        std::uint8_t* out = buffer.data() + static_cast<std::size_t>(i) * kBytesPerSector;
        const int attempts = silenced == 0 ? kRetries : 1;
        bool read = false;
        for (int attempt = 0; attempt < attempts && !read; ++attempt)
            read = readOnce(first + i, 1, out);
        if (!read) {
            std::memset(out, 0, kBytesPerSector);
            ++silenced;
        }
    }
    return silenced;
}

// Goes on with a silent output from the sample heard last.
void PlaybackEngine::Impl::replaceOutput(std::unique_lock<std::mutex>& lock, const std::string& why)
{
    log.message(why);
    const std::int64_t heard = startSample + output->progress().heard;
    std::unique_ptr<AudioOutput> gone = std::move(output);
    output = makeNullOutput();
    std::string ignored;
    output->open(ignored);
    soundOpen = true;
    const bool wasPlaying = playing;
    const std::int64_t end = endSample;
    newStream(heard, end, wasPlaying);
    if (!wasPlaying)
        readLimit = std::min(endSample, heard + samplesAt(kChunk));
    traced = true;
    lock.unlock();
    gone->close();
    gone.reset();
    lock.lock();
}

void PlaybackEngine::Impl::noteFirstSound()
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

PlaybackEngine::PlaybackEngine(std::unique_ptr<SectorSource> source, PlaybackOptions options, std::string name)
    : m(std::make_shared<Impl>(std::move(source), std::move(options), std::move(name)))
{
}

PlaybackEngine::~PlaybackEngine()
{
    close();
}

bool PlaybackEngine::open(DriveFailure& why)
{
    if (m->thread.joinable())
        return true;
    if (m->gaveUp) {
        why = {DriveError::NoAnswer, m->name, {}};
        return false;
    }
    {
        std::lock_guard lock(m->mutex);
        m->request = Impl::Request::None;
        m->requestDone = false;
        m->ended = false;
    }
    m->thread = std::thread([state = m] { state->run(); });
    std::unique_lock lock(m->mutex);
    if (!m->answered.wait_for(lock, m->options.answerLimit, [this] { return m->requestDone; })) {
        // Stuck in the source's open (a file on a dead mount, a drive that
        // hangs): left to return on its own, which it then notices.
        m->abandoned = true;
        m->wake.notify_one();
        lock.unlock();
        m->thread.detach();
        m->gaveUp = true;
        why = {DriveError::NoAnswer, m->name, {}};
        return false;
    }
    if (!m->requestOk) {
        why = m->requestWhy;
        lock.unlock();
        m->thread.join();
        return false;
    }
    lock.unlock();

    // Claimed by the device thread at the first play, not here: opening a
    // sound device can take tens of milliseconds, and nothing plays yet.
    auto sound = m->options.makeOutput ? m->options.makeOutput() : makeNullOutput();
    lock.lock();
    m->output = std::move(sound);
    m->park(firstTrackStart(m->discInfo));
    m->running = true;
    m->wake.notify_one();
    return true;
}

void PlaybackEngine::close() noexcept
{
    if (!m->thread.joinable())
        return;
    std::unique_lock lock(m->mutex);
    m->request = Impl::Request::Quit;
    m->running = false;
    m->wake.notify_one();
    if (!m->answered.wait_for(lock, m->options.answerLimit, [this] { return m->ended; })) {
        // Inside a read that does not return. The thread still uses the
        // output, so it keeps it and ends it when the read comes back.
        m->abandoned = true;
        lock.unlock();
        m->thread.detach();
        m->gaveUp = true;
        m->log.message("the drive did not answer; closed without it");
        return;
    }
    lock.unlock();
    try {
        m->thread.join();
    } catch (const std::system_error& e) {
        try {
            m->log.message(std::string("cannot end the device thread: ") + e.what());
        } catch (...) {  // no memory left for the message: close quietly
        }
    }
    // The device thread has let the sound device go.
    m->output.reset();
}

bool PlaybackEngine::status(DriveStatus& out)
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

bool PlaybackEngine::disc(Disc& out)
{
    std::lock_guard lock(m->mutex);
    if (!m->running || !m->haveDisc)
        return false;
    out = m->discInfo;
    return true;
}

bool PlaybackEngine::play(Frame from, Frame end)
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

bool PlaybackEngine::seek(Frame to)
{
    std::lock_guard lock(m->mutex);
    if (!m->running || !m->haveDisc)
        return false;
    const bool audio = audioTrackAt(m->discInfo, to) != nullptr;
    m->newStream(samplesAt(to), samplesAt(audio ? audioRunEnd(m->discInfo, to) : to), false, audio);
    return true;
}

bool PlaybackEngine::stop()
{
    std::lock_guard lock(m->mutex);
    if (!m->running || !m->haveDisc)
        return false;
    m->output->setPaused(true);
    m->playing = false;
    m->seekPending = false;
    return true;
}

bool PlaybackEngine::setDoor(bool open)
{
    std::unique_lock lock(m->mutex);
    if (!m->running)
        return false;
    if (!m->hasTray) {
        // Simulated: an image has no tray to move.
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
    return m->answered.wait_for(lock, m->options.answerLimit, [this] { return m->requestDone; }) && m->requestOk;
}

}  // namespace tolvane
