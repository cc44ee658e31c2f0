#include "audio/audio_output.h"

#include <algorithm>
#include <mutex>

namespace tolvane {

namespace {

using std::chrono::steady_clock;

// Plays nothing but keeps the clock of a sound device: queued samples count
// as heard at the sample rate, so the position advances in real time and the
// end of the audio is reached when it would have been heard.
class NullOutput final : public AudioOutput {
public:
    explicit NullOutput(SteadyClock now) : m_now(std::move(now)), m_anchor(m_now()) {}

    bool open(std::string&) override { return true; }
    void close() noexcept override {}

    std::size_t write(std::span<const std::uint8_t> pcm) override
    {
        std::lock_guard lock(m_mutex);
        advance();
        const std::size_t n = std::min(pcm.size() / kBytesPerSample, roomLocked());
        if (n > 0 && !m_paused && !m_firstSound)
            m_firstSound = m_now();
        m_written += static_cast<std::int64_t>(n);
        return n;
    }

    std::size_t room() const override
    {
        std::lock_guard lock(m_mutex);
        advance();
        return roomLocked();
    }

    void setPaused(bool paused) override
    {
        std::lock_guard lock(m_mutex);
        advance();
        m_paused = paused;
        m_anchor = m_now();
        m_anchorHeard = m_heard;
        if (!paused && !m_firstSound && m_written > 0)
            m_firstSound = m_anchor;
    }

    void flush() override
    {
        std::lock_guard lock(m_mutex);
        m_written = m_heard = m_anchorHeard = 0;
        m_anchor = m_now();
        m_firstSound.reset();
    }

    OutputProgress progress() const override
    {
        std::lock_guard lock(m_mutex);
        advance();
        return {m_written, m_heard, m_heard, m_firstSound};
    }

    bool lost() const override { return false; }

private:
    std::size_t roomLocked() const { return kOutputQueueSamples - static_cast<std::size_t>(m_written - m_heard); }

    // Brings the heard count up to now. While starved the anchor moves with
    // the clock, so time spent waiting for samples is not banked and played
    // off later in a rush.
    void advance() const
    {
        const auto now = m_now();
        if (m_paused) {
            m_anchor = now;
            return;
        }
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - m_anchor).count();
        const std::int64_t due = m_anchorHeard + elapsed * kSampleRate / 1000000;
        if (due >= m_written) {
            m_heard = m_anchorHeard = m_written;
            m_anchor = now;
        } else {
            m_heard = due;
        }
    }

    const SteadyClock m_now;
    mutable std::mutex m_mutex;
    mutable steady_clock::time_point m_anchor;
    mutable std::int64_t m_anchorHeard = 0;  // samples heard at m_anchor
    mutable std::int64_t m_heard = 0;
    std::int64_t m_written = 0;
    bool m_paused = false;
    std::optional<steady_clock::time_point> m_firstSound;
};

}  // namespace

std::unique_ptr<AudioOutput> makeNullOutput(SteadyClock now)
{
    if (!now)
        now = [] { return steady_clock::now(); };
    return std::make_unique<NullOutput>(std::move(now));
}

}  // namespace tolvane
