#include "audio/audio_output.h"
#include "audio/gain.h"
#include "audio/sdl_library.h"
#include "common/shared_library.h"

#include <SDL.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

namespace {

using std::chrono::steady_clock;

// Samples per SDL buffer: 46 ms. SDL's audio thread wakes once a buffer
// even for silence and is most of the player's CPU time, so the buffer is
// as long as a prompt pause allows; the heard position is interpolated
// within it, so its length does not coarsen the position.
constexpr Uint16 kDeviceSamples = 2048;

// ALSA reports errors through a handler of its own, which by default prints
// on stderr. SDL loads libasound at run time, so the handler is set in that
// same library, opened here too (and kept open, so the handler stays): no
// link to ALSA is needed, and without libasound there is nothing to silence.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* format, ...);

void dropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

void setAlsaMessages(bool shown)
{
    static void* const alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa)
        return;
    using SetHandler = int (*)(AlsaErrorHandler);
    if (auto set = reinterpret_cast<SetHandler>(::dlsym(alsa, "snd_lib_error_set_handler")))
        set(shown ? nullptr : &dropAlsaMessage);  // null: ALSA's own printing
}

// Feeds SDL through its audio callback rather than SDL_QueueAudio. The
// callback tells exactly which samples went to the device and when, which is
// what the heard position is computed from; SDL's own queue would hide how
// much of it the device has already taken. It also lets pause and flush act
// on our queue at once, without racing SDL's.
//
// The callback runs about twenty times a second for as long as the device is
// open, so its usual round takes no lock and reads no clock: the queue is a
// ring with one writer (the device thread) and one reader (the callback),
// and the time a sample is heard is worked out from the moment the device
// began taking the stream without a break, read once on that first buffer.
// flush() holds SDL's own device lock, the one SDL calls the callback under.
class SdlOutput final : public AudioOutput {
public:
    SdlOutput(bool libraryMessages, const Gain* gain)
        : m_libraryMessages(libraryMessages)
        , m_gain(gain)
        , m_ring(kOutputQueueSamples * kBytesPerSample)
    {
    }

    ~SdlOutput() override { close(); }

    SdlOutput(const SdlOutput&) = delete;
    SdlOutput& operator=(const SdlOutput&) = delete;

