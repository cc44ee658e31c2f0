#include "audio/deemphasis.h"
#include "drive/track_deemphasis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace tolvane {
namespace {

using Pcm = std::vector<std::uint8_t>;

// A tone as the disc holds it: interleaved stereo 16-bit little-endian.
Pcm tone(double leftHz, double rightHz, std::size_t samples, double phase = 0)
{
    constexpr double amplitude = 12000;
    Pcm pcm;
    for (std::size_t n = 0; n < samples; ++n) {
        for (double hz : {leftHz, rightHz}) {
            const double v = amplitude * std::cos(2 * std::numbers::pi * hz * static_cast<double>(n) / kSampleRate + phase);
            const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v)));
            pcm.push_back(static_cast<std::uint8_t>(bits & 0xFF));
            pcm.push_back(static_cast<std::uint8_t>(bits >> 8));
        }
    }
    return pcm;
}

double value(const Pcm& pcm, std::size_t sample, int channel)
{
    const std::size_t at = sample * kBytesPerSample + static_cast<std::size_t>(channel) * 2;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(pcm[at] | pcm[at + 1] << 8));
}

// The level of one channel over a stretch, in dB against `amplitude`.
double levelDb(const Pcm& pcm, int channel, std::size_t from, std::size_t to, double amplitude = 12000)
{
    double sum = 0;
    for (std::size_t n = from; n < to; ++n)
        sum += value(pcm, n, channel) * value(pcm, n, channel);
    const double rms = std::sqrt(sum / static_cast<double>(to - from));
    return 20 * std::log10(rms / (amplitude / std::numbers::sqrt2));
}

// The largest step between neighbouring samples of one channel.
double largestStep(const Pcm& pcm, int channel, std::size_t from, std::size_t to)
{
    double step = 0;
    for (std::size_t n = from + 1; n < to; ++n)
        step = std::max(step, std::abs(value(pcm, n, channel) - value(pcm, n - 1, channel)));
    return step;
}

// The analogue 50/15 us shelf at a frequency, in dB.
double shelfDb(double hz)
{
    const double w = 2 * std::numbers::pi * hz;
    return 20 * std::log10(std::hypot(1, w * 15e-6) / std::hypot(1, w * 50e-6));
}

double filteredDb(double hz)
{
    Pcm pcm = tone(hz, hz, kSampleRate / 2);
    Deemphasis filter;
    filter.process(pcm);
    return levelDb(pcm, 0, 4410, pcm.size() / kBytesPerSample);
}

TEST(Deemphasis, TheShelfOfTheTimeConstantsOnEachChannel)
{
    // Close to the analogue shelf, flat at the bottom.
    const struct {
        double hz;
        double within;
    } rows[] = {{100, 0.02}, {1000, 0.02}, {5000, 0.05}, {10000, 0.1}, {16000, 0.3}};
    for (const auto& row : rows) {
        EXPECT_NEAR(filteredDb(row.hz), shelfDb(row.hz), row.within) << row.hz << " Hz";
        // The tone on the left, another on the right: each channel its own.
        Pcm both = tone(row.hz, row.hz / 4, kSampleRate / 2);
        Deemphasis filter;
        filter.process(both);
        EXPECT_NEAR(levelDb(both, 0, 4410, both.size() / kBytesPerSample), filteredDb(row.hz), 0.01) << row.hz;
        EXPECT_NEAR(levelDb(both, 1, 4410, both.size() / kBytesPerSample), filteredDb(row.hz / 4), 0.01) << row.hz;
    }
    // The figure players are measured by: 10 kHz about 7.2 dB below 1 kHz.
    EXPECT_NEAR(filteredDb(10000) - filteredDb(1000), -7.2, 0.1);
}

TEST(Deemphasis, ChunksGoOnWhereTheLastEnded)
{
    const Pcm input = tone(10000, 3000, 5000);
    Pcm whole = input;
    Deemphasis one;
    one.process(whole);
    Pcm pieces = input;
    Deemphasis many;
    std::size_t at = 0;
    for (std::size_t size : {1u, 587u, 588u, 3000u, 824u}) {
        many.process(std::span(pieces).subspan(at * kBytesPerSample, size * kBytesPerSample));
        at += size;
    }
    EXPECT_EQ(pieces, whole);
}

