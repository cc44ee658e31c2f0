#pragma once

#include "audio/pcm.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace tolvane {

class Gain;

// Where one stream of samples stands in an output. Counts are samples since
// the stream began (the last flush()).
struct OutputProgress {
    std::int64_t written = 0;    // taken by write()
    std::int64_t delivered = 0;  // handed to the sound device
    std::int64_t heard = 0;      // under the loudspeaker now; never more than delivered
    // When the first sample of the stream reached the sound device.
    std::optional<std::chrono::steady_clock::time_point> firstSound;
};

// A sound sink with a bounded queue in front of it: the device thread writes
// samples in, the output plays them out on its own clock.
//
// Threading: every call may come from any thread (the device thread writes,
// the command thread pauses and flushes); implementations lock internally and
// never block on the sound device while holding the lock. open() and close()
// come from one thread at a time, which calls releaseAudioThreadState()
// before it ends.
//
// A paused output plays silence and holds its counts; unpausing goes on with
// the very next queued sample. A starved output also plays silence, and the
// heard count stops at what was delivered, so a stalled reader freezes the
// position instead of letting it run ahead of the sound.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    // Claims the sound device, at first or again after close(). False with
    // `why` set to one line when there is none to claim.
    virtual bool open(std::string& why) = 0;
    // Lets the sound device go, so nothing of it runs while there is nothing
    // to play. The queue, the counts and the pause stay; what was delivered
    // counts as heard. open() goes on with the next queued sample.
    virtual void close() noexcept = 0;

    // Queues whole samples; returns how many were taken (at most room()).
    virtual std::size_t write(std::span<const std::uint8_t> pcm) = 0;
    // Samples write() would take now.
    virtual std::size_t room() const = 0;

    virtual void setPaused(bool paused) = 0;
    // Drops the queue and begins a new stream: every count back to zero.
    virtual void flush() = 0;

    virtual OutputProgress progress() const = 0;
    // True once the sound device has gone away (unplugged, server ended).
    virtual bool lost() const = 0;
};

// Four seconds of read-ahead: topped up a second at a time, it never holds
// less than about three, enough to ride out a slow read or a scratch; 690 KiB.
inline constexpr std::size_t kOutputQueueSamples = 4 * kSampleRate;

// The SDL2 output. Honours SDL's own variables (SDL_AUDIODRIVER=dummy, disk
// with SDL_DISKAUDIOFILE, ...). The sound libraries under SDL print their own
// complaints on stderr (ALSA, eight lines when it probes a machine without a
// sound card); they are dropped unless `libraryMessages` lets them through.
// The samples are played at `gain`'s level when one is given; it must
// outlive the output.
std::unique_ptr<AudioOutput> makeSdlOutput(bool libraryMessages = false, const Gain* gain = nullptr);
// Frees what the sound library keeps for the calling thread: SDL frees it by
// itself only for its own threads and the main one.
void releaseAudioThreadState() noexcept;
// The time now on the steady clock, or on one a test moves by hand.
using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// An output with no sound: consumes its queue in real time, so the position
// still advances as if it were heard. Time comes from `now` (the steady
// clock when empty), which any thread may call.
std::unique_ptr<AudioOutput> makeNullOutput(SteadyClock now = {});

}  // namespace tolvane
