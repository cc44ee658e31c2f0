#!/usr/bin/env python3
"""Draws Tolvane's skin pictures and writes them as XPM files.

    tools/make-skin.py                 write every picture into src/skin/
    tools/make-skin.py --out DIR       write them somewhere else
    tools/make-skin.py --check         exit 1 if src/skin/ differs from what
                                       this script draws (stale pictures)
    tools/make-skin.py --preview DIR   also write DIR/skin-preview.png, every
                                       picture read back and enlarged x8

Standard library only, so the skin can be rebuilt on any machine with
Python 3. Output is byte-for-byte deterministic: same script, same files.
"""

import argparse
import math
import os
import struct
import sys
import zlib

# One palette for every picture: a colour keeps its XPM character in all
# files, so a diff of two pictures reads the same way.
PALETTE = {
    'none':   (' ', None),
    'black':  ('k', '#000000'),
    'white':  ('w', '#FFFFFF'),
    'grey1':  ('1', '#E0E0E0'),
    'grey2':  ('2', '#C0C0C0'),
    'grey3':  ('3', '#A0A0A0'),
    'grey4':  ('4', '#808080'),
    'grey5':  ('5', '#606060'),
    'grey6':  ('6', '#404040'),
    'green':  ('G', '#00FF00'),
    'dgreen': ('g', '#007000'),
    'red':    ('R', '#E00000'),
    'dred':   ('r', '#800000'),
    'pink':   ('p', '#FF8C8C'),
    # Compact-disc tints: silver pulled towards the hues of a disc's sheen.
    'cdsilv': ('s', '#C8CCD0'),
    'cdhigh': ('h', '#F4F6F8'),
    'cdrose': ('a', '#E8B8D0'),
    'cdgold': ('b', '#E8DCA0'),
    'cdmint': ('c', '#B0E0B8'),
    'cdsky':  ('d', '#A8D0EC'),
    'cdlila': ('e', '#C4B4E8'),
}


