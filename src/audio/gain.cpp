#include "audio/gain.h"

#include <cmath>

namespace tolvane {

void Gain::setLevel(double level) noexcept
{
    if (!(level >= 0.0))  // negative, or not a number
        level = std::isnan(level) ? 1.0 : 0.0;
    if (level > 1.0)
        level = 1.0;
    m_factor.store(static_cast<std::uint32_t>(std::lround(level * kUnity)), std::memory_order_relaxed);
}

void Gain::apply(std::span<std::uint8_t> pcm) const noexcept
{
    const std::uint32_t f = factor();
    if (f >= kUnity)
        return;
    const auto scale = static_cast<std::int64_t>(f);
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
        const auto s = static_cast<std::int16_t>(pcm[i] | (pcm[i + 1] << 8));
        // Rounded to the nearest; |s * f| < |s| * 65536, so the result stays
        // within 16 bits.
        const auto scaled = static_cast<std::int16_t>((s * scale + (kUnity / 2)) >> 16);
        const auto u = static_cast<std::uint16_t>(scaled);
        pcm[i] = static_cast<std::uint8_t>(u & 0xff);
        pcm[i + 1] = static_cast<std::uint8_t>(u >> 8);
    }
}

}  // namespace tolvane
