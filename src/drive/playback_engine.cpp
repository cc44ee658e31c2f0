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

// Sectors a read: a second of sound. Playing, the queue is topped up by one
// such read whenever it has room for it, so the device thread wakes about
// once a second, as a simple reader at 75 sectors a second does.
constexpr int kChunk = 75;
constexpr int kSeekSectors = 4;    // read at a seek, so the drive is there when play comes
constexpr int kRetries = 2;        // single-sector attempts before a sector counts as unreadable
constexpr auto kPollInterval = 1s;  // drive status, at most this often, for a drive that cannot tell
// Sound starts once this much is queued, and a play's first second is
// covered like the rest: a read that takes 1.5 s or a scratch that costs as
// much does not break it. At 4x this costs half a second at the start.
constexpr std::int64_t kCushion = 2 * kSampleRate;  // samples
// What retries of a bad read may leave queued at least: the sound device's
// next buffers and a read of the sectors after the scratch.
constexpr auto kRetryReserve = 400ms;
constexpr auto kStartRetries = 3s;  // what retries may delay the start of the sound by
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
        unreadable.resize(kChunk);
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
    void noteDamage(Frame first, int count);
    void reportDamage();
    bool cushioned() const;
    bool sounding() const;
    void openSound(std::unique_lock<std::mutex>& lock);
    void closeSound(std::unique_lock<std::mutex>& lock);
    int readSectors(Frame first, int count, std::optional<steady_clock::time_point> giveUpAt);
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
    bool soundOpen = false;
    bool watching = false;  // the source tells of changes itself: no polling
    std::vector<char> unreadable;  // of the last read, a flag per sector
    // The run of unreadable sectors not yet reported: it may go on in the
    // next read.
    Frame damageFirst = 0;
    int damageCount = 0;
    std::optional<steady_clock::time_point> quietSince;  // nothing to sound since then

    // Shared with the command thread, under `mutex`.
    std::mutex mutex;
    std::condition_variable wake;      // the device thread waits on it
    std::condition_variable answered;  // the command thread waits for a request
    enum class Request { None, Door, Quit };
    Request request = Request::None;
    bool doorOpen = false;  // the tray move asked for
    bool openPending = false;  // the tray is to open, answered already
    bool requestDone = false;
    bool requestOk = false;
    DriveFailure requestWhy;
    bool running = false;
    bool ended = false;      // the device thread has returned from run()
    bool abandoned = false;  // nobody waits for the device thread any more
    bool hasTray = false;
    bool pollDue = false;  // the source said the drive may hold something else

    std::unique_ptr<AudioOutput> output;
    Disc discInfo;
    bool haveDisc = false;
    bool trayOpen = false;

    // The stream: what the output plays. Its sample 0 is the disc's sample
    // `startSample` (absolute, 588 to a frame); the device thread reads on
    // from `readSample` up to `readLimit`.
    std::uint64_t generation = 0;  // bumped whenever queued samples become stale
    bool playing = false;
    bool holding = false;  // the output waits for the cushion before it sounds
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
        output->setPaused(true);
    }
    holding = play;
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
    // Told of changes by the source, the engine asks the drive nothing while
    // nothing happens.
    watching = tray && source->watch([this] {
        std::lock_guard lock(mutex);
        pollDue = true;
        wake.notify_one();
    });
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
        if (openPending) {
            openPending = false;
            lock.unlock();
            moveTray(true);
            lock.lock();
            continue;
        }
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
        if (hasTray && (pollDue || (steady_clock::now() >= nextPoll && (!watching || !source->settled())))) {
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
        if (audible && holding && cushioned()) {
            // The first buffer the sound device takes is sound, with the
            // cushion behind it.
            if (!soundOpen) {
                openSound(lock);
                continue;
            }
            holding = false;
            output->setPaused(false);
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
        if (hasTray && (!watching || !source->settled()))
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
    reportDamage();
    releaseAudioThreadState();
    source->close();
    lock.lock();
    ended = true;
    answered.notify_all();
}

void PlaybackEngine::Impl::pollSource()
{
    nextPoll = steady_clock::now() + kPollInterval;
    {
        std::lock_guard lock(mutex);
        pollDue = false;
    }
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
        // Whatever came of it, the drive is asked what it holds now: a tray
        // that did not open gives the disc back.
        pollDue = true;
    }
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
        return std::chrono::microseconds(samples * 1000000 / kSampleRate);
    };
    if (!haveDisc)
        return never;
    if (readSample >= readLimit) {
        if (damageCount > 0) {
            lock.unlock();
            reportDamage();
            lock.lock();
            return steady_clock::time_point::min();
        }
        if (!playing || !soundOpen)
            return never;
        const OutputProgress progress = output->progress();
        return progress.heard >= progress.written ? never
                                                  : now + samplesTime(progress.written - progress.heard) + kDrainSlack;
    }
    const Frame sector = frameOf(readSample);
    const std::int64_t offset = readSample - samplesAt(sector);
    const std::int64_t left = readLimit - samplesAt(sector);
    const int count = static_cast<int>(std::min<std::int64_t>(kChunk, (left + kSamplesPerSector - 1) / kSamplesPerSector));
    const std::int64_t samples = std::min<std::int64_t>(samplesAt(count), left) - offset;
    const auto room = static_cast<std::int64_t>(output->room());
    if (room < samples) {
        // Paused, the queue does not drain.
        if (!playing || !soundOpen || holding)
            return never;
        const std::int64_t want = std::min(std::max(samples, kRefillRoom), static_cast<std::int64_t>(kOutputQueueSamples));
        return now + samplesTime(want - room) + kDrainSlack;
    }
    // Retries of a bad read stop while what is queued still covers the
    // sectors after them.
    std::optional<steady_clock::time_point> giveUpAt;
    if (playing && !holding) {
        const OutputProgress progress = output->progress();
        giveUpAt = now + samplesTime(progress.written - progress.heard) - kRetryReserve;
    }

    const std::uint64_t reading = generation;
    lock.unlock();
    if (damageCount > 0 && damageFirst + damageCount != sector)
        reportDamage();  // a span that ended where the last play did
    const int silenced = readSectors(sector, count, giveUpAt);
    noteDamage(sector, silenced > 0 ? count : 0);
    lock.lock();
    if (reading != generation)
        return steady_clock::time_point::min();  // a command moved on meanwhile
    if (pollDue && hasTray) {
        // The drive may hold another disc: nothing read since is queued
        // before it has been asked.
        lock.unlock();
        pollSource();
        lock.lock();
        if (reading != generation)
            return steady_clock::time_point::min();
    }
    const auto bytes = std::span<std::uint8_t>(buffer).subspan(static_cast<std::size_t>(offset) * kBytesPerSample,
                                                               static_cast<std::size_t>(samples) * kBytesPerSample);
    deemphasis.apply(discInfo, readSample, bytes);
    readSample += static_cast<std::int64_t>(output->write(bytes));
    seekPending = false;
    return steady_clock::time_point::min();
}

