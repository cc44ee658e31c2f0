// The sample queue in front of the SDL output, and the silent output on a
// clock the test moves.

#include "audio/audio_output.h"
#include "audio/sample_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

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
