/*
 * Computes a disc's ids, sums up its tracks and compares the sums with the database's blocks.
 * accurateRipIdFor() comes first: its ids name the file to fetch and are what
 * readAccurateRipFile() checks the blocks against. TrackChecksum is fed a track's samples piece by
 * piece, and verifyTrack() sets its result beside the parsed entries. Nothing here reads a drive
 * or the network.
 */
#include "rip/accuraterip.h"

#include <cstdio>

namespace tolvane {

namespace {

constexpr std::int64_t kSkippedSamples = 5 * kSamplesPerSector;

// Adds the decimal digits: 183 gives 1 + 8 + 3 = 12.
std::uint32_t digitSum(std::uint32_t n)
{
    std::uint32_t sum = 0;
    for (; n; n /= 10)
        sum += n % 10;
    return sum;
}

std::uint32_t readLe32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    // The caller must have four bytes left from `at`. Each byte is widened before its shift, as a
    // promoted int could not hold a high byte shifted by 24.
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

}  // namespace

std::string AccurateRipId::text() const
{
    char out[40];
    std::snprintf(out, sizeof out, "%03d-%08x-%08x-%08x", audioTracks, id1, id2, cddbId);
    return out;
}

std::string AccurateRipId::path() const
{
    char out[80];
    std::snprintf(out, sizeof out, "%x/%x/%x/dBAR-%s.bin", id1 & 0xf, id1 >> 4 & 0xf, id1 >> 8 & 0xf, text().c_str());
    return out;
}

std::optional<AccurateRipId> accurateRipIdFor(const Disc& disc)
{
    if (disc.tracks.empty())
        return std::nullopt;
    AccurateRipId id;
    const std::uint32_t leadOut = static_cast<std::uint32_t>(disc.tracks.back().end() - kFirstTrackStart);
    std::uint32_t cddbSum = 0;
    for (const Track& t : disc.tracks) {
        cddbSum += digitSum(static_cast<std::uint32_t>(t.start / kFramesPerSecond));
        if (!t.audio)
            continue;
        const std::uint32_t start = static_cast<std::uint32_t>(t.start - kFirstTrackStart);
        ++id.audioTracks;
        id.id1 += start;
        // A start of 0 counts as 1 here, though id1 adds it as 0. Audio tracks at 0 and 20000 with
        // the lead-out at 40000 give id1 = 60000 and id2 = 1 + 40000 + 120000 = 160001.
        id.id2 += (start ? start : 1) * static_cast<std::uint32_t>(id.audioTracks);
    }
    if (id.audioTracks == 0)
        return std::nullopt;
    id.id1 += leadOut;
    id.id2 += (leadOut ? leadOut : 1) * static_cast<std::uint32_t>(id.audioTracks + 1);
    // Both times are cut to whole seconds before subtracting: at 75 frames a second, 15000 and 182
    // give 200 - 2 = 198, while their difference divided would give 197.
    const std::uint32_t seconds = static_cast<std::uint32_t>(disc.tracks.back().end() / kFramesPerSecond -
                                                             disc.tracks.front().start / kFramesPerSecond);
    id.cddbId = (cddbSum % 255) << 24 | seconds << 8 | static_cast<std::uint32_t>(disc.tracks.size());
    return id;
}

TrackChecksum::TrackChecksum(std::int64_t samples, bool firstTrack, bool lastTrack)
    : m_from(firstTrack ? kSkippedSamples : 1)
    , m_to(lastTrack ? samples - kSkippedSamples : samples)
{
}

void TrackChecksum::add(std::span<const std::uint8_t> pcm)
{
    for (std::size_t i = 0; i + 4 <= pcm.size(); i += 4) {
        // Left-out samples advance the position too, since it is the multiplier; it carries on
        // across calls.
        const std::int64_t n = ++m_position;
        if (n < m_from || n > m_to)
            continue;
        // The sample as one word, left channel in the low half.
        const std::uint64_t product = static_cast<std::uint64_t>(readLe32(pcm, i)) * static_cast<std::uint64_t>(n);
        m_v1 += static_cast<std::uint32_t>(product);
        // v1 drops the product's high half, v2 adds it: 0x80000000 at position 4 gives
        // 0x200000000, so v1 gains 0 and v2 gains 2.
        m_v2 += static_cast<std::uint32_t>(product) + static_cast<std::uint32_t>(product >> 32);
    }
}

std::optional<std::vector<AccurateRipSubmission>> readAccurateRipFile(std::span<const std::uint8_t> bytes,
                                                                     const AccurateRipId& id)
{
    constexpr std::size_t kHeader = 13, kEntry = 9;
    std::vector<AccurateRipSubmission> blocks;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < kHeader)
            return std::nullopt;
        const int tracks = bytes[at];
        if (tracks != id.audioTracks || readLe32(bytes, at + 1) != id.id1 || readLe32(bytes, at + 5) != id.id2 ||
            readLe32(bytes, at + 9) != id.cddbId)
            return std::nullopt;
        at += kHeader;
        // For 12 tracks a block is 13 + 12 * 9 = 121 bytes. One short or foreign block rejects the
        // whole file, earlier blocks included.
        if (bytes.size() - at < kEntry * static_cast<std::size_t>(tracks))
            return std::nullopt;
        AccurateRipSubmission block;
        for (int t = 0; t < tracks; ++t, at += kEntry)
            block.push_back({bytes[at], readLe32(bytes, at + 1)});
        blocks.push_back(std::move(block));
    }
    if (blocks.empty())
        return std::nullopt;
    return blocks;
}

TrackVerdict verifyTrack(const std::vector<AccurateRipSubmission>& submissions, std::size_t index,
                         const TrackChecksums& sums)
{
    TrackVerdict verdict;
    bool known = false;
    for (const AccurateRipSubmission& block : submissions) {
        if (index >= block.size() || block[index].confidence == 0)
            continue;
        known = true;
        const AccurateRipTrackEntry& entry = block[index];
        const bool v2 = entry.checksum == sums.v2;
        // The strict comparison keeps the highest confidence among matches, and the earlier block
        // on a tie; matches of 3 and 12 report 12.
        if ((v2 || entry.checksum == sums.v1) && entry.confidence > verdict.confidence) {
            verdict.kind = TrackVerdict::Kind::Accurate;
            verdict.confidence = entry.confidence;
            verdict.v2 = v2;
        }
    }
    if (verdict.kind != TrackVerdict::Kind::Accurate)
        verdict.kind = known ? TrackVerdict::Kind::NotAccurate : TrackVerdict::Kind::NotInDatabase;
    return verdict;
}

std::string verdictText(const TrackVerdict& verdict)
{
    switch (verdict.kind) {
    case TrackVerdict::Kind::Accurate:
        return "accurate (confidence " + std::to_string(verdict.confidence) + ")";
    case TrackVerdict::Kind::NotAccurate:
        return "not accurate";
    case TrackVerdict::Kind::NotInDatabase:
        break;
    }
    return "not in the database";
}

}  // namespace tolvane
