#!/usr/bin/env python3
"""AccurateRip worked out the plain way, apart from the program's own code:
the disc ids and the dBAR path, the v1 and v2 track checksums, and the
database's file for a disc. The rip tests build their stand-in database
from it; run alone it prints the checksums of the test tables."""

import struct


def disc_ids(tracks, leadout):
    """tracks: (absolute start frame, audio) in disc order; leadout: absolute."""
    audio = [start - 150 for start, is_audio in tracks if is_audio]
    end = leadout - 150
    id1 = sum(audio) + end
    id2 = sum(max(s, 1) * n for n, s in enumerate(audio, 1)) + max(end, 1) * (len(audio) + 1)
    digits = sum(sum(int(c) for c in str(start // 75)) for start, _ in tracks)
    seconds = leadout // 75 - tracks[0][0] // 75
    cddb = (digits % 255) << 24 | seconds << 8 | len(tracks)
    return len(audio), id1 & 0xFFFFFFFF, id2 & 0xFFFFFFFF, cddb


def dbar_path(ids):
    n, id1, id2, cddb = ids
    h = "%08x" % id1
    return "%s/%s/%s/dBAR-%03d-%08x-%08x-%08x.bin" % (h[7], h[6], h[5], n, id1, id2, cddb)


def checksums(pcm, first, last):
    """pcm: the track's bytes, 16-bit little-endian stereo."""
    words = struct.unpack("<%dI" % (len(pcm) // 4), pcm[: len(pcm) // 4 * 4])
    lo = 5 * 588 if first else 1
    hi = len(words) - 5 * 588 if last else len(words)
    v1 = v2 = 0
    for i, w in enumerate(words, 1):
        if lo <= i <= hi:
            p = w * i
            v1 += p & 0xFFFFFFFF
            v2 += (p & 0xFFFFFFFF) + (p >> 32)
    return v1 & 0xFFFFFFFF, v2 & 0xFFFFFFFF


def dbar(ids, blocks):
    """blocks: per pressing, a list of (confidence, checksum) per audio track."""
    n, id1, id2, cddb = ids
    out = b""
    for block in blocks:
        out += struct.pack("<BIII", n, id1, id2, cddb)
        for confidence, checksum in block:
            out += struct.pack("<BII", confidence, checksum, 0)
    return out


def table_track(samples, seed):
    """The gtest's synthetic tracks: a word per sample from a fixed recurrence."""
    out, x = bytearray(), seed
    for _ in range(samples):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out += struct.pack("<I", x)
    return bytes(out)


if __name__ == "__main__":
    for samples, seed, first, last in [(3, 1, False, False), (588 * 12, 7, False, False), (588 * 12, 7, True, False),
                                       (588 * 12, 7, False, True), (588 * 12, 7, True, True), (588 * 11, 99, True, True)]:
        v1, v2 = checksums(table_track(samples, seed), first, last)
        print("{%d, %du, %s, %s, 0x%08xu, 0x%08xu}," % (samples, seed, str(first).lower(), str(last).lower(), v1, v2))
