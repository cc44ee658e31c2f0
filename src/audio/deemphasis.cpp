#include "audio/deemphasis.h"

#include "audio/pcm.h"

#include <algorithm>
#include <cmath>

namespace tolvane {

namespace {

constexpr double kPoleSeconds = 50e-6;  // the shelf's lower corner, 3183 Hz
constexpr double kZeroSeconds = 15e-6;  // its upper corner, 10610 Hz

struct Coefficients {
    double pole, zero, gain;
};

Coefficients coefficients()
{
    const double pole = std::exp(-1.0 / (kPoleSeconds * kSampleRate));
    const double zero = std::exp(-1.0 / (kZeroSeconds * kSampleRate));
    return {pole, zero, (1 - pole) / (1 - zero)};  // unity gain at 0 Hz
}

}  // namespace

void Deemphasis::process(std::span<std::uint8_t> pcm)
{
    static const Coefficients c = coefficients();
    constexpr std::size_t kBytesPerValue = 2;
    for (std::size_t at = 0; at + kBytesPerSample <= pcm.size(); at += kBytesPerSample) {
        for (std::size_t channel = 0; channel < 2; ++channel) {
            std::uint8_t* value = pcm.data() + at + channel * kBytesPerValue;
            const double in = static_cast<std::int16_t>(static_cast<std::uint16_t>(value[0] | value[1] << 8));
            State& s = m_channels[channel];
            if (!m_started)
                s = {in, in};
            const double out = c.gain * (in - c.zero * s.input) + c.pole * s.output;
            s = {in, out};
            const auto sample = static_cast<std::int16_t>(std::clamp(std::lround(out), -32768L, 32767L));
            const auto bits = static_cast<std::uint16_t>(sample);
            value[0] = static_cast<std::uint8_t>(bits & 0xFF);
            value[1] = static_cast<std::uint8_t>(bits >> 8);
        }
        m_started = true;
    }
}

}  // namespace tolvane
