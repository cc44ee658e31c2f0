#!/usr/bin/env python3
"""Finds stretches of a raw disc image in the sound the player wrote.

Both are 16-bit stereo PCM, the sound file as the SDL disk driver writes it
(silence while nothing plays) and the image as 2352-byte audio sectors, so
what the player played shows up in both byte for byte. The demo tunes repeat
whole bars, so a stretch of sound may occur at several places on the disc:
it is looked for only where the player should be.

  sound_match.py match IMAGE SOUND FROM TO IMAGE_FROM IMAGE_TO
      "SOUND_OFFSET IMAGE_OFFSET": the first stretch of SOUND between the
      offsets FROM and TO, tried every 1/20 s, that occurs in IMAGE between
      IMAGE_FROM and IMAGE_TO; exit 1 when none does
  sound_match.py places IMAGE SOUND
      the offsets in IMAGE where the last stretch of SOUND occurs, if any
  sound_match.py silent SOUND SECONDS
      exit 0 when the last SECONDS of SOUND are silence
"""

import mmap
import sys

STRETCH = 2048  # bytes: 512 samples, 11.6 ms
BYTES_PER_SAMPLE = 4
BYTES_PER_SECOND = 44100 * BYTES_PER_SAMPLE
STEP = BYTES_PER_SECOND // 20


def mapped(path):
    with open(path, "rb") as f:
        try:
            return mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
        except ValueError:  # an empty file cannot be mapped
            return b""


def aligned(offset):
    return offset // BYTES_PER_SAMPLE * BYTES_PER_SAMPLE


def places(haystack, needle, start=0, end=None):
    """Sample-aligned offsets of needle in haystack[start:end]."""
    end = len(haystack) if end is None else min(end, len(haystack))
    found = []
    at = haystack.find(needle, start, end)
    while at >= 0:
        if at % BYTES_PER_SAMPLE == 0:
            found.append(at)
        at = haystack.find(needle, at + 1, end)
    return found


def match(image_path, sound_path, start, end, image_start, image_end):
    image = mapped(image_path)
    sound = mapped(sound_path)
    end = min(end, len(sound))
    for offset in range(aligned(start), end - STRETCH + 1, STEP):
        stretch = bytes(sound[offset:offset + STRETCH])
        if not any(stretch):
            continue
        found = places(image, stretch, aligned(image_start), image_end + STRETCH)
        if found:
            print(offset, found[0])
            return 0
    return 1


def last_places(image_path, sound_path):
    sound = mapped(sound_path)
    end = aligned(len(sound))
    stretch = bytes(sound[max(0, end - STRETCH):end])
    if len(stretch) == STRETCH and any(stretch):
        print(*places(mapped(image_path), stretch))
    return 0


def silent(sound_path, seconds):
    sound = mapped(sound_path)
    length = aligned(int(seconds * BYTES_PER_SECOND))
    return 0 if len(sound) >= length and not any(sound[len(sound) - length:]) else 1


def main(args):
    if len(args) == 7 and args[0] == "match":
        return match(args[1], args[2], *map(int, args[3:]))
    if len(args) == 3 and args[0] == "places":
        return last_places(args[1], args[2])
    if len(args) == 3 and args[0] == "silent":
        return silent(args[1], float(args[2]))
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
