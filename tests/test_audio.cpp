// The sample queue in front of the SDL output, the silent output on a
// clock the test moves, and the gain, heard through SDL's disk driver.

#include "audio/audio_output.h"
#include "audio/gain.h"
#include "audio/sample_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace tolvane;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Samples `first` to `first + count - 1`, each four bytes no other sample has.
Bytes samplesFrom(int first, int count)
{
    Bytes pcm;
    for (int i = first; i < first + count; ++i)
        for (int b = 0; b < kBytesPerSample; ++b)
            pcm.push_back(static_cast<std::uint8_t>(i * kBytesPerSample + b));
    return pcm;
}

Bytes pop(SampleQueue& queue, std::size_t samples)
{
    Bytes out(samples * kBytesPerSample, 0xee);
    out.resize(queue.pop(out.data(), samples) * kBytesPerSample);
    return out;
}

}  // namespace

TEST(SampleQueue, KeepsOrderAcrossTheWrap)
{
    SampleQueue queue(10);
    EXPECT_EQ(queue.push(samplesFrom(0, 7)), 7u);
    EXPECT_EQ(pop(queue, 5), samplesFrom(0, 5));
    // The tail is at sample 7 of 10: three fit before the end, three go to the front.
    EXPECT_EQ(queue.push(samplesFrom(7, 6)), 6u);
    EXPECT_EQ(queue.size(), 8u);
    EXPECT_EQ(queue.room(), 2u);
    // Taken out across the wrap in one piece, then around it once more.
    EXPECT_EQ(pop(queue, 6), samplesFrom(5, 6));
    EXPECT_EQ(queue.push(samplesFrom(13, 8)), 8u);
    EXPECT_EQ(pop(queue, 100), samplesFrom(11, 10));
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_EQ(queue.room(), 10u);
}

TEST(SampleQueue, TakesWholeSamplesUpToItsRoom)
{
    SampleQueue queue(4);
    Bytes partial = samplesFrom(0, 2);
    partial.resize(partial.size() - 1);  // a sample and three bytes
    EXPECT_EQ(queue.push(partial), 1u);
    EXPECT_EQ(queue.push(samplesFrom(1, 9)), 3u);
    EXPECT_EQ(queue.push(samplesFrom(4, 1)), 0u);
    EXPECT_EQ(pop(queue, 4), samplesFrom(0, 4));
    EXPECT_TRUE(pop(queue, 1).empty());

    queue.push(samplesFrom(0, 3));
    queue.clear();
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_EQ(queue.room(), 4u);
    queue.push(samplesFrom(20, 2));
    EXPECT_EQ(pop(queue, 2), samplesFrom(20, 2));
}

namespace {

class NullOutputTest : public testing::Test {
protected:
    std::chrono::steady_clock::time_point now{1h};
    std::unique_ptr<AudioOutput> output = makeNullOutput([this] { return now; });

    std::size_t write(std::size_t samples) { return output->write(Bytes(samples * kBytesPerSample, 1)); }
    std::int64_t heard() const { return output->progress().heard; }
};

}  // namespace

TEST_F(NullOutputTest, HearsItsQueueAtTheSampleRate)
{
    std::string why;
    ASSERT_TRUE(output->open(why));
    EXPECT_EQ(write(kSampleRate), static_cast<std::size_t>(kSampleRate));
    EXPECT_EQ(output->progress().firstSound, now);
    EXPECT_EQ(heard(), 0);
    now += 500ms;
    EXPECT_EQ(heard(), kSampleRate / 2);
    EXPECT_EQ(output->progress().delivered, heard());
    EXPECT_EQ(output->room(), kOutputQueueSamples - kSampleRate / 2);
    // Never more than the queue holds.
    EXPECT_EQ(write(kOutputQueueSamples), kOutputQueueSamples - kSampleRate / 2);
    EXPECT_EQ(output->room(), 0u);
    EXPECT_FALSE(output->lost());
}

TEST_F(NullOutputTest, PauseHoldsAndStarvationIsNotBanked)
{
    write(kSampleRate);
    now += 250ms;
    output->setPaused(true);
    now += 10s;
    EXPECT_EQ(heard(), kSampleRate / 4);
    output->setPaused(false);
    now += 250ms;
    EXPECT_EQ(heard(), kSampleRate / 2);

    // Starved: heard stops at what was written, and the wait is not played
    // off in a rush once more samples come.
    now += 10s;
    EXPECT_EQ(heard(), kSampleRate);
    write(kSampleRate);
    EXPECT_EQ(heard(), kSampleRate);
    now += 100ms;
    EXPECT_EQ(heard(), kSampleRate + kSampleRate / 10);
}

TEST_F(NullOutputTest, FirstSoundAndFlush)
{
    output->setPaused(true);
    write(100);
    EXPECT_FALSE(output->progress().firstSound) << "paused: nothing sounded yet";
    now += 1s;
    output->setPaused(false);
    const auto unpaused = now;
    EXPECT_EQ(output->progress().firstSound, unpaused);
    now += 1s;
    EXPECT_EQ(heard(), 100);

    output->flush();
    const OutputProgress fresh = output->progress();
    EXPECT_EQ(fresh.written, 0);
    EXPECT_EQ(fresh.heard, 0);
    EXPECT_FALSE(fresh.firstSound);
    now += 1s;
    write(10);
    EXPECT_EQ(output->progress().firstSound, now);
    EXPECT_EQ(heard(), 0);
}