class Picture:
    def __init__(self, name, w, h, fill='black'):
        self.name, self.w, self.h = name, w, h
        self.px = [[fill] * w for _ in range(h)]

    def put(self, x, y, c):
        # Out-of-bounds drawing is a layout mistake, never intended clipping.
        if not (0 <= x < self.w and 0 <= y < self.h):
            raise ValueError(f'{self.name}: pixel ({x},{y}) outside {self.w}x{self.h}')
        self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        """Fills the inclusive rectangle x0..x1, y0..y1."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, c)

    def frame(self, x0, y0, x1, y1, top_left, bottom_right):
        """One-pixel ring; bottom/right own the top-right and bottom-left
        corners, as a light falling from the top left would leave them."""
        for x in range(x0, x1):
            self.put(x, y0, top_left)
        for y in range(y0, y1):
            self.put(x0, y, top_left)
        for x in range(x0, x1 + 1):
            self.put(x, y1, bottom_right)
        for y in range(y0, y1 + 1):
            self.put(x1, y, bottom_right)

    def bevel(self, x0, y0, x1, y1, rings):
        """Nested rings, outermost first; each ring is (top_left, bottom_right)."""
        for i, (tl, br) in enumerate(rings):
            self.frame(x0 + i, y0 + i, x1 - i, y1 - i, tl, br)


# --- glyph masks -----------------------------------------------------------
# A mask is a list of equal-length strings, 'X' for ink and '.' for none.

def mask(*rows):
    assert rows and all(len(r) == len(rows[0]) for r in rows), rows
    assert all(set(r) <= {'X', '.'} for r in rows), rows
    return list(rows)


def box(w, h):
    return ['X' * w] * h


def tri_right(h):
    """Right-pointing triangle, h rows tall (odd), (h + 1) / 2 wide."""
    assert h % 2 == 1
    w = (h + 1) // 2
    return [('X' * (min(r, h - 1 - r) + 1)).ljust(w, '.') for r in range(h)]


def tri_left(h):
    return [row[::-1] for row in tri_right(h)]


def tri_up(w):
    """Upward triangle, w wide at its base (odd), (w + 1) / 2 tall."""
    assert w % 2 == 1
    h = (w + 1) // 2
    return [('X' * (2 * r + 1)).center(w, '.') for r in range(h)]


def hcat(*masks, gap=0):
    """Side by side, vertically centred."""
    h = max(len(m) for m in masks)
    out = [''] * h
    for i, m in enumerate(masks):
        top = (h - len(m)) // 2
        mw = len(m[0])
        for y in range(h):
            row = m[y - top] if 0 <= y - top < len(m) else '.' * mw
            out[y] += ('.' * gap if i else '') + row
    return out


def vcat(*masks, gap=0):
    """Stacked, horizontally centred."""
    w = max(len(m[0]) for m in masks)
    out = []
    for i, m in enumerate(masks):
        if i:
            out += ['.' * w] * gap
        out += [row.center(w, '.') for row in m]
    return out


def mirror(m):
    return [row[::-1] for row in m]


BAR = box(2, 7)

GLYPHS = {
    'prev':  hcat(BAR, tri_left(7), gap=1),
    'next':  mirror(hcat(BAR, tri_left(7), gap=1)),
    'play':  tri_right(7),
    'pause': hcat(BAR, BAR, gap=2),
    'stop':  box(7, 7),
    'eject': vcat(tri_up(7), box(7, 2), gap=1),
    'rew':   hcat(tri_left(7), tri_left(7)),
    'ffwd':  hcat(tri_right(7), tri_right(7)),
    'plus':  mask('...XXX...',
                  '...XXX...',
                  '...XXX...',
                  'XXXXXXXXX',
                  'XXXXXXXXX',
                  'XXXXXXXXX',
                  '...XXX...',
                  '...XXX...',
                  '...XXX...'),
    'minus': box(9, 3),
    # Two arrows chasing each other round a loop, point-symmetric. At 13x9
    # plus its shadow it just fits the key's face.
    'repeat': mask('.......X.....',
                   '.......XX....',
                   '.XXXXXXXXX...',
                   'X......XX...X',
                   'X....X.X....X',
                   'X...XX......X',
                   '...XXXXXXXXX.',
                   '....XX.......',
                   '.....X.......'),
    'min':   box(7, 2),
    'close': mask('XX...XX',
                  '.XX.XX.',
                  '..XXX..',
                  '...X...',
                  '..XXX..',
                  '.XX.XX.',
                  'XX...XX'),
}


def ink(m):
    return {(x, y) for y, row in enumerate(m) for x, ch in enumerate(row) if ch == 'X'}


# --- glyph styles: mask -> {(x, y): colour}, coordinates may go negative ----

def style_flat(m, colour):
    return {p: colour for p in ink(m)}


def style_outlined(m, fill, edge):
    """Ink in fill, ringed by one pixel of edge so it stands off any key.
    The ring follows the four sides only: corners stay open, which keeps
    the gaps between a glyph's parts readable at this size."""
    core = ink(m)
    out = {}
    for (x, y) in core:
        for q in ((x - 1, y), (x + 1, y), (x, y - 1), (x, y + 1)):
            if q not in core:
                out[q] = edge
    out.update({p: fill for p in core})
    return out


def style_shadowed(m, fill, shadow):
    """Ink with a one-pixel drop shadow down and to the right; a thin
    line drawing would drown in a full outline."""
    core = ink(m)
    out = {(x + 1, y + 1): shadow for (x, y) in core if (x + 1, y + 1) not in core}
    out.update({p: fill for p in core})
    return out


def style_bevelled(m, mid, light, dark):
    """Raised-looking ink: lit from the top left."""
    core = ink(m)
    out = {}
    for (x, y) in core:
        if (x, y - 1) not in core or (x - 1, y) not in core:
            out[(x, y)] = light
        elif (x, y + 1) not in core or (x + 1, y) not in core:
            out[(x, y)] = dark
        else:
            out[(x, y)] = mid
    return out