// Follows the unreadable sectors of a read from `first` (`count` sectors
// with their flags in `unreadable`, or 0 when all were read): a run is
// reported once, when it ends.
void PlaybackEngine::Impl::noteDamage(Frame first, int count)
{
    if (count == 0) {
        reportDamage();
        return;
    }
    for (int i = 0; i < count; ++i) {
        const Frame at = first + i;
        if (!unreadable[static_cast<std::size_t>(i)]) {
            reportDamage();
        } else if (damageCount > 0 && damageFirst + damageCount == at) {
            ++damageCount;
        } else {
            reportDamage();
            damageFirst = at;
            damageCount = 1;
        }
    }
}

void PlaybackEngine::Impl::reportDamage()
{
    if (damageCount == 0)
        return;
    const int n = damageCount;
    damageCount = 0;
    log.message("cannot read the disc at " + msfText(damageFirst) + "; " + std::to_string(n) +
                (n == 1 ? " sector plays as silence" : " sectors play as silence"));
}

// Enough is queued for the sound to start, or everything there is to play.
bool PlaybackEngine::Impl::cushioned() const
{
    const OutputProgress progress = output->progress();
    return progress.written - progress.delivered >= kCushion || readSample >= readLimit;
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
// be read and play as silence (flagged in `unreadable`). A failed read is
// retried sector by sector, so that exactly the unreadable sectors are
// silent and the sound stays in place around them. Only the first sector
// that fails is tried again; the rest of the chunk gets one attempt each,
// and none once `giveUpAt` has passed, so that a scratch costs no more time
// than the queue holds and the sound goes on after it. Before the sound
// starts (no `giveUpAt`), retries may hold it back by kStartRetries.
int PlaybackEngine::Impl::readSectors(Frame first, int count, std::optional<steady_clock::time_point> giveUpAt)
{
    std::fill(unreadable.begin(), unreadable.end(), 0);
    if (readOnce(first, count, buffer.data()))
        return 0;
    if (!giveUpAt)
        giveUpAt = steady_clock::now() + kStartRetries;
    int silenced = 0;
    for (int i = 0; i < count; ++i) {
        std::uint8_t* out = buffer.data() + static_cast<std::size_t>(i) * kBytesPerSector;
        const int attempts = silenced == 0 ? kRetries : 1;
        bool read = false;
        for (int attempt = 0; attempt < attempts && !read && steady_clock::now() < *giveUpAt; ++attempt)
            read = readOnce(first + i, 1, out);
        if (!read) {
            std::memset(out, 0, kBytesPerSector);
            unreadable[static_cast<std::size_t>(i)] = 1;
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
        m->holding = true;
        m->seekPending = false;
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
    m->holding = false;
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
    if (open) {
        // Answered at once: the sound stops and the disc counts as gone now,
        // while the device thread may still be inside a slow read; it moves
        // the tray when that returns, and a tray that did not open gives the
        // disc back at the poll after.
        m->openPending = true;
        m->take({Medium::State::TrayOpen, {}});
        m->wake.notify_one();
        return true;
    }
    // A tray asked to open just before still opens first.
    m->request = Impl::Request::Door;
    m->doorOpen = open;
    m->requestDone = false;
    m->wake.notify_one();
    return m->answered.wait_for(lock, m->options.answerLimit, [this] { return m->requestDone; }) && m->requestOk;
}

}  // namespace tolvane
