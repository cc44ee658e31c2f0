#include "audio/audio_output.h"
#include "audio/gain.h"
#include "audio/sample_queue.h"
#include "audio/sdl_library.h"
#include "common/shared_library.h"

#include <SDL.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <mutex>
#include <string_view>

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
class SdlOutput final : public AudioOutput {
public:
    SdlOutput(bool libraryMessages, const Gain* gain)
        : m_libraryMessages(libraryMessages)
        , m_gain(gain)
        , m_queue(kOutputQueueSamples)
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
        {
            std::lock_guard lock(m_mutex);
            m_latency = name == "disk" || name == "dummy" ? 0 : have.samples;
        }
        m_device = device;
        SDL_PauseAudioDevice(device, 0);
        return true;
    }

    void close() noexcept override
    {
        std::lock_guard serialized(sdlMutex());
        if (m_device == 0)
            return;
        // Waits for a callback in progress, so `this` outlives it; our own
        // lock is not held, as the callback takes it.
        SDL_CloseAudioDevice(m_device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_device = 0;
        std::lock_guard lock(m_mutex);
        m_heardFloor = m_delivered;
    }

    std::size_t write(std::span<const std::uint8_t> pcm) override
    {
        std::lock_guard lock(m_mutex);
        const std::size_t n = m_queue.push(pcm);
        m_written += static_cast<std::int64_t>(n);
        return n;
    }

    std::size_t room() const override
    {
        std::lock_guard lock(m_mutex);
        return m_queue.room();
    }

    void setPaused(bool paused) override
    {
        std::lock_guard lock(m_mutex);
        if (paused)
            m_heardFloor = m_delivered;
        m_paused = paused;
    }

    void flush() override
    {
        std::lock_guard lock(m_mutex);
        m_queue.clear();
        m_written = m_delivered = m_base = m_heardFloor = 0;
        m_firstSound.reset();
    }

    OutputProgress progress() const override
    {
        std::lock_guard lock(m_mutex);
        return {m_written, m_delivered, heardLocked(), m_firstSound};
    }

    bool lost() const override
    {
        std::lock_guard serialized(sdlMutex());
        return m_device != 0 && SDL_GetAudioDeviceStatus(m_device) == SDL_AUDIO_STOPPED;
    }

private:
    // SDL's subsystem and device calls are not safe against each other from
    // two threads, and every drive's device thread makes them.
    static std::mutex& sdlMutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    static void SDLCALL callback(void* self, Uint8* stream, int length)
    {
        static_cast<SdlOutput*>(self)->fill(stream, static_cast<std::size_t>(length));
    }

    void fill(Uint8* stream, std::size_t length)
    {
        std::lock_guard lock(m_mutex);
        const auto now = steady_clock::now();
        m_heardFloor = heardLocked();
        std::size_t got = 0;
        if (!m_paused)
            got = m_queue.pop(stream, length / kBytesPerSample);
        // At the last step before the device, so a new level is heard
        // within a buffer rather than after the queue's two seconds.
        if (m_gain)
            m_gain->apply({stream, got * kBytesPerSample});
        std::memset(stream + got * kBytesPerSample, 0, length - got * kBytesPerSample);
        if (got > 0 && !m_firstSound)
            m_firstSound = now;
        m_base = m_delivered;
        m_lastAt = now;
        m_delivered += static_cast<std::int64_t>(got);
    }

    // The buffer SDL took last is under the loudspeaker from the moment it
    // was taken (less the device's own latency), one sample per 1/44100 s.
    // Paused, everything delivered counts as heard: it has played out.
    std::int64_t heardLocked() const
    {
        if (m_paused)
            return m_delivered;
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(steady_clock::now() - m_lastAt).count();
        const std::int64_t due = m_base + elapsed * kSampleRate / 1000000 - m_latency;
        return std::clamp(due, m_heardFloor, m_delivered);
    }

    const bool m_libraryMessages;
    const Gain* const m_gain;  // null: the samples as they are
    SDL_AudioDeviceID m_device = 0;  // under sdlMutex()

    mutable std::mutex m_mutex;
    SampleQueue m_queue;
    bool m_paused = false;
    std::int64_t m_latency = 0;      // samples
    std::int64_t m_written = 0;
    std::int64_t m_delivered = 0;
    std::int64_t m_base = 0;         // delivered before the last buffer
    std::int64_t m_heardFloor = 0;   // the heard count never goes back
    steady_clock::time_point m_lastAt = steady_clock::now();
    std::optional<steady_clock::time_point> m_firstSound;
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
