#!/usr/bin/env python3
"""Draws Kavlon's icon (a terminal screen on a serial cable) and writes it as a Windows
.ico file with a 32x32 and a 16x16 picture of 16 colours each: src/ui/resources/kavlon.ico."""
import struct
import sys

# The 16-colour VGA palette (B, G, R, 0 order in the file).
PALETTE = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
           (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
           (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
T, BLACK, DGREEN, GREY, DGREY, GREEN, BLUE, WHITE, DBLUE = None, 0, 2, 7, 8, 10, 12, 15, 4


def draw(n):
    """Returns n rows of n palette indices (None = transparent)."""
    px = [[T] * n for _ in range(n)]
    s = n / 32.0

    def rect(x0, y0, x1, y1, c):
        for y in range(int(y0 * s), int(y1 * s)):
            for x in range(int(x0 * s), int(x1 * s)):
                px[y][x] = c

    rect(2, 3, 30, 23, DGREY)      # case
    rect(3, 4, 29, 22, GREY)
    rect(5, 6, 27, 20, BLACK)      # screen
    rect(7, 8, 9, 10, GREEN)       # prompt ">_" and a line of text
    rect(9, 10, 11, 12, GREEN)
    rect(7, 12, 9, 14, GREEN)
    rect(12, 12, 17, 14, GREEN)
    rect(7, 16, 21, 17, DGREEN)
    rect(13, 23, 19, 25, DGREY)    # stand
    rect(9, 25, 23, 27, DGREY)
    rect(23, 26, 25, 31, BLUE)     # the serial cable
    rect(21, 29, 27, 31, DBLUE)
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


def main(out):
    images = [image(32), image(16)]
    data = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, img in zip((32, 16), images):
        data += struct.pack('<BBBBHHII', n, n, 16, 0, 1, 4, len(img), offset)
        offset += len(img)
    with open(out, 'wb') as f:
        f.write(data + b''.join(images))


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else 'src/ui/resources/kavlon.ico')