    // The audio subsystem lives only while the device is open: SDL's ALSA
    // backend keeps a thread that looks for new devices ten times a second
    // for as long as it is initialized.
    bool open(std::string& why) override
    {
        std::lock_guard serialized(sdlMutex());
        if (m_device != 0)
            return true;
        if (!libsdl().load()) {
            why = std::string("cannot load SDL: ") + libsdl().error();
            return false;
        }
        setAlsaMessages(m_libraryMessages);
        // SDL would otherwise turn SIGINT and SIGTERM into a quit event that
        // nobody reads: a console's Ctrl-C and a logout must reach the program.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            why = std::string("SDL cannot start its audio: ") + SDL_GetError();
            return false;
        }
        SDL_AudioSpec want{};
        want.freq = kSampleRate;
        want.format = AUDIO_S16LSB;
        want.channels = 2;
        want.samples = kDeviceSamples;
        want.callback = &SdlOutput::callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No changes allowed: SDL converts for a device that wants another
        // format, so the callback always deals in CD samples.
        const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device == 0) {
            why = std::string("SDL cannot open a sound device: ") + SDL_GetError();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        // The disk and dummy drivers count a buffer as played while they
        // wait after taking it; a real device plays it after the one already
        // in its hands.
        const char* driver = SDL_GetCurrentAudioDriver();
        const std::string_view name = driver ? driver : "";
        const std::int64_t latency = name == "disk" || name == "dummy" ? 0 : have.samples;
        m_latencyNs.store(latency * 1000000000 / kSampleRate, std::memory_order_relaxed);
        m_latency.store(latency, std::memory_order_relaxed);
        std::lock_guard published(m_deviceMutex);
        m_steady = false;
        m_device = device;
        SDL_PauseAudioDevice(device, 0);
        return true;
    }

    void close() noexcept override
    {
        std::lock_guard serialized(sdlMutex());
        {
            std::lock_guard published(m_deviceMutex);
            if (m_device == 0)
                return;
            // Waits for a callback in progress, so `this` outlives it.
            SDL_CloseAudioDevice(m_device);
            m_device = 0;
        }
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        std::lock_guard lock(m_mutex);
        m_heardFloor = m_delivered.load(std::memory_order_relaxed);
    }

    std::size_t write(std::span<const std::uint8_t> pcm) override
    {
        std::lock_guard lock(m_mutex);
        const std::uint64_t tail = m_tail.load(std::memory_order_relaxed);
        const std::uint64_t head = m_head.load(std::memory_order_acquire);
        const std::size_t room = m_ring.size() - static_cast<std::size_t>(tail - head);
        const std::size_t n = std::min(pcm.size() / kBytesPerSample * kBytesPerSample, room);
        const std::size_t at = static_cast<std::size_t>(tail % m_ring.size());
        const std::size_t first = std::min(n, m_ring.size() - at);
        std::memcpy(m_ring.data() + at, pcm.data(), first);
        std::memcpy(m_ring.data(), pcm.data() + first, n - first);
        m_tail.store(tail + n, std::memory_order_release);
        m_written += static_cast<std::int64_t>(n / kBytesPerSample);
        return n / kBytesPerSample;
    }

    std::size_t room() const override
    {
        std::lock_guard lock(m_mutex);
        const std::uint64_t queued = m_tail.load(std::memory_order_relaxed) - m_head.load(std::memory_order_acquire);
        return (m_ring.size() - static_cast<std::size_t>(queued)) / kBytesPerSample;
    }

    void setPaused(bool paused) override
    {
        std::lock_guard lock(m_mutex);
        if (paused)
            m_heardFloor = m_delivered.load(std::memory_order_relaxed);
        m_paused.store(paused, std::memory_order_relaxed);
    }

    // Waits for a close in progress, never for an open: SDL opens a device
    // paused, and it is published here only once it may call back.
    void flush() override
    {
        std::lock_guard published(m_deviceMutex);
        std::lock_guard lock(m_mutex);
        if (m_device != 0)
            SDL_LockAudioDevice(m_device);
        m_head.store(0, std::memory_order_relaxed);
        m_tail.store(0, std::memory_order_relaxed);
        m_written = m_heardFloor = 0;
        m_delivered.store(0, std::memory_order_relaxed);
        m_base.store(0, std::memory_order_relaxed);
        m_anchorSample.store(0, std::memory_order_relaxed);
        m_anchorNs.store(kNoTime, std::memory_order_relaxed);
        m_firstSoundNs.store(kNoTime, std::memory_order_relaxed);
        m_steady = false;
        if (m_device != 0)
            SDL_UnlockAudioDevice(m_device);
    }

    OutputProgress progress() const override
    {
        std::lock_guard lock(m_mutex);
        const std::int64_t first = m_firstSoundNs.load(std::memory_order_acquire);
        std::optional<steady_clock::time_point> firstSound;
        if (first != kNoTime)
            firstSound = steady_clock::time_point(std::chrono::nanoseconds(first));
        const std::int64_t delivered = m_delivered.load(std::memory_order_acquire);
        return {m_written, delivered, heardLocked(delivered), firstSound};
    }

    bool lost() const override
    {
        std::lock_guard serialized(sdlMutex());
        std::lock_guard published(m_deviceMutex);
        return m_device != 0 && SDL_GetAudioDeviceStatus(m_device) == SDL_AUDIO_STOPPED;
    }