def place(pic, styled, area, shift=0):
    """Centres a styled glyph in area (x0, y0, x1, y1 inclusive), then moves
    it shift pixels right and down. The moved glyph must stay inside the
    area moved likewise: a glyph never paints over the key's bevel."""
    xs = [p[0] for p in styled]
    ys = [p[1] for p in styled]
    gx0, gy0 = min(xs), min(ys)
    gw, gh = max(xs) - gx0 + 1, max(ys) - gy0 + 1
    ax0, ay0, ax1, ay1 = area
    ox = ax0 + (ax1 - ax0 + 1 - gw) // 2 - gx0 + shift
    oy = ay0 + (ay1 - ay0 + 1 - gh) // 2 - gy0 + shift
    for (x, y), c in styled.items():
        px, py = x + ox, y + oy
        if not (ax0 + shift <= px <= ax1 + shift and ay0 + shift <= py <= ay1 + shift):
            raise ValueError(f'{pic.name}: glyph leaves its key at ({px},{py})')
        pic.put(px, py, c)


# --- backgrounds -----------------------------------------------------------

FRAME_RINGS = [('grey1', 'black'), ('grey2', 'grey6'), ('grey3', 'grey5')]


def background(name, h, displays):
    pic = Picture(name, 183, h, 'black')
    pic.bevel(0, 0, pic.w - 1, pic.h - 1, FRAME_RINGS)
    for (x0, y0, x1, y1) in displays:
        # Sunken: shadow on the top and left, light on the bottom and right.
        pic.frame(x0, y0, x1, y1, 'grey6', 'grey3')
        pic.rect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, 'black')
    return pic


TRACK_FRAME = (102, 5, 122, 17)
TIME_FRAME = (62, 24, 122, 36)


# --- keys ------------------------------------------------------------------

KEY_W, KEY_H = 18, 14
# Inside the two bevel rings, where a raised key's glyph sits. Pressed, the
# glyph moves one pixel down and right, onto the inner bottom/right ring,
# which a pressed key paints in the face colour.
KEY_FACE = (2, 2, KEY_W - 3, KEY_H - 3)


def key(name, pressed):
    pic = Picture(name, KEY_W, KEY_H, 'grey3')
    right, bottom = KEY_W - 1, KEY_H - 1
    # Darker lower half, dithered so it shades rather than bands: sparse,
    # then a checkerboard, then mostly dark.
    for y in range(1, bottom):
        for x in range(1, right):
            if y >= 10:
                dark = (x + y) % 2 == 0 or x % 4 == y % 4
            elif y >= 7:
                dark = (x + y) % 2 == 0
            elif y >= 5:
                dark = (x + 2 * y) % 4 == 0
            else:
                dark = False
            if dark:
                pic.put(x, y, 'grey4')
    if pressed:
        pic.frame(0, 0, right, bottom, 'grey5', 'black')
        pic.frame(1, 1, right - 1, bottom - 1, 'grey4', 'grey3')
    else:
        pic.frame(0, 0, right, bottom, 'grey1', 'black')
        pic.frame(1, 1, right - 1, bottom - 1, 'grey2', 'grey5')
    return pic


TRANSPORT = [
    # family glyph, released, pressed (None: no pressed picture), disabled
    ('prev', 'prevarr', 'prevab', 'prevdis'),
    ('next', 'nextarr', 'nextab', 'nextdis'),
    ('play', 'playarr', 'playab', 'playdis'),
    ('pause', 'pausearr', None, 'pausedis'),
    ('stop', 'stoparr', 'stopab', 'stopdis'),
    ('eject', 'ejectarr', 'ejectab', 'ejectdis'),
    ('rew', 'rewarr', 'rewab', 'rewdis'),
    ('ffwd', 'ffwdarr', 'ffwdab', 'ffwddis'),
]


def key_with(name, styled, pressed):
    pic = key(name, pressed)
    place(pic, styled, KEY_FACE, shift=1 if pressed else 0)
    return pic


def transport_keys():
    out = []
    for glyph, arr, ab, dis in TRANSPORT:
        m = GLYPHS[glyph]
        lit = style_outlined(m, 'green', 'dgreen')
        out.append(key_with(arr, lit, False))
        if ab:
            out.append(key_with(ab, lit, True))
        out.append(key_with(dis, style_flat(m, 'black'), False))
    return out


def size_keys():
    out = []
    for glyph, arr, ab in (('plus', 'plusarr', 'plusab'), ('minus', 'menosarr', 'menosab')):
        styled = style_bevelled(GLYPHS[glyph], 'red', 'pink', 'dred')
        out.append(key_with(arr, styled, False))
        out.append(key_with(ab, styled, True))
    return out


