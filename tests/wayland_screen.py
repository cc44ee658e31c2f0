#!/usr/bin/env python3
# Reads what a nested compositor shows from the X server it runs in: Xvfb
# keeps its screen in an XWD file (-fbdir), which this reads without any
# library.
#
#   wayland_screen.py face FILE WIDTH HEIGHT   the player's face: "x y width height", or nothing
#   wayland_screen.py other FILE WIDTH HEIGHT  pixels not the background and outside the face
#
# WIDTH x HEIGHT is the compositor's output, at the screen's top-left; its
# background is one colour, that of its top-left pixel.
import re
import struct
import sys

BEVEL = (224, 224, 224)  # the light grey of the strip's top and left edge


class Screen:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        fields = struct.unpack(">25I", self.data[:100])
        header_size, self.width, self.height = fields[0], fields[4], fields[5]
        self.lsb_first = fields[7] == 0
        self.stride, colours = fields[12], fields[19]
        self.offset = header_size + colours * 12

    def pixel(self, x, y):
        i = self.offset + y * self.stride + x * 4
        b = self.data[i:i + 4]
        return (b[2], b[1], b[0]) if self.lsb_first else (b[1], b[2], b[3])


def face(screen, width, height):
    """The strip: its top edge is one run of the bevel's grey, 180 pixels or more."""
    for found in re.finditer(rb"(?:\xe0\xe0\xe0.){180,}", screen.data[screen.offset:], re.S):
        y, x = divmod(found.start(), screen.stride)
        if x % 4 or x // 4 >= width or y >= height:
            continue
        left, run = x // 4, (found.end() - found.start()) // 4
        # The left edge is the bevel's grey down to the black bottom row;
        # the right edge's last pixel is black too.
        rows = 1
        while y + rows < height and screen.pixel(left, y + rows) == BEVEL:
            rows += 1
        return left, y, run + 1, rows + 1
    return None


def other(screen, width, height):
    raw = screen.data[screen.offset:screen.offset + 4]
    background = screen.pixel(0, 0)
    found = face(screen, width, height)
    count = 0
    for y in range(height):
        start = screen.offset + y * screen.stride
        if screen.data[start:start + width * 4] == raw * width:
            continue
        for x in range(width):
            if found and found[0] <= x < found[0] + found[2] and found[1] <= y < found[1] + found[3]:
                continue
            if screen.pixel(x, y) != background:
                count += 1
    return count


def main():
    what, path, width, height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    screen = Screen(path)
    if what == "face":
        found = face(screen, width, height)
        if found:
            print("%d %d %d %d" % found)
    elif what == "other":
        print(other(screen, width, height))
    else:
        sys.exit("unknown request " + what)


if __name__ == "__main__":
    main()
