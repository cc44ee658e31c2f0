#include "drive/disc_codes.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

namespace tolvane {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// SHA-1 (FIPS 180-4), only for the disc id: no library below the titles
// module has one.
class Sha1 {
public:
    void add(std::string_view bytes)
    {
        for (char c : bytes) {
            m_block[m_used++] = static_cast<std::uint8_t>(c);
            m_length += 8;
            if (m_used == m_block.size())
                compress();
        }
    }

    std::array<std::uint8_t, 20> finish()
    {
        const std::uint64_t length = m_length;
        m_block[m_used++] = 0x80;
        if (m_used > 56) {
            std::fill(m_block.begin() + static_cast<std::ptrdiff_t>(m_used), m_block.end(), 0);
            compress();
        }
        std::fill(m_block.begin() + static_cast<std::ptrdiff_t>(m_used), m_block.begin() + 56, 0);
        for (int i = 0; i < 8; ++i)
            m_block[56 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (56 - 8 * i));
        compress();
        std::array<std::uint8_t, 20> digest{};
        for (std::size_t i = 0; i < 20; ++i)
            digest[i] = static_cast<std::uint8_t>(m_state[i / 4] >> (24 - 8 * (i % 4)));
        return digest;
    }

private:
    static std::uint32_t rotate(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

    void compress()
    {
        std::array<std::uint32_t, 80> w{};
        for (std::size_t i = 0; i < 16; ++i)
            w[i] = std::uint32_t{m_block[4 * i]} << 24 | std::uint32_t{m_block[4 * i + 1]} << 16 |
                   std::uint32_t{m_block[4 * i + 2]} << 8 | m_block[4 * i + 3];
        for (std::size_t i = 16; i < 80; ++i)
            w[i] = rotate(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        auto [a, b, c, d, e] = m_state;
        for (std::size_t i = 0; i < 80; ++i) {
            std::uint32_t f = 0, k = 0;
            if (i < 20)
                f = (b & c) | (~b & d), k = 0x5A827999;
            else if (i < 40)
                f = b ^ c ^ d, k = 0x6ED9EBA1;
            else if (i < 60)
                f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
            else
                f = b ^ c ^ d, k = 0xCA62C1D6;
            const std::uint32_t t = rotate(a, 5) + f + e + k + w[i];
            e = d, d = c, c = rotate(b, 30), b = a, a = t;
        }
        m_state[0] += a, m_state[1] += b, m_state[2] += c, m_state[3] += d, m_state[4] += e;
        m_used = 0;
    }

    std::array<std::uint32_t, 5> m_state{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::array<std::uint8_t, 64> m_block{};
    std::size_t m_used = 0;
    std::uint64_t m_length = 0;  // bits
};

}  // namespace

std::string catalogNumber(std::string_view text)
{
    std::string digits(text);
    if (digits.size() == 12)
        digits.insert(digits.begin(), '0');
    if (digits.size() != 13 || !std::all_of(digits.begin(), digits.end(), isDigit) ||
        digits.find_first_not_of('0') == std::string::npos)
        return {};
    return digits;
}

std::string isrcCode(std::string_view text)
{
    std::string code;
    for (char c : text)
        if (c != '-')
            code += upper(c);
    if (code.size() != 12)
        return {};
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        const bool fits = i < 2 ? isUpper(c) : i < 5 ? isUpper(c) || isDigit(c) : isDigit(c);
        if (!fits)
            return {};
    }
    return code;
}

std::string musicBrainzDiscId(const Disc& disc)
{
    const auto lastAudio = std::find_if(disc.tracks.rbegin(), disc.tracks.rend(), [](const Track& t) { return t.audio; });
    if (lastAudio == disc.tracks.rend())
        return {};
    const auto end = lastAudio.base();
    const int first = disc.tracks.front().number;
    const int last = std::prev(end)->number;
    if (first < 1 || last > 99 || last - first + 1 != static_cast<int>(end - disc.tracks.begin()))
        return {};
    // [0] the lead-out, [n] where track n starts, 0 for tracks not there.
    std::array<Frame, 100> table{};
    table[0] = std::prev(end)->end();
    for (auto t = disc.tracks.begin(); t != end; ++t)
        table[static_cast<std::size_t>(t->number)] = t->start;
    Sha1 sha;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%02X%02X", static_cast<unsigned>(first), static_cast<unsigned>(last));
    sha.add(hex);
    for (Frame offset : table) {
        std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(offset));
        sha.add(hex);
    }
    const std::array<std::uint8_t, 20> digest = sha.finish();
    // Base64 with the three characters a URL and a file name take.
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._";
    std::string id;
    for (std::size_t i = 0; i < digest.size(); i += 3) {
        const std::uint32_t group = std::uint32_t{digest[i]} << 16 | std::uint32_t{i + 1 < digest.size() ? digest[i + 1] : 0u} << 8 |
                                    (i + 2 < digest.size() ? digest[i + 2] : 0u);
        const int chars = i + 2 < digest.size() ? 4 : i + 1 < digest.size() ? 3 : 2;
        for (int k = 0; k < 4; ++k)
            id += k < chars ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : '-';
    }
    return id;
}

}  // namespace tolvane
