#pragma once

// Builds CD-TEXT as a disc carries it, for the decoder's tests: blocks of
// packs of 18 bytes, each block with its character set and language.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvane::test {

class CdTextPacks {
public:
    // One kind of text (0x80 titles, 0x81 performers, 0x8E codes) of block
    // `block`: the disc's, then each track's. `doubleByte`: the block's
    // texts take two bytes a character and end in two NULs.
    void add(int block, std::uint8_t type, const std::vector<std::string>& texts, bool doubleByte = false)
    {
        // Each byte with the text it belongs to and how far into it it is.
        const std::size_t step = doubleByte ? 2 : 1;
        std::string run;
        std::vector<std::pair<std::size_t, std::size_t>> owner;
        for (std::size_t t = 0; t < texts.size(); ++t) {
            const std::string text = texts[t] + std::string(step, '\0');
            for (std::size_t i = 0; i < text.size(); ++i)
                owner.emplace_back(t, i / step);
            run += text;
        }
        for (std::size_t at = 0; at < run.size(); at += 12) {
            std::array<std::uint8_t, 12> text{};
            for (std::size_t i = 0; i < 12 && at + i < run.size(); ++i)
                text[i] = static_cast<std::uint8_t>(run[at + i]);
            const auto [track, position] = owner[at];
            pack(type, static_cast<std::uint8_t>(track),
                 static_cast<std::uint8_t>(block << 4 | (doubleByte ? 0x80 : 0) | std::min<std::size_t>(position, 15)), text);
        }
        ++m_counts[static_cast<std::size_t>(block)][type - 0x80u];
    }

    // The three size packs of block `block`: its character set (0x00
    // ISO-8859-1, 0x01 ASCII, 0x80 MS-JIS) and the languages of all blocks.
    void finish(int block, std::uint8_t charset, int firstTrack, int lastTrack, const std::vector<std::uint8_t>& languages)
    {
        std::array<std::uint8_t, 36> info{};
        info[0] = charset;
        info[1] = static_cast<std::uint8_t>(firstTrack);
        info[2] = static_cast<std::uint8_t>(lastTrack);
        for (std::size_t i = 0; i < 16; ++i)
            info[4 + i] = m_counts[static_cast<std::size_t>(block)][i];
        for (std::size_t i = 0; i < languages.size() && i < 8; ++i)
            info[28 + i] = languages[i];
        for (std::uint8_t i = 0; i < 3; ++i) {
            std::array<std::uint8_t, 12> text{};
            std::copy_n(info.begin() + i * 12, 12, text.begin());
            pack(0x8f, i, static_cast<std::uint8_t>(block << 4), text);
        }
    }

    // With the 4-byte header a drive's answer and a .cdt file start with.
    std::vector<std::uint8_t> withHeader() const
    {
        const std::size_t length = m_bytes.size() + 2;
        std::vector<std::uint8_t> out{static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 0, 0};
        out.insert(out.end(), m_bytes.begin(), m_bytes.end());
        return out;
    }
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

private:
    void pack(std::uint8_t type, std::uint8_t track, std::uint8_t flags, const std::array<std::uint8_t, 12>& text)
    {
        std::array<std::uint8_t, 18> p{};
        p[0] = type;
        p[1] = track;
        p[2] = static_cast<std::uint8_t>(m_sequence++);
        p[3] = flags;
        std::copy(text.begin(), text.end(), p.begin() + 4);
        m_bytes.insert(m_bytes.end(), p.begin(), p.end());
    }

    std::vector<std::uint8_t> m_bytes;
    std::array<std::array<std::uint8_t, 16>, 8> m_counts{};
    int m_sequence = 0;
};

}  // namespace tolvane::test
