#!/usr/bin/env python3
"""Writes the hand-made seeds of the fast fuzz targets into fuzz/corpus/<target>/.

Each seed is built with the same reading rules as fuzz/fuzz_input.h (bytes, little-endian
units, ranges), so it reaches a named path of the code from the first run: a history
without its terminator, a paint with a line height of 0, a width of 10^12, a lone
surrogate, each of the program's 17 speeds. The fuzzer's own finds are not kept here.
Usage: fuzz/make_seeds.py (from anywhere; rewrites only the files named below)
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


class Seed:
    """Mirrors fuzz::Input: writes the bytes a target reads back as the given values."""

    def __init__(self):
        self.data = bytearray()

    def byte(self, v):
        self.data.append(v & 0xFF)
        return self

    def u16(self, v):
        self.data += struct.pack("<H", v & 0xFFFF)
        return self

    def u32(self, v):
        return self.u16(v & 0xFFFF).u16(v >> 16)

    def i32(self, v):
        return self.u32(v & 0xFFFFFFFF)

    def bit(self, b):
        return self.byte(1 if b else 0)

    def range(self, low, high, v):
        assert low <= v <= high, (low, high, v)
        span = high - low
        x = v - low
        self.byte(x & 0xFF)
        if span > 0xFF:
            self.byte((x >> 8) & 0xFF)
        if span > 0xFFFF:
            self.u16(x >> 16)
        if span > 0xFFFFFFFF:
            self.u32(x >> 32)
        return self

    def pick(self, n, index):
        return self.range(0, n - 1, index)

    def units(self, text):
        for u in text:
            self.u16(u)
        return self


def units_of(s):
    """A Python string as UTF-16 units."""
    b = s.encode("utf-16-le", "surrogatepass")
    return list(struct.unpack("<%dH" % (len(b) // 2), b))


def write(target, name, seed):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(bytes(seed.data))


# ---------------------------------------------------------------------------------------
# history_fuzz: BuildHistory, then steps (fuzz/history_fuzz.cpp).

CAPACITY = 5000
TALLEST = (1 << 29) - 1
WRAP = 0x010D


def history(seed, shape, given, constant=0):
    seed.byte(shape).range(0, CAPACITY, len(given)).units(given).u16(constant)
    return seed


def append_units(seed, text):
    return seed.byte(0).bit(True).range(0, 300, len(text)).units(text)


def append_run(seed, n, first, step):
    return seed.byte(0).bit(False).range(0, 7000, n).u16(first).byte(step)


def paint(seed):
    return seed.byte(2)


def view_line(seed, v):
    if -5 <= v <= 205:
        return seed.byte(4).bit(False).range(-5, 205, v)
    return seed.byte(4).bit(True).i32(v)


def text_height(seed, h):
    if -20 <= h <= 40:
        return seed.byte(5).bit(True).range(-20, 40, h)
    return seed.byte(5).bit(False).range(-TALLEST, TALLEST, h)


def client(seed, width, height):
    return seed.byte(6).i32(width).range(-300, 2048, height)


def bar(seed, height):
    return seed.byte(7).range(0, 2148, height)


def key(seed, index, alt=False):
    return seed.byte(8).bit(True).pick(8, index).bit(alt)


def scroll(seed, code, position):
    return seed.byte(8).bit(False).bit(True).range(0, 9, code).u16(position)


def poke(seed, at, unit):
    return seed.byte(9).range(0, CAPACITY - 1, at).u16(unit)


def history_seeds():
    lines = units_of("Öffne COM1: 8N1\rPort geöffnet.\rfirst\rsecond\r\nthird")
    wrapped = units_of("L1\rAAAAA") + [WRAP] + units_of("BBB\rL3")
    s = {}
    s["start_texts"] = paint(history(Seed(), 0, lines))
    s["wrapped_lines"] = paint(view_line(history(Seed(), 0, wrapped), 198))
    # A buffer whose 5,000 units hold no zero, then a short append: the path that once
    # wrote unit 5,000.
    s["no_terminator_append"] = paint(append_units(history(Seed(), 3, units_of("abc\r")), units_of("xy")))
    s["no_terminator_long_append"] = append_units(history(Seed(), 3, units_of("Q")), [0x41] * 300)
    # A full history (one unit to the end, terminator set by a poke) and a trimming append.
    s["full_then_trim"] = paint(append_units(poke(history(Seed(), 2, [], 0x4E00), 4999, 0), units_of("tail\r")))
    s["text_of_5000"] = paint(append_run(history(Seed(), 0, lines), 5000, 0x400, 1))
    s["text_of_7000"] = append_run(history(Seed(), 1, units_of("ab\r")), 7000, 0x20, 3)
    s["shorter_than_text"] = append_run(history(Seed(), 0, units_of("a")), 4999, 0x400, 1)
    for h in (0, -1, -12):
        s["height_%d" % h] = paint(text_height(history(Seed(), 1, units_of("x\r")), h))
    s["height_huge"] = paint(text_height(history(Seed(), 1, units_of("x\r")), TALLEST))
    s["one_pixel_lines"] = paint(client(text_height(history(Seed(), 1, units_of("a\rb")), 1), 320, 2048))
    s["line_taller_than_window"] = paint(text_height(client(history(Seed(), 0, lines), 100, 50), 60))
    s["bar_over_window"] = paint(bar(history(Seed(), 0, lines), 300))
    s["no_bar"] = paint(bar(history(Seed(), 0, lines), 0))
    s["view_line_far_below"] = paint(view_line(history(Seed(), 1, units_of("a\r")), -2**31))
    s["view_line_far_above"] = paint(view_line(history(Seed(), 0, lines), 2**31 - 1))
    s["keys"] = paint(key(key(key(key(history(Seed(), 0, lines), 2, True), 3), 1), 0))
    s["scroll_bar"] = paint(scroll(scroll(history(Seed(), 0, lines), 5, 0xFFFF), 2, 0))
    s["separator_first"] = paint(view_line(history(Seed(), 0, units_of("\rx")), 0))
    s["empty"] = paint(history(Seed(), 0, []))
    for name, seed in s.items():
        write("history", name, seed)


# ---------------------------------------------------------------------------------------
# swprintf_fuzz: count, format, arguments (fuzz/swprintf_fuzz.cpp).

ALPHABET = "%%%%-0123456789llddiuxXcss%% aZ\r"
LARGE = 1 << 13


def fmt(seed, text):
    units = units_of(text)
    seed.range(0, 600, len(units))
    for u in units:
        c = chr(u) if u < 0xD800 else None
        if c is not None and c in ALPHABET:
            seed.byte(ALPHABET.index(c))
        else:
            seed.byte(0xF0).u16(u)
    return seed


def count(seed, n):
    if n == 0:
        return seed.byte(0)
    if n <= 16:
        return seed.byte(1).range(1, 16, n)
    if n <= 700:
        return seed.byte(2).range(1, 700, n)
    return seed.byte(3).range(1, LARGE, n)


def text_arg(seed, text):
    units = units_of(text)
    return seed.byte(1).range(0, 120, len(units)).units(units)


def null_text(seed):
    return seed.byte(0)


def swprintf_seeds():
    s = {}
    s["plain"] = fmt(count(Seed(), 64), "Kavlon").byte(0)
    s["numbers"] = fmt(count(Seed(), 100), "%d %i %u %x %X %ld").i32(-2**31).i32(7).i32(-1).i32(0xBEEF).i32(0xBEEF).i32(-5).byte(0)
    s["padding"] = fmt(count(Seed(), 100), "[%-8d|%08d|%8x|%-08s]").i32(-42).i32(-42).i32(255)
    text_arg(s["padding"], "ab").byte(0)
    s["text_and_char"] = fmt(count(Seed(), 40), "%s=%c%%").byte(0)
    text_arg(s["text_and_char"], "COM1:").i32(0x41).byte(0)
    s["null_text"] = null_text(fmt(count(Seed(), 40), "<%s>")).byte(0)
    s["cut_text"] = fmt(count(Seed(), 5), "%s")
    text_arg(s["cut_text"], "Verbindung getrennt").byte(0)
    s["count_zero"] = fmt(count(Seed(), 0), "x").byte(0)
    s["count_one"] = fmt(count(Seed(), 1), "%d").i32(5).byte(0)
    s["width_10e12"] = fmt(count(Seed(), 700), "%1000000000000d").i32(1).byte(0)
    s["width_of_many_digits"] = fmt(count(Seed(), LARGE), "%-99999999999999999999999s")
    text_arg(s["width_of_many_digits"], "a").byte(0)
    s["width_fits_huge_count"] = fmt(count(Seed(), 300), "%200u").i32(3).byte(0)
    s["unknown_conversions"] = fmt(count(Seed(), 100), "%q %5-d %l% %").byte(0)
    s["percent_at_end"] = fmt(count(Seed(), 100), "100%").byte(0)
    s["eight_arguments"] = fmt(count(Seed(), 200), "%d%d%d%d%d%d%d%d%d")
    for i in range(8):
        s["eight_arguments"].i32(i)
    s["eight_arguments"].byte(0)
    s["surrogates_and_zero_char"] = fmt(count(Seed(), 30), "\U0001F600%c|").i32(0).byte(0)
    for name, seed in s.items():
        write("swprintf", name, seed)


# ---------------------------------------------------------------------------------------
# path_fuzz: disposition, name (fuzz/path_fuzz.cpp).

EDGES = [ord("a"), 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xD800, 0xDBFF,
         0xDC00, 0xDFFF, 0xE000, 0xFEFF, 0xFFFD, 0xFFFE, 0xFFFF, ord(".")]


def name_units(seed, units, mode=0, disposition=0):
    return seed.pick(3, disposition).byte(mode).range(0, 1500, len(units)).units(units)


def name_bytes(seed, data, disposition=0):
    seed.pick(3, disposition).byte(2).range(0, 1500, len(data))
    for b in data:
        seed.byte(b)
    return seed


def name_edges(seed, picks):
    """picks: an index into EDGES, or a (high, low) pair of 10-bit values."""
    seed.pick(3, 0).byte(3).range(0, 1500, len(picks))
    for p in picks:
        if isinstance(p, tuple):
            seed.byte(0xC0).u16(p[0]).u16(p[1])
        else:
            seed.byte(p)
    return seed


def path_seeds():
    s = {}
    s["ascii"] = name_units(Seed(), units_of("capture.log"))
    s["german"] = name_units(Seed(), units_of("Übertragung-ä.log"), disposition=1)
    s["supplementary"] = name_units(Seed(), units_of("log-\U0001F600-\U0010FFFF"), disposition=2)
    s["lone_high"] = name_units(Seed(), units_of("a") + [0xD800] + units_of("b"))
    s["lone_low"] = name_units(Seed(), [0xDC00])
    s["high_at_end"] = name_units(Seed(), units_of("x") + [0xDBFF])
    s["swapped_pair"] = name_units(Seed(), [0xDC00, 0xD800])
    s["repaired"] = name_units(Seed(), [0xD800, 0x41, 0xDFFF], mode=1)
    s["name_255_bytes"] = name_bytes(Seed(), b"n" * 255, 0)
    s["name_256_bytes"] = name_bytes(Seed(), b"n" * 256, 0)
    s["latin1_long"] = name_bytes(Seed(), bytes([0xE4]) * 128, 0)  # 256 bytes in UTF-8
    s["three_byte_85"] = name_units(Seed(), [0x20AC] * 85)  # 255 bytes
    s["edges"] = name_edges(Seed(), list(range(16)) + [(0, 0), (0x3FF, 0x3FF)])
    s["dot_dot"] = name_units(Seed(), units_of(".."))
    s["slash"] = name_units(Seed(), units_of("../escape"))
    s["over_path_max"] = name_units(Seed(), [0x800] * 1500)
    s["empty"] = name_units(Seed(), [])
    for name, seed in s.items():
        write("path", name, seed)


# ---------------------------------------------------------------------------------------
# dcb_fuzz: up to four calls (fuzz/dcb_fuzz.cpp).

PROGRAM_SPEEDS = [75, 110, 150, 300, 600, 1200, 1800, 2400, 4800,
                  7200, 9600, 14400, 19200, 38400, 56000, 57600, 115200]


def dcb_bytes(baud, byte_size=8, parity=0, stop=0, bits=None, xon=0x11, xoff=0x13):
    b = dict(fBinary=1, fDtrControl=1, fRtsControl=1)
    b.update(bits or {})
    shifts = dict(fBinary=0, fParity=1, fOutxCtsFlow=2, fOutxDsrFlow=3, fDtrControl=4,
                  fDsrSensitivity=6, fTXContinueOnXoff=7, fOutX=8, fInX=9, fErrorChar=10,
                  fNull=11, fRtsControl=12, fAbortOnError=14)
    word = 0
    for k, v in b.items():
        word |= v << shifts[k]
    return struct.pack("<IIIHHHBBBbbbbbH", 28, baud, word, 0, 2048, 512, byte_size, parity, stop,
                       xon, xoff, 0, 0, 0, 0)


def arbitrary(seed, raw):
    seed.byte(0)
    seed.data += raw
    return seed.byte(0)  # no field drawn again


def program(seed, index):
    return seed.byte(1).pick(17, index)


def round_trip(seed):
    return seed.byte(2)


def dcb_seeds():
    s = {}
    for i, speed in enumerate(PROGRAM_SPEEDS):
        s["program_%d" % speed] = round_trip(program(Seed(), i))
    s["8n1_with_xon_xoff"] = round_trip(arbitrary(Seed(), dcb_bytes(9600, bits=dict(fOutX=1, fInX=1))))
    s["cts_handshake"] = arbitrary(Seed(), dcb_bytes(115200, stop=2, bits=dict(fOutxCtsFlow=1, fParity=1)))
    s["speed_zero"] = arbitrary(Seed(), dcb_bytes(0))
    s["seven_even"] = arbitrary(Seed(), dcb_bytes(9600, byte_size=7, parity=2))
    s["five_bits_one_and_half"] = arbitrary(Seed(), dcb_bytes(9600, byte_size=5, stop=1))
    s["one_and_half_with_8"] = arbitrary(Seed(), dcb_bytes(9600, stop=1))
    s["mark_parity"] = arbitrary(Seed(), dcb_bytes(9600, parity=3))
    s["xon_equals_xoff"] = arbitrary(Seed(), dcb_bytes(9600, bits=dict(fInX=1), xon=0x11, xoff=0x11))
    s["dsr_handshake"] = arbitrary(Seed(), dcb_bytes(9600, bits=dict(fOutxDsrFlow=1)))
    s["dtr_handshake"] = arbitrary(Seed(), dcb_bytes(9600, bits=dict(fDtrControl=2)))
    s["odd_speed"] = arbitrary(Seed(), dcb_bytes(12345, bits=dict(fDtrControl=0)))
    s["top_speed"] = arbitrary(Seed(), dcb_bytes(0xFFFFFFFF))
    for name, seed in s.items():
        write("dcb", name, seed)


if __name__ == "__main__":
    history_seeds()
    swprintf_seeds()
    path_seeds()
    dcb_seeds()
