/*
 * Turns a request for audio sectors into a byte range shifted by the read offset, widens it to
 * whole drive sectors and copies the wanted bytes back out. The drive sectors are read in two
 * complete passes into separate buffers, which are then compared sector by sector. A sector that
 * fails the comparison goes to a loop of single reads, which looks for two identical ones.
 * Counters and the list of unsettled sectors build up in one member across calls.
 */
#include "rip/secure_reader.h"

#include <algorithm>
#include <cstring>

namespace tolvane {

namespace {

constexpr std::size_t kSector = kBytesPerSector;

// Floor division for a shift that may be negative.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    // C++ division truncates toward zero, so one byte before frame 0 would land in frame 0: -1 /
    // kSector is 0 with remainder -1, and the correction makes it -1.
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

}  // namespace

SecureReader::SecureReader(SectorSource& source, Frame leadOut, SecureReadOptions options)
    : m_source(source)
    , m_leadOut(leadOut)
    , m_options(options)
{
    // Two reads are the least that can agree, and readDrive() makes both before settle() looks at
    // the limit.
    m_options.maxReads = std::max(2, m_options.maxReads);
    // With 0 sectors per request, the loop in readPass() would never advance.
    m_options.sectorsPerRequest = std::max(1, m_options.sectorsPerRequest);
}

bool SecureReader::read(Frame first, int count, std::uint8_t* out)
{
    if (count <= 0)
        return true;
    const std::int64_t startByte = static_cast<std::int64_t>(first) * static_cast<std::int64_t>(kSector) +
                                   static_cast<std::int64_t>(m_options.readOffset) * kBytesPerSample;
    const std::int64_t endByte = startByte + static_cast<std::int64_t>(count) * static_cast<std::int64_t>(kSector);
    const auto driveFirst = static_cast<Frame>(floorDiv(startByte, kSector));
    // Rounded up, so the end is exclusive: one sector at frame 10 with an offset of +1 sample
    // spans drive frames 10 and 11, giving driveEnd 12.
    const auto driveEnd = static_cast<Frame>(floorDiv(endByte + kSector - 1, kSector));
    const int driveCount = driveEnd - driveFirst;

    // Zeroed, since frames outside the readable range are never written and must come out as
    // silence.
    std::vector<std::uint8_t> drive(static_cast<std::size_t>(driveCount) * kSector, 0);
    // Only what the drive can reach is asked of it.
    const Frame readFirst = std::max(driveFirst, kFirstTrackStart);
    const Frame readEnd = std::min(driveEnd, m_leadOut);
    // Stays true when the whole range lies outside the readable area.
    bool exact = true;
    if (readFirst < readEnd)
        exact = readDrive(readFirst, readEnd - readFirst,
                          drive.data() + static_cast<std::size_t>(readFirst - driveFirst) * kSector);
    std::memcpy(out, drive.data() + (startByte - static_cast<std::int64_t>(driveFirst) * static_cast<std::int64_t>(kSector)),
                static_cast<std::size_t>(count) * kSector);
    return exact;
}

void SecureReader::readPass(Frame first, int count, std::uint8_t* out, std::vector<bool>& ok)
{
    for (int done = 0; done < count;) {
        const int n = std::min(m_options.sectorsPerRequest, count - done);
        std::uint8_t* at = out + static_cast<std::size_t>(done) * kSector;
        ++m_stats.requests;
        m_stats.sectorReads += n;
        if (m_source.read(first + done, n, at)) {
            // A failed request costs n + 1 requests and 2n sector reads in the statistics.
            std::fill(ok.begin() + done, ok.begin() + done + n, true);
        } else {
            // One sector spoils a whole request: the others are read on their own.
            for (int i = 0; i < n; ++i) {
                ++m_stats.requests;
                ++m_stats.sectorReads;
                ok[static_cast<std::size_t>(done + i)] = m_source.read(first + done + i, 1, at + static_cast<std::size_t>(i) * kSector);
            }
        }
        done += n;
    }
}

bool SecureReader::readDrive(Frame first, int count, std::uint8_t* out)
{
    const std::size_t bytes = static_cast<std::size_t>(count) * kSector;
    std::vector<std::uint8_t> second(bytes);
    std::vector<bool> okFirst(static_cast<std::size_t>(count)), okSecond(static_cast<std::size_t>(count));
    // Halves in turn, first, second, first, second: between a sector's two
    // reads lies the other half, so a drive whose cache is smaller than a
    // half reads it from the disc again.
    const int half = (count + 1) / 2;
    auto pass = [&](std::uint8_t* into, std::vector<bool>& ok, int from, int n) {
        // readPass() numbers its flags from 0, so each half gets its own vector, copied to its
        // place afterwards.
        std::vector<bool> part(static_cast<std::size_t>(n));
        readPass(first + from, n, into + static_cast<std::size_t>(from) * kSector, part);
        std::copy(part.begin(), part.end(), ok.begin() + from);
    };
    pass(out, okFirst, 0, half);
    pass(out, okFirst, half, count - half);
    pass(second.data(), okSecond, 0, half);
    pass(second.data(), okSecond, half, count - half);

    bool exact = true;
    for (int i = 0; i < count; ++i) {
        std::uint8_t* a = out + static_cast<std::size_t>(i) * kSector;
        const std::uint8_t* b = second.data() + static_cast<std::size_t>(i) * kSector;
        const auto index = static_cast<std::size_t>(i);
        if (okFirst[index] && okSecond[index] && std::memcmp(a, b, kSector) == 0)
            continue;
        ++m_stats.rereadSectors;
        std::vector<std::vector<std::uint8_t>> reads;
        // Only successful reads are candidates; they are copied because settle() overwrites `a`.
        if (okFirst[index])
            reads.emplace_back(a, a + kSector);
        if (okSecond[index])
            reads.emplace_back(b, b + kSector);
        if (!settle(first + i, std::move(reads), a)) {
            exact = false;
            // This is the drive's frame number, without the offset taken out.
            m_stats.unreadable.push_back(first + i);
        }
    }
    return exact;
}

// Reads `sector` again until two of its reads agree; `reads` holds the
// good ones so far, of the two passes.
bool SecureReader::settle(Frame sector, std::vector<std::vector<std::uint8_t>> reads, std::uint8_t* out)
{
    // The two passes count as attempts, and so does a failed reread: a maxReads of 10 leaves at
    // most 8 more.
    int attempts = 2;
    std::vector<std::uint8_t> buffer(kSector);
    for (; attempts < m_options.maxReads; ++attempts) {
        ++m_stats.requests;
        ++m_stats.sectorReads;
        if (!m_source.read(sector, 1, buffer.data()))
            continue;
        // Any earlier read may match, not just the previous one: A, B, C, A settles on A.
        for (const auto& earlier : reads) {
            if (earlier == buffer) {
                std::memcpy(out, buffer.data(), kSector);
                return true;
            }
        }
        reads.push_back(buffer);
    }
    if (reads.empty())
        std::memset(out, 0, kSector);
    else
        std::memcpy(out, reads.back().data(), kSector);
    return false;
}

}  // namespace tolvane