namespace {

std::int16_t scaled(std::int16_t sample, double level)
{
    Gain gain;
    gain.setLevel(level);
    Bytes pcm{static_cast<std::uint8_t>(sample & 0xff), static_cast<std::uint8_t>((sample >> 8) & 0xff)};
    gain.apply(pcm);
    return static_cast<std::int16_t>(pcm[0] | (pcm[1] << 8));
}

// Little-endian 16-bit values, any count, as a byte run.
Bytes pcmOf(const std::vector<std::int16_t>& values)
{
    Bytes pcm;
    for (std::int16_t v : values) {
        pcm.push_back(static_cast<std::uint8_t>(v & 0xff));
        pcm.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
    }
    return pcm;
}

}  // namespace

TEST(Gain, ScalesRoundsAndNeverClips)
{
    const struct {
        std::int16_t sample;
        double level;
        std::int16_t heard;
    } cases[] = {
        {1000, 1.0, 1000},         {-32768, 1.0, -32768}, {32767, 1.0, 32767},
        {1000, 0.5, 500},          {-1000, 0.5, -500},    {3, 0.5, 2},  // halves round up
        {-32768, 0.999, -32735},   {32767, 0.999, 32734},
        {-32768, 0.0, 0},          {32767, 0.0, 0},
        {20000, 2.0, 20000},       {20000, -1.0, 0},  // clamped to the range
        {20000, std::numeric_limits<double>::quiet_NaN(), 20000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sample) + " at " + std::to_string(c.level));
        EXPECT_EQ(scaled(c.sample, c.level), c.heard);
    }
    // The level kept, whatever is asked: never above 1.0.
    const struct {
        double asked, kept;
    } levels[] = {{2.0, 1.0}, {1.0001, 1.0}, {-1.0, 0.0}, {std::numeric_limits<double>::quiet_NaN(), 1.0}};
    for (const auto& l : levels) {
        SCOPED_TRACE(std::to_string(l.asked));
        Gain asked;
        asked.setLevel(l.asked);
        EXPECT_EQ(asked.level(), l.kept);
    }
    Gain gain;
    gain.setLevel(0.25);
    EXPECT_EQ(gain.level(), 0.25);
    // A last odd byte is no sample and stays.
    Bytes odd = pcmOf({400, -400});
    odd.push_back(0x7f);
    gain.apply(odd);
    EXPECT_EQ(odd, [] { Bytes b = pcmOf({100, -100}); b.push_back(0x7f); return b; }());
}

// What SDL's disk driver writes for `pcm` played through an output at
// `level`: the run from its first sound, as long as `pcm`.
Bytes heardThroughDisk(const Bytes& pcm, const Gain* gain)
{
    const std::filesystem::path file = std::filesystem::temp_directory_path()
                                       / ("tolvane-gain-" + std::to_string(::getpid()) + ".raw");
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    {
        const auto output = makeSdlOutput(false, gain);
        std::string why;
        if (!output->open(why)) {
            ADD_FAILURE() << why;
            return {};
        }
        EXPECT_EQ(output->write(pcm), pcm.size() / kBytesPerSample);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (output->progress().delivered < static_cast<std::int64_t>(pcm.size() / kBytesPerSample)
               && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        output->close();
        releaseAudioThreadState();
    }
    std::ifstream in(file, std::ios::binary);
    const Bytes all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::filesystem::remove(file);
    std::size_t at = 0;
    while (at + kBytesPerSample <= all.size() && !(all[at] | all[at + 1] | all[at + 2] | all[at + 3]))
        at += kBytesPerSample;
    if (all.size() < at + pcm.size()) {
        ADD_FAILURE() << "heard " << all.size() << " bytes";
        return {};
    }
    return Bytes(all.begin() + static_cast<std::ptrdiff_t>(at), all.begin() + static_cast<std::ptrdiff_t>(at + pcm.size()));
}

TEST(Gain, HeardThroughTheSoundDevice)
{
    // Two seconds of loud sound with no silent sample: full-scale extremes and
    // a sweep between them.
    std::vector<std::int16_t> values;
    for (int i = 0; i < kSampleRate * 2; ++i)
        values.push_back(i % 7 == 0 ? std::int16_t(i % 2 ? 32767 : -32768)
                                    : static_cast<std::int16_t>(1 + (i * 37) % 30000));
    const Bytes pcm = pcmOf(values);

    Gain gain;
    EXPECT_EQ(heardThroughDisk(pcm, &gain), pcm) << "at 1.0 the sound is the disc's, bit for bit";
    EXPECT_EQ(heardThroughDisk(pcm, nullptr), pcm);

    gain.setLevel(0.5);
    const Bytes half = heardThroughDisk(pcm, &gain);
    ASSERT_EQ(half.size(), pcm.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto got = static_cast<std::int16_t>(half[2 * i] | (half[2 * i + 1] << 8));
        ASSERT_EQ(got, static_cast<std::int16_t>(std::floor(values[i] / 2.0 + 0.5))) << "value " << i;
    }
}