def repeat_keys():
    on = style_shadowed(GLYPHS['repeat'], 'green', 'dgreen')
    off = style_flat(GLYPHS['repeat'], 'black')
    return [key_with('reptrue', on, False), key_with('rep1ab', on, True),
            key_with('repfalse', off, False), key_with('rep0ab', off, True)]


# Window keys (minimize, close): smaller and paler than the player's keys.
WKEY_W, WKEY_H = 16, 14
WKEY_FACE = (2, 2, WKEY_W - 3, WKEY_H - 3)


def window_key(name, glyph, pressed):
    pic = Picture(name, WKEY_W, WKEY_H, 'grey2')
    rings = [('white', 'black'), ('grey2', 'grey4')]
    if pressed:
        rings = [('black', 'white'), ('grey4', 'grey2')]
    pic.bevel(0, 0, WKEY_W - 1, WKEY_H - 1, rings)
    styled = style_flat(GLYPHS[glyph], 'black')
    if glyph == 'min':
        # Sits low, where a minimised window goes, not in the middle.
        x0, y0, x1, y1 = WKEY_FACE
        area = (x0, y1 - 2, x1, y1)
    else:
        area = WKEY_FACE
    place(pic, styled, area, shift=1 if pressed else 0)
    return pic


def window_keys():
    return [window_key('restarr', 'min', False), window_key('restab', 'min', True),
            window_key('quitarr', 'close', False), window_key('quitab', 'close', True)]


# --- indicators ------------------------------------------------------------

def indicators():
    specs = [('IndNoCD', box(7, 7), 'red'),
             ('IndStop', box(7, 7), 'green'),
             ('IndPause', hcat(BAR, BAR, gap=2), 'green'),
             ('IndPlay', tri_right(7), 'green')]
    out = []
    for name, m, colour in specs:
        pic = Picture(name, 16, 11, 'black')
        place(pic, style_flat(m, colour), (0, 0, 15, 10))
        out.append(pic)
    return out


# --- window icon -----------------------------------------------------------

def cd_icon():
    pic = Picture('cdicon', 32, 32, 'none')
    c = 15.5
    # Two opposite rainbow fans, as light splits on a disc's grooves.
    fan = ['cdrose', 'cdgold', 'cdmint', 'cdsky', 'cdlila', 'cdsilv',
           'cdsilv', 'cdhigh']
    for y in range(32):
        for x in range(32):
            dx, dy = x - c, y - c
            d2 = dx * dx + dy * dy
            if d2 > 16.0 ** 2:
                continue
            if d2 > 15.0 ** 2:
                colour = 'grey5'
            elif d2 > 6.2 ** 2:
                # Turned so the brightest sector (the fan's last) lies on
                # the top-left to bottom-right diagonal, facing the light
                # that desktop icons are conventionally lit by.
                a = math.atan2(dy, dx) + math.pi * 11 / 16
                sector = int(((a % math.pi) / math.pi) * len(fan)) % len(fan)
                colour = fan[sector]
            elif d2 > 5.2 ** 2:
                colour = 'grey3'
            elif d2 > 2.9 ** 2:
                colour = 'grey1'
            else:
                continue
            pic.put(x, y, colour)
    return pic


# --- display digits --------------------------------------------------------
# The track and time displays show only digits, the typed entry's "-" and
# the time's ":". Drawn here, in the window font's size (bold, 11 pixels:
# digits eight rows tall from the third row of the line), they let the face
# be painted without asking the system's font machinery, which costs more
# than the rest of the start. One cell of DIGIT_CELL pixels per character,
# in DISPLAY_CHARS order; ink starts at the cell's second column, and the
# window advances by the ink plus one pixel on either side.

