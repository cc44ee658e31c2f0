#include "drive/track_deemphasis.h"

#include <algorithm>
#include <cmath>

namespace tolvane {

namespace {

std::int16_t valueAt(std::span<const std::uint8_t> pcm, std::size_t index)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(pcm[2 * index] | pcm[2 * index + 1] << 8));
}

void setValue(std::span<std::uint8_t> pcm, std::size_t index, std::int16_t value)
{
    const auto bits = static_cast<std::uint16_t>(value);
    pcm[2 * index] = static_cast<std::uint8_t>(bits & 0xFF);
    pcm[2 * index + 1] = static_cast<std::uint8_t>(bits >> 8);
}

// An audio track that sounds right before or after `track` and is heard as
// it is: the change to it is faded.
bool plainNeighbour(const Disc& disc, const Track& track, bool before)
{
    for (const Track& other : disc.tracks)
        if (other.audio && (before ? other.end() == track.start : other.start == track.end()))
            return !other.preEmphasis;
    if (before && disc.hidden && disc.hidden->end() == track.start)
        return true;
    return false;
}

}  // namespace

void TrackDeemphasis::apply(const Disc& disc, std::int64_t first, std::span<std::uint8_t> pcm)
{
    if (!m_enabled)
        return;
    const std::int64_t count = static_cast<std::int64_t>(pcm.size() / kBytesPerSample);
    std::int64_t at = 0;
    while (at < count) {
        const std::int64_t sample = first + at;
        const auto frame = static_cast<Frame>(sample / kSamplesPerSector);
        // The run of samples up to the end of this frame's track.
        const Track* track = trackAt(disc, frame);
        const bool flagged = track && track->audio && track->preEmphasis && frame < track->end();
        const std::int64_t runEnd =
            flagged ? std::int64_t{track->end()} * kSamplesPerSector : (std::int64_t{frame} + 1) * kSamplesPerSector;
        const std::int64_t run = std::min(count - at, runEnd - sample);
        if (flagged) {
            if (sample != m_next)
                m_filter.reset();
            const auto part = pcm.subspan(static_cast<std::size_t>(at) * kBytesPerSample,
                                          static_cast<std::size_t>(run) * kBytesPerSample);
            m_raw.assign(part.begin(), part.end());  // kept: this runs as the sound is queued
            m_filter.process(part);
            fadeAtPlainNeighbours(disc, *track, sample, m_raw, part);
            m_next = sample + run;
        } else {
            m_next = -1;
        }
        at += run;
    }
}

void TrackDeemphasis::fadeAtPlainNeighbours(const Disc& disc, const Track& track, std::int64_t first,
                                            std::span<const std::uint8_t> raw, std::span<std::uint8_t> filtered) const
{
    const std::int64_t start = std::int64_t{track.start} * kSamplesPerSector;
    const std::int64_t end = std::int64_t{track.end()} * kSamplesPerSector;
    const std::int64_t count = static_cast<std::int64_t>(raw.size() / kBytesPerSample);
    const bool fadeIn = first - start < kFadeSamples && plainNeighbour(disc, track, true);
    const bool fadeOut = end - (first + count) < kFadeSamples && plainNeighbour(disc, track, false);
    if (!fadeIn && !fadeOut)
        return;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t s = first + i;
        double weight = 1;
        if (fadeIn)
            weight = std::min(weight, (static_cast<double>(s - start) + 0.5) / kFadeSamples);
        if (fadeOut)
            weight = std::min(weight, (static_cast<double>(end - s) - 0.5) / kFadeSamples);
        if (weight >= 1)
            continue;
        for (std::size_t channel = 0; channel < 2; ++channel) {
            const auto index = static_cast<std::size_t>(i) * 2 + channel;
            const double plain = valueAt(raw, index);
            const double shelved = valueAt(filtered, index);
            setValue(filtered, index, static_cast<std::int16_t>(std::lround(plain + weight * (shelved - plain))));
        }
    }
}

}  // namespace tolvane
