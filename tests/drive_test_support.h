#pragma once

// What the drive tests share: sound files read back and searched, counting
// in samples (one left and one right 16-bit value, kBytesPerSample bytes),
// waiting on a condition, and the command texts sent to a command layer.

#include "device/command_layer.h"
#include "drive/disc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tolvane::test {

using Bytes = std::vector<std::uint8_t>;
inline constexpr std::size_t npos = std::string::npos;

inline Bytes readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline std::size_t fileSize(const std::filesystem::path& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<std::size_t>(size);
}

inline std::size_t samples(const Bytes& pcm)
{
    return pcm.size() / kBytesPerSample;
}

inline bool silentAt(const Bytes& pcm, std::size_t sample)
{
    const std::uint8_t* p = pcm.data() + sample * kBytesPerSample;
    return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0;
}

// The first sample at or after `from` that is not silence, or npos.
inline std::size_t firstSound(const Bytes& pcm, std::size_t from = 0)
{
    for (std::size_t i = from; i < samples(pcm); ++i)
        if (!silentAt(pcm, i))
            return i;
    return npos;
}

// The first sample at or after `from` that begins a run of at least `run`
// silent samples (or the end).
inline std::size_t silenceFrom(const Bytes& pcm, std::size_t from, std::size_t run = 2048)
{
    std::size_t start = from;
    for (std::size_t i = from; i < samples(pcm); ++i) {
        if (!silentAt(pcm, i))
            start = i + 1;
        else if (i + 1 - start >= run)
            return start;
    }
    return samples(pcm);
}

// The first of `count` samples where `got` from `at` differs from `want` from
// `wantAt`, or npos when they all agree; 0 when either is too short.
inline std::size_t firstDifference(const Bytes& got, std::size_t at, const Bytes& want, std::size_t wantAt,
                                   std::size_t count)
{
    if ((at + count) * kBytesPerSample > got.size() || (wantAt + count) * kBytesPerSample > want.size())
        return 0;
    for (std::size_t i = 0; i < count; ++i)
        if (std::memcmp(&got[(at + i) * kBytesPerSample], &want[(wantAt + i) * kBytesPerSample], kBytesPerSample) != 0)
            return i;
    return npos;
}

// Polls `condition` until it holds; false once `limit` has passed.
inline bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(90))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Command texts sent to `layer` as the player sends them.
class CommandSender {
public:
    // Result code and reply of one command. The buffer is filled with 0x7f
    // first, so a reply that is not cut at its end shows.
    std::pair<int, std::string> send(const std::string& command, std::size_t length = 128)
    {
        std::string buffer(length, '\x7f');
        const int code = layer->send(command, length ? buffer.data() : nullptr, length);
        return {code, length ? std::string(buffer.c_str()) : std::string()};
    }
    std::string reply(const std::string& command)
    {
        auto [code, text] = send(command);
        EXPECT_EQ(code, 0) << command;
        return text;
    }
    void ok(const std::string& command) { EXPECT_EQ(send(command).first, 0) << command; }

    std::unique_ptr<CommandLayer> layer;
};

}  // namespace tolvane::test