DISPLAY_CHARS = '0123456789-:'
DIGIT_CELL = 8
DIGIT_TOP = 2
DISPLAY_GLYPHS = [
    mask('.XXXX.', 'XX..XX', 'XX..XX', 'XX..XX', 'XX..XX', 'XX..XX', 'XX..XX', '.XXXX.'),
    mask('..XX..', 'XXXX..', '..XX..', '..XX..', '..XX..', '..XX..', '..XX..', 'XXXXXX'),
    mask('.XXXX.', 'XX..XX', '....XX', '...XX.', '..XX..', '.XX...', 'XX....', 'XXXXXX'),
    mask('.XXXX.', 'XX..XX', '....XX', '..XXX.', '....XX', '....XX', 'XX..XX', '.XXXX.'),
    mask('...XX.', '..XXX.', '.XXXX.', 'XX.XX.', 'XX.XX.', 'XXXXXX', '...XX.', '...XX.'),
    mask('XXXXXX', 'XX....', 'XX....', 'XXXXX.', '....XX', '....XX', 'XX..XX', '.XXXX.'),
    mask('..XXX.', '.XX...', 'XX....', 'XXXXX.', 'XX..XX', 'XX..XX', 'XX..XX', '.XXXX.'),
    mask('XXXXXX', '....XX', '...XX.', '...XX.', '..XX..', '..XX..', '.XX...', '.XX...'),
    mask('.XXXX.', 'XX..XX', 'XX..XX', '.XXXX.', 'XX..XX', 'XX..XX', 'XX..XX', '.XXXX.'),
    mask('.XXXX.', 'XX..XX', 'XX..XX', 'XX..XX', '.XXXXX', '....XX', '...XX.', '.XXX..'),
    mask('...', '...', '...', '...', 'XXX', 'XXX', '...', '...'),
    mask('..', '..', 'XX', 'XX', '..', '..', 'XX', 'XX'),
]


def display_digits():
    assert len(DISPLAY_GLYPHS) == len(DISPLAY_CHARS)
    pic = Picture('display_digits', DIGIT_CELL * len(DISPLAY_CHARS), DIGIT_TOP + 8, 'none')
    for i, m in enumerate(DISPLAY_GLYPHS):
        # A glyph's last ink column must leave room for its right-hand pixel.
        assert len(m[0]) + 2 <= DIGIT_CELL and any(row[-1] == 'X' for row in m), DISPLAY_CHARS[i]
        for x, y in ink(m):
            pic.put(i * DIGIT_CELL + 1 + x, DIGIT_TOP + y, 'green')
    return pic


# --- output ----------------------------------------------------------------

def all_pictures():
    pics = [background('fondochico', 23, [TRACK_FRAME]),
            background('fondogrande', 43, [TRACK_FRAME, TIME_FRAME])]
    pics += indicators()
    pics += transport_keys() + size_keys() + window_keys() + repeat_keys()
    pics.append(cd_icon())
    pics.append(display_digits())
    names = [p.name for p in pics]
    assert len(names) == len(set(names)), names
    return pics


def to_xpm(pic):
    used = sorted({c for row in pic.px for c in row}, key=list(PALETTE).index)
    lines = ['/* XPM */', f'static const char *{pic.name}_xpm[] = {{',
             f'"{pic.w} {pic.h} {len(used)} 1",']
    for name in used:
        ch, value = PALETTE[name]
        lines.append(f'"{ch} c {value or "None"}",')
    rows = [''.join(PALETTE[c][0] for c in row) for row in pic.px]
    lines += [f'"{r}",' for r in rows[:-1]] + [f'"{rows[-1]}"', '};', '']
    return '\n'.join(lines)


def compiled_in(pics):
    """The pictures as arrays in the program, by name: an XPM file is C."""
    ordered = sorted(pics, key=lambda p: p.name)
    lines = ['// Generated by tools/make-skin.py: do not edit.']
    lines += [f'#include "{p.name}.xpm"' for p in ordered]
    lines += ['', 'static const StoredPicture kStoredPictures[] = {']
    lines += [f'    {{"{p.name}", {p.name}_xpm}},' for p in ordered]
    lines += ['};', '']
    return '\n'.join(lines)


def outputs(pics):
    files = {f'{p.name}.xpm': to_xpm(p) for p in pics}
    files['pictures.inc'] = compiled_in(pics)
    return files


# --- preview: read the written XPMs back, so the sheet shows the files ------

