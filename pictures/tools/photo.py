#!/usr/bin/env python3
"""Makes tits.pbm, the photograph, from a grey-scale photograph.

The source is Chelsea the cat from scikit-image's sample images (Debian package
python3-skimage; see pictures/README.md for its licence). The tool frames the
cat's face to the LCD's 2:1 shape, tones it as the show wants (a large light area
in the middle, about a quarter black, darkening towards the top and bottom edges;
the right-hand eighth mostly black), turns it into black and white by
Floyd-Steinberg error diffusion along serpentine rows (no repeating cell), and
blackens the leftmost eight columns.

    photo.py [SOURCE.png [OUT.pbm]]
"""
import os
import sys

from PIL import Image, ImageFilter

import pbm

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = "/usr/lib/python3/dist-packages/skimage/data/chelsea.png"
CROP = (0, 40, 451, 265)  # left, top, right, bottom: 451 x 225, the LCD's 2:1


def lightness(src):
    """Lightness 0 (black) to 1 (white) of the framed photograph at 128 x 64."""
    img = Image.open(src).convert("L").crop(CROP).resize((128, 64), Image.LANCZOS)
    # At 128 x 64 the fur's fine texture is lost; sharpening keeps the eyes, the
    # nose and the edges of the face readable through the dithering.
    img = img.filter(ImageFilter.UnsharpMask(radius=2, percent=160, threshold=0))
    v = [p / 255 for p in img.getdata()]
    lo, hi = sorted(v)[len(v) // 50], sorted(v)[-len(v) // 50]
    return [[min(1.0, max(0.0, (v[y * 128 + x] - lo) / (hi - lo))) for x in range(128)] for y in range(64)]


def tone(light):
    """The show's toning: lifted middle, darker top and bottom, dark right edge."""
    out = []
    for y, row in enumerate(light):
        edge = abs(y - 31.5) / 31.5                      # 0 in the middle row, 1 at the edges
        vertical = 1.0 - 0.55 * max(0.0, edge - 0.35) / 0.65
        new_row = []
        for x, v in enumerate(row):
            v = v ** 0.5                                   # lift the mid tones
            v *= vertical
            if x >= 108:                                   # the right-hand eighth fades to black
                v *= max(0.0, 1.0 - (x - 108) / 10) * 0.6
            new_row.append(v)
        out.append(new_row)
    return out


def diffuse(light):
    """Floyd-Steinberg error diffusion, serpentine; returns 1 for black."""
    v = [row[:] for row in light]
    bits = pbm.blank()
    for y in range(64):
        xs = range(128) if y % 2 == 0 else range(127, -1, -1)
        step = 1 if y % 2 == 0 else -1
        for x in xs:
            white = v[y][x] >= 0.5
            bits[y][x] = 0 if white else 1
            err = v[y][x] - (1.0 if white else 0.0)
            for dx, dy, w in ((step, 0, 7), (-step, 1, 3), (0, 1, 5), (step, 1, 1)):
                nx, ny = x + dx, y + dy
                if 0 <= nx < 128 and ny < 64:
                    v[ny][nx] += err * w / 16
    return bits


if __name__ == "__main__":
    src = sys.argv[1] if len(sys.argv) > 1 else SOURCE
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "..", "tits.pbm")
    bits = diffuse(tone(lightness(src)))
    for row in bits:
        row[:8] = [1] * 8
    pbm.write(out, bits, "tits: the photograph, Chelsea the cat (scikit-image sample data, CC0).\n"
                         "Made by pictures/tools/photo.py.")
    middle = sum(sum(r[16:112]) for r in bits[16:48]) / (96 * 32)
    print(f"{out}: {pbm.black_share(bits):.1%} black, middle {middle:.1%}, "
          f"right eighth {sum(sum(r[112:]) for r in bits) / (16 * 64):.1%}")
