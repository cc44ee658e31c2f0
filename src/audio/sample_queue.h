#pragma once

#include "audio/audio_output.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tolvane {

// A fixed ring of whole samples. Not thread-safe: the outputs lock around it.
class SampleQueue {
public:
    explicit SampleQueue(std::size_t samples) : m_bytes(samples * kBytesPerSample) {}

    std::size_t size() const { return m_size / kBytesPerSample; }
    std::size_t room() const { return (m_bytes.size() - m_size) / kBytesPerSample; }
    void clear() { m_head = m_size = 0; }

    // Appends as many whole samples as fit; returns the number taken.
    std::size_t push(std::span<const std::uint8_t> pcm)
    {
        const std::size_t n = std::min(pcm.size() / kBytesPerSample, room()) * kBytesPerSample;
        std::size_t tail = (m_head + m_size) % m_bytes.size();
        const std::size_t first = std::min(n, m_bytes.size() - tail);
        std::memcpy(m_bytes.data() + tail, pcm.data(), first);
        std::memcpy(m_bytes.data(), pcm.data() + first, n - first);
        m_size += n;
        return n / kBytesPerSample;
    }

    // Moves up to `samples` samples into `out`; returns the number moved.
    std::size_t pop(std::uint8_t* out, std::size_t samples)
    {
        const std::size_t n = std::min(samples * kBytesPerSample, m_size);
        const std::size_t first = std::min(n, m_bytes.size() - m_head);
        std::memcpy(out, m_bytes.data() + m_head, first);
        std::memcpy(out + first, m_bytes.data(), n - first);
        m_head = (m_head + n) % m_bytes.size();
        m_size -= n;
        return n / kBytesPerSample;
    }

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_head = 0;  // bytes
    std::size_t m_size = 0;  // bytes
};

}  // namespace tolvane
