#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tolvane {

// The de-emphasis a disc mastered with the 50/15 us pre-emphasis needs: the
// first-order shelf with those time constants (flat below 3.2 kHz, falling
// to -10.5 dB above 10.6 kHz), one for each channel, in double precision.
// Its pole and zero are the analogue ones carried over one for one
// (exp(-T/tau)), which keeps it within 0.1 dB of the analogue shelf up to
// 10 kHz at 44.1 kHz.
class Deemphasis {
public:
    // Filters interleaved stereo 16-bit samples (the disc's own bytes,
    // little-endian) in place, going on from the samples filtered last.
    void process(std::span<std::uint8_t> pcm);
    // The next samples start afresh: the filter starts as if it had always
    // heard their first sample, so that neither a seek nor a track that
    // starts the de-emphasis clicks.
    void reset() { m_started = false; }

private:
    struct State {
        double input = 0;   // the last sample in
        double output = 0;  // the last sample out
    };
    std::array<State, 2> m_channels{};
    bool m_started = false;
};

}  // namespace tolvane
