#!/usr/bin/env python3
"""Finds the LCD in a screenshot of a terminal and compares it with display memory.

    screen_lcd.py SHOT.xwd EXPECTED.png [--save SHOT.png]

SHOT.xwd is a screenshot of the X screen (xwd -root); EXPECTED.png is koopwind's
screenshot of the same moment at one pixel a pixel (F12, or --screenshot), in the
same two colours (to within 3 in each channel: sixel gives colours in percent). The LCD is the box of pixels in those two colours; it must be
128N x 64N for a whole number N, each N x N square of one colour, and the squares
equal to display memory. Prints what it found and exits 0 when all of that holds,
1 otherwise (with a picture of the differences)."""
import struct
import sys
import zlib


def read_xwd(path):
    """The screenshot as (width, height, rows of (r, g, b) tuples): 24 or 32 bits a pixel."""
    data = open(path, "rb").read()
    header = struct.unpack(">25I", data[:100])
    header_size, version, _fmt, depth, width, height = header[0], header[1], header[2], header[3], header[4], header[5]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = header[7], header[11], header[12], header[19]
    if version != 7 or bits_per_pixel not in (24, 32) or depth < 24:
        raise SystemExit(f"{path}: not a 24-bit XWD screenshot")
    at = header_size + 12 * ncolors
    step = bits_per_pixel // 8
    rows = []
    for y in range(height):
        line = data[at + y * bytes_per_line: at + y * bytes_per_line + width * step]
        row = []
        for x in range(width):
            p = line[x * step: x * step + step]
            v = int.from_bytes(p[:4] if step == 4 else p, "little" if byte_order == 0 else "big")
            row.append(((v >> 16) & 255, (v >> 8) & 255, v & 255))
        rows.append(row)
    return width, height, rows


def read_png(path):
    """A palette PNG of koopwind's as (width, height, palette, rows of indices)."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit(f"{path}: not a PNG")
    at, idat, palette = 8, b"", []
    while at < len(data):
        n, kind = struct.unpack(">I4s", data[at: at + 8])
        body = data[at + 8: at + 8 + n]
        if kind == b"IHDR":
            width, height, bits, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"PLTE":
            palette = [tuple(body[i: i + 3]) for i in range(0, n, 3)]
        elif kind == b"IDAT":
            idat += body
        at += 12 + n
    if colour != 3:
        raise SystemExit(f"{path}: not a palette PNG")
    raw = zlib.decompress(idat)
    stride = (width * bits + 7) // 8
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        f, line = raw[at], bytearray(raw[at + 1: at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - 1] if i else 0
            b, c = prev[i], prev[i - 1] if i else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = line
        per = 8 // bits
        rows.append([(line[x // per] >> (8 - bits - bits * (x % per))) & ((1 << bits) - 1) for x in range(width)])
    return width, height, palette, rows


def main():
    shot, expected = sys.argv[1], sys.argv[2]
    w, h, pixels = read_xwd(shot)
    if "--save" in sys.argv:
        save_png(sys.argv[sys.argv.index("--save") + 1], w, h, pixels)
    ew, eh, palette, want = read_png(expected)
    if (ew, eh) != (128, 64) or len(palette) < 2:
        raise SystemExit(f"{expected}: not a 128 x 64 screenshot of two colours")
    # Sixel gives colours in percent: each channel within 3 of the LCD's.
    near = lambda a, b: all(abs(x - y) <= 3 for x, y in zip(a, b))
    colours = {c: i for c in {p for row in pixels for p in row} for i in (0, 1) if near(c, palette[i])}
    # The LCD's box: every pixel in its two colours.
    xs = [x for y in range(h) for x in range(w) if pixels[y][x] in colours]
    ys = [y for y in range(h) for x in range(w) if pixels[y][x] in colours]
    if not xs:
        print(f"{shot}: no pixel in the LCD's colours")
        return 1
    left, right, top, bottom = min(xs), max(xs), min(ys), max(ys)
    bw, bh = right - left + 1, bottom - top + 1
    n = bw // 128
    problems = []
    if bw != 128 * n or bh != 64 * n or n < 1:
        problems.append(f"the LCD's box is {bw} x {bh} at ({left}, {top}): no whole scale of 128 x 64")
    else:
        wrong, mixed, picture = 0, 0, []
        for ly in range(64):
            line = ""
            for lx in range(128):
                square = {pixels[top + ly * n + dy][left + lx * n + dx] for dy in range(n) for dx in range(n)}
                if len({colours.get(c, -1) for c in square}) != 1 or next(iter(square)) not in colours:
                    mixed += 1
                    line += "?"
                    continue
                got = colours[next(iter(square))]
                if got != want[ly][lx]:
                    wrong += 1
                    line += "X" if want[ly][lx] else "o"
                else:
                    line += "#" if got else "."
            picture.append(line)
        if wrong or mixed:
            problems.append(f"{wrong} pixels differ from display memory and {mixed} squares are not of one colour "
                            "(X: should be dark, o: should be light, ?: mixed):\n" + "\n".join(picture))
    print(f"{shot}: the LCD at ({left}, {top}), {bw} x {bh}, scale {n} of {w} x {h}")
    for p in problems:
        print(p)
    return 1 if problems else 0


def save_png(path, w, h, pixels):
    """The screenshot as an RGB PNG, to look at."""
    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in pixels)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    sys.exit(main())
