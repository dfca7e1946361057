#!/usr/bin/env python3
"""Draws Kavlon's icon (a terminal screen on a serial cable).

Without arguments it writes every form of the one drawing:
  src/ui/resources/kavlon.ico                     icon 101: a 32x32 and a 16x16 picture of
                                                  16 colours each
  data/icons/hicolor/<n>x<n>/apps/<id>.png        the desktop's icons, n = 16 ... 256
  data/icons/hicolor/scalable/apps/<id>.svg       the same rectangles as a scalable picture
`make_icon.py FILE.ico` writes only the .ico; `make_icon.py --into DIR` writes all of them
under DIR instead of the repository (the install test compares the committed files with
these)."""
import os
import struct
import sys
import zlib

APP_ID = 'org.kavlon.Kavlon'
PNG_SIZES = (16, 32, 48, 64, 128, 256)

# The 16-colour VGA palette (B, G, R, 0 order in the file).
PALETTE = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
           (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
           (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
T, BLACK, DGREEN, GREY, DGREY, GREEN, BLUE, WHITE, DBLUE = None, 0, 2, 7, 8, 10, 12, 15, 4


# The drawing on a 32x32 grid: (x0, y0, x1, y1, colour), later ones on top.
SHAPES = [
    (2, 3, 30, 23, DGREY),     # case
    (3, 4, 29, 22, GREY),
    (5, 6, 27, 20, BLACK),     # screen
    (7, 8, 9, 10, GREEN),      # prompt ">_" and a line of text
    (9, 10, 11, 12, GREEN),
    (7, 12, 9, 14, GREEN),
    (12, 12, 17, 14, GREEN),
    (7, 16, 21, 17, DGREEN),
    (13, 23, 19, 25, DGREY),   # stand
    (9, 25, 23, 27, DGREY),
    (23, 26, 25, 31, BLUE),    # the serial cable
    (21, 29, 27, 31, DBLUE),
]


def draw(n):
    """Returns n rows of n palette indices (None = transparent)."""
    px = [[T] * n for _ in range(n)]
    s = n / 32.0
    for x0, y0, x1, y1, c in SHAPES:
        for y in range(int(y0 * s), int(y1 * s)):
            for x in range(int(x0 * s), int(x1 * s)):
                px[y][x] = c
    return px


def image(n):
    px = draw(n)
    header = struct.pack('<IiiHHIIiiII', 40, n, 2 * n, 1, 4, 0, 0, 0, 0, 16, 0)
    pal = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in PALETTE)
    xor_row = (n * 4 + 31) // 32 * 4
    and_row = (n + 31) // 32 * 4
    xor = bytearray()
    mask = bytearray()
    for y in reversed(range(n)):  # bottom-up rows
        row = bytearray(xor_row)
        bits = bytearray(and_row)
        for x in range(n):
            c = px[y][x]
            if c is None:
                bits[x // 8] |= 0x80 >> (x % 8)
                c = 0
            row[x // 2] |= c << (4 if x % 2 == 0 else 0)
        xor += row
        mask += bits
    return header + pal + bytes(xor) + bytes(mask)


def png(n):
    """The drawing at n x n pixels as an RGBA PNG file."""
    rows = b''
    for line in draw(n):
        rows += b'\0' + b''.join(bytes((0, 0, 0, 0)) if c is None else bytes(PALETTE[c] + (255,))
                                 for c in line)

    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data
                + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))

    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', n, n, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b''))


def svg():
    """The drawing's rectangles as an SVG picture on the same 32x32 grid."""
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32"'
             ' shape-rendering="crispEdges">',
             '  <title>Kavlon</title>']
    for x0, y0, x1, y1, c in SHAPES:
        r, g, b = PALETTE[c]
        lines.append(f'  <rect x="{x0}" y="{y0}" width="{x1 - x0}" height="{y1 - y0}"'
                     f' fill="#{r:02x}{g:02x}{b:02x}"/>')
    lines.append('</svg>')
    return '\n'.join(lines) + '\n'


def write(path, data):
    os.makedirs(os.path.dirname(path) or '.', exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)


def write_all(root, ico):
    write(os.path.join(root, ico), ico_file())
    icons = os.path.join(root, 'data', 'icons', 'hicolor')
    for n in PNG_SIZES:
        write(os.path.join(icons, f'{n}x{n}', 'apps', APP_ID + '.png'), png(n))
    write(os.path.join(icons, 'scalable', 'apps', APP_ID + '.svg'), svg().encode())


def ico_file():
    images = [image(32), image(16)]
    data = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, img in zip((32, 16), images):
        data += struct.pack('<BBBBHHII', n, n, 16, 0, 1, 4, len(img), offset)
        offset += len(img)
    return data + b''.join(images)


def main(args):
    ico = os.path.join('src', 'ui', 'resources', 'kavlon.ico')
    if len(args) == 2 and args[0] == '--into':
        write_all(args[1], ico)
    elif len(args) == 1 and not args[0].startswith('-'):
        write(args[0], ico_file())
    elif not args:
        write_all(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'), ico)
    else:
        sys.exit('usage: make_icon.py [FILE.ico | --into DIR]')


if __name__ == '__main__':
    main(sys.argv[1:])