private:
    static constexpr std::int64_t kNoTime = std::numeric_limits<std::int64_t>::min();

    // SDL's subsystem and device calls are not safe against each other from
    // two threads, and every drive's device thread makes them.
    static std::mutex& sdlMutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    static std::int64_t nowNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(steady_clock::now().time_since_epoch()).count();
    }

    static void SDLCALL callback(void* self, Uint8* stream, int length)
    {
        static_cast<SdlOutput*>(self)->fill(stream, static_cast<std::size_t>(length));
    }

    // On SDL's audio thread, under SDL's device lock.
    void fill(Uint8* stream, std::size_t length)
    {
        std::size_t got = 0;
        if (!m_paused.load(std::memory_order_relaxed)) {
            const std::uint64_t head = m_head.load(std::memory_order_relaxed);
            const std::uint64_t tail = m_tail.load(std::memory_order_acquire);
            got = std::min(static_cast<std::size_t>(tail - head), length / kBytesPerSample * kBytesPerSample);
            const std::size_t at = static_cast<std::size_t>(head % m_ring.size());
            const std::size_t first = std::min(got, m_ring.size() - at);
            std::memcpy(stream, m_ring.data() + at, first);
            std::memcpy(stream + first, m_ring.data(), got - first);
            m_head.store(head + got, std::memory_order_release);
        }
        // At the last step before the device, so a new level is heard
        // within a buffer rather than after the queue's seconds.
        if (m_gain && m_gain->factor() < Gain::kUnity)
            m_gain->apply({stream, got});
        if (got < length)
            std::memset(stream + got, 0, length - got);
        const std::int64_t before = m_delivered.load(std::memory_order_relaxed);
        if (got > 0 && !m_steady) {
            // The first buffer after a start, a pause or a shortage: the
            // stream's clock starts again here.
            const std::int64_t now = nowNs();
            if (m_firstSoundNs.load(std::memory_order_relaxed) == kNoTime)
                m_firstSoundNs.store(now, std::memory_order_release);
            const std::uint32_t seq = m_anchorSeq.load(std::memory_order_relaxed);
            m_anchorSeq.store(seq + 1, std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_release);
            m_anchorSample.store(before, std::memory_order_relaxed);
            m_anchorNs.store(now + m_latencyNs.load(std::memory_order_relaxed), std::memory_order_relaxed);
            m_anchorSeq.store(seq + 2, std::memory_order_release);
        }
        // Only a full buffer keeps the device's clock in step with ours.
        m_steady = got == length;
        m_base.store(before, std::memory_order_relaxed);
        m_delivered.store(before + static_cast<std::int64_t>(got / kBytesPerSample), std::memory_order_release);
    }

    // A sample is under the loudspeaker one sample period after the one
    // before it, from the stream's anchor on, never later than the buffer SDL
    // took before the last one and never before the anchor: so the device's
    // clock and ours may drift apart by a buffer at most. Paused, everything
    // delivered counts as heard: it has played out.
    std::int64_t heardLocked(std::int64_t delivered) const
    {
        if (m_paused.load(std::memory_order_relaxed))
            return delivered;
        std::int64_t sample = 0;
        std::int64_t at = kNoTime;
        for (;;) {
            const std::uint32_t seq = m_anchorSeq.load(std::memory_order_acquire);
            if (seq % 2 != 0)
                continue;
            sample = m_anchorSample.load(std::memory_order_relaxed);
            at = m_anchorNs.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (m_anchorSeq.load(std::memory_order_relaxed) == seq)
                break;
        }
        const std::int64_t floor =
            std::max({m_heardFloor, sample, m_base.load(std::memory_order_relaxed) - m_latency.load(std::memory_order_relaxed)});
        if (at == kNoTime)
            return std::clamp(floor, std::int64_t{0}, delivered);
        const std::int64_t due = sample + (nowNs() - at) * kSampleRate / 1000000000;
        return std::clamp(due, std::min(floor, delivered), delivered);
    }

    const bool m_libraryMessages;
    const Gain* const m_gain;  // null: the samples as they are
    // Opened and closed under sdlMutex(); set, and used by flush(), under
    // m_deviceMutex.
    mutable std::mutex m_deviceMutex;
    SDL_AudioDeviceID m_device = 0;

    // The ring: the device thread moves the tail, the callback the head
    // (bytes since the last flush).
    std::vector<std::uint8_t> m_ring;
    std::atomic<std::uint64_t> m_head{0};
    std::atomic<std::uint64_t> m_tail{0};
    std::atomic<bool> m_paused{false};
    std::atomic<std::int64_t> m_latency{0};    // samples
    std::atomic<std::int64_t> m_latencyNs{0};
    // Written by the callback; samples since the last flush.
    std::atomic<std::int64_t> m_delivered{0};
    std::atomic<std::int64_t> m_base{0};       // delivered before the last buffer
    std::atomic<std::uint32_t> m_anchorSeq{0};  // odd while the anchor changes
    std::atomic<std::int64_t> m_anchorSample{0};
    std::atomic<std::int64_t> m_anchorNs{kNoTime};  // when m_anchorSample is heard
    std::atomic<std::int64_t> m_firstSoundNs{kNoTime};
    bool m_steady = false;  // the callback's own, or under its lock: the last buffer was full

    // The writer's side.
    mutable std::mutex m_mutex;
    std::int64_t m_written = 0;
    std::int64_t m_heardFloor = 0;  // at the last pause or close
};

}  // namespace

std::unique_ptr<AudioOutput> makeSdlOutput(bool libraryMessages, const Gain* gain)
{
    return std::make_unique<SdlOutput>(libraryMessages, gain);
}

void releaseAudioThreadState() noexcept
{
    // Nothing to free on a thread of a program that never loaded SDL.
    if (libsdl().loaded())
        SDL_TLSCleanup();
}

}  // namespace tolvane
