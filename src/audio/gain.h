#pragma once

#include <atomic>
#include <cstdint>
#include <span>

namespace tolvane {

// The level the sound is played at, as a factor of the disc's own samples:
// 1.0 leaves them as they are, bit for bit; lower levels scale them down.
// Never above 1.0, so no sample can clip. One thread sets it (the player's),
// the sound device's thread reads it for every buffer.
class Gain {
public:
    static constexpr std::uint32_t kUnity = 1u << 16;  // the factor 1.0, in 1/65536

    // Clamped to 0.0 .. 1.0; anything not a number counts as 1.0.
    void setLevel(double level) noexcept;
    double level() const noexcept { return static_cast<double>(factor()) / kUnity; }
    std::uint32_t factor() const noexcept { return m_factor.load(std::memory_order_relaxed); }

    // Scales whole CD samples (16-bit little-endian) in place by the level.
    void apply(std::span<std::uint8_t> pcm) const noexcept;

private:
    std::atomic<std::uint32_t> m_factor{kUnity};
};

}  // namespace tolvane
