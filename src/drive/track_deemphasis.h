#pragma once

#include "audio/deemphasis.h"
#include "drive/disc.h"

#include <cstdint>
#include <span>
#include <vector>

namespace tolvane {

// De-emphasis for the tracks of a disc that are flagged pre-emphasised, on
// the samples as they are queued for the sound device. Samples of other
// tracks pass untouched, bit for bit. Going on from where the last samples
// ended across tracks with the flag, the filter keeps its state, so the
// sound stays gapless; anywhere else (a seek, a play from elsewhere, a
// track without the flag between) it starts afresh. Where a flagged track
// meets one without the flag, its first or last 5 ms pass from the sound
// as it is to the de-emphasised one, so the change does not click while
// the other track stays bit for bit.
class TrackDeemphasis {
public:
    explicit TrackDeemphasis(bool enabled) : m_enabled(enabled) {}

    // `pcm` holds the disc's samples from the absolute sample `first` on
    // (588 to a frame, frame 0 at sample 0).
    void apply(const Disc& disc, std::int64_t first, std::span<std::uint8_t> pcm);

    static constexpr std::int64_t kFadeSamples = 220;  // 5 ms

private:
    void fadeAtPlainNeighbours(const Disc& disc, const Track& track, std::int64_t first, std::span<const std::uint8_t> raw,
                               std::span<std::uint8_t> filtered) const;

    bool m_enabled;
    Deemphasis m_filter;
    std::int64_t m_next = -1;  // the sample after the last one filtered; -1: none
    std::vector<std::uint8_t> m_raw;  // the samples before filtering, for the fades
};

}  // namespace tolvane