def read_xpm(path):
    with open(path, encoding='ascii') as f:
        text = f.read()
    strings = []
    i = 0
    while True:
        i = text.find('"', i)
        if i < 0:
            break
        j = text.index('"', i + 1)
        strings.append(text[i + 1:j])
        i = j + 1
    w, h, n, cpp = map(int, strings[0].split()[:4])
    colours = {}
    for s in strings[1:1 + n]:
        key_, rest = s[:cpp], s[cpp:].split()
        value = rest[rest.index('c') + 1]
        colours[key_] = None if value.lower() == 'none' else (
            int(value[1:3], 16), int(value[3:5], 16), int(value[5:7], 16))
    rows = strings[1 + n:1 + n + h]
    assert len(rows) == h and all(len(r) == w * cpp for r in rows), path
    return w, h, [[colours[r[x * cpp:(x + 1) * cpp]] for x in range(w)] for r in rows]


def write_png(path, w, h, rgb_rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))
    raw = b''.join(b'\0' + bytes(row) for row in rgb_rows)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n')
        f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)))
        f.write(chunk(b'IDAT', zlib.compress(raw, 9)))
        f.write(chunk(b'IEND', b''))


def preview(skin_dir, out_dir, pics, scale=8):
    # One row per family, so a missing or misdrawn state stands out.
    groups = [['fondochico'], ['fondogrande'],
              ['IndNoCD', 'IndStop', 'IndPause', 'IndPlay', 'cdicon']]
    groups += [[n for n in (arr, ab, dis) if n] for _, arr, ab, dis in TRANSPORT]
    groups += [['plusarr', 'plusab', 'menosarr', 'menosab'],
               ['reptrue', 'rep1ab', 'repfalse', 'rep0ab'],
               ['restarr', 'restab', 'quitarr', 'quitab'],
               ['display_digits']]
    assert sorted(n for g in groups for n in g) == sorted(p.name for p in pics)
    pad = 12
    images = {n: read_xpm(os.path.join(skin_dir, n + '.xpm')) for g in groups for n in g}
    sheet_w = pad + max(sum(images[n][0] * scale + pad for n in g) for g in groups)
    sheet_h = pad + sum(max(images[n][1] for n in g) * scale + pad for g in groups)
    sheet = [[(40, 48, 72)] * sheet_w for _ in range(sheet_h)]
    y = pad
    for g in groups:
        x = pad
        for n in g:
            w, h, px = images[n]
            for py in range(h * scale):
                for qx in range(w * scale):
                    c = px[py // scale][qx // scale]
                    if c is None:  # transparency as a checkerboard
                        c = (255, 0, 255) if ((qx // 4 + py // 4) % 2) else (120, 0, 120)
                    sheet[y + py][x + qx] = c
            x += w * scale + pad
        y += max(images[n][1] for n in g) * scale + pad
    os.makedirs(out_dir, exist_ok=True)
    path = os.path.join(out_dir, 'skin-preview.png')
    write_png(path, sheet_w, sheet_h, [[v for c in row for v in c] for row in sheet])
    print(f'wrote {path}; rows: ' + ' | '.join(' '.join(g) for g in groups))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default_out = os.path.normpath(os.path.join(here, '..', 'src', 'skin'))
    ap = argparse.ArgumentParser(description='Draws the skin pictures as XPM files.')
    ap.add_argument('--out', default=default_out, help='directory for the pictures')
    ap.add_argument('--check', action='store_true',
                    help='compare instead of writing; exit 1 if anything differs')
    ap.add_argument('--preview', metavar='DIR', help='also write an enlarged contact sheet')
    args = ap.parse_args()

    pics = all_pictures()
    files = outputs(pics)
    if args.check:
        stale = []
        for name, text in files.items():
            path = os.path.join(args.out, name)
            try:
                with open(path, encoding='ascii') as f:
                    same = f.read() == text
            except FileNotFoundError:
                same = False
            if not same:
                stale.append(name)
        # A picture no longer drawn would otherwise linger in the program.
        if os.path.isdir(args.out):
            stale += sorted(n for n in os.listdir(args.out)
                            if n.endswith('.xpm') and n not in files)
        if stale:
            print('out of date: ' + ' '.join(stale), file=sys.stderr)
            return 1
        return 0
    os.makedirs(args.out, exist_ok=True)
    for name, text in files.items():
        with open(os.path.join(args.out, name), 'w', encoding='ascii', newline='\n') as f:
            f.write(text)
    print(f'wrote {len(files)} files to {args.out}')
    if args.preview:
        preview(args.out, args.preview, pics)
    return 0


if __name__ == '__main__':
    sys.exit(main())