// Three tracks of a second each: the first two flagged pre-emphasised.
Disc flaggedDisc(bool first, bool second, bool third)
{
    Disc disc;
    const bool flags[] = {first, second, third};
    for (int n = 0; n < 3; ++n) {
        Track t;
        t.number = n + 1;
        t.start = kFirstTrackStart + 75 * n;
        t.length = 75;
        t.preEmphasis = flags[n];
        disc.tracks.push_back(t);
    }
    return disc;
}

constexpr std::int64_t kDiscStart = std::int64_t{kFirstTrackStart} * kSamplesPerSector;
constexpr std::size_t kTrackSamples = 75 * kSamplesPerSector;

TEST(TrackDeemphasis, FlaggedTracksOnlyAndNoClickWhereTheFlagChanges)
{
    // 1 kHz throughout, as one would hear it across the tracks, crossing
    // zero where the tracks meet: there the shelf's phase shift makes the
    // filtered sound furthest from the plain one.
    const Pcm input = tone(1000, 1000, 3 * kTrackSamples, std::numbers::pi / 2);
    Pcm heard = input;
    TrackDeemphasis deemphasis(true);
    const Disc disc = flaggedDisc(false, true, false);
    // In the engine's chunks: up to 24 sectors at a time.
    for (std::size_t at = 0; at < heard.size(); at += 24 * kBytesPerSector) {
        const std::size_t size = std::min<std::size_t>(24 * kBytesPerSector, heard.size() - at);
        deemphasis.apply(disc, kDiscStart + static_cast<std::int64_t>(at / kBytesPerSample), std::span(heard).subspan(at, size));
    }
    const auto bytes = [](std::size_t sample) { return static_cast<std::ptrdiff_t>(sample * kBytesPerSample); };
    EXPECT_TRUE(std::equal(heard.begin(), heard.begin() + bytes(kTrackSamples), input.begin())) << "track 1 bit for bit";
    EXPECT_TRUE(std::equal(heard.begin() + bytes(2 * kTrackSamples), heard.end(), input.begin() + bytes(2 * kTrackSamples)))
        << "track 3 bit for bit";
    EXPECT_NEAR(levelDb(heard, 0, kTrackSamples + 2000, 2 * kTrackSamples - 2000), -0.37, 0.05);
    const double steady = largestStep(input, 0, 0, kTrackSamples);
    for (std::size_t change : {kTrackSamples, 2 * kTrackSamples}) {
        EXPECT_LE(largestStep(heard, 0, change - 400, change + 400), steady * 1.05) << "a click at sample " << change;
        EXPECT_LE(largestStep(heard, 1, change - 400, change + 400), steady * 1.05) << "a click at sample " << change;
    }
}

TEST(TrackDeemphasis, GaplessAcrossFlaggedTracksAndAfreshAfterASeek)
{
    const Pcm input = tone(10000, 10000, 3 * kTrackSamples);
    const Disc disc = flaggedDisc(true, true, true);
    // The whole disc in one filter run is what the tracks one after the
    // other must give.
    Pcm whole = input;
    Deemphasis filter;
    filter.process(whole);
    Pcm heard = input;
    TrackDeemphasis deemphasis(true);
    const std::size_t half = kTrackSamples / 2 * kBytesPerSample;
    for (std::size_t at = 0; at < heard.size(); at += half)
        deemphasis.apply(disc, kDiscStart + static_cast<std::int64_t>(at / kBytesPerSample), std::span(heard).subspan(at, half));
    EXPECT_EQ(heard, whole);

    // A seek back into track 2: the filter starts afresh there.
    Pcm again(input.begin() + static_cast<std::ptrdiff_t>(kTrackSamples * kBytesPerSample), input.end());
    deemphasis.apply(disc, kDiscStart + static_cast<std::int64_t>(kTrackSamples), again);
    Pcm fresh(input.begin() + static_cast<std::ptrdiff_t>(kTrackSamples * kBytesPerSample), input.end());
    Deemphasis afresh;
    afresh.process(fresh);
    EXPECT_EQ(again, fresh);
}

TEST(TrackDeemphasis, TurnedOffEverythingIsBitExact)
{
    const Pcm input = tone(10000, 1000, 3 * kTrackSamples);
    Pcm heard = input;
    TrackDeemphasis off(false);
    off.apply(flaggedDisc(true, true, true), kDiscStart, heard);
    EXPECT_EQ(heard, input);
}

}  // namespace
}  // namespace tolvane
