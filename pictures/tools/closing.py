#!/usr/bin/env python3
"""Composes test.pbm, the closing picture.

A one-pixel black diagonal from (44, 0) to (92, 48) with a white line beside it
divides the picture. Right of it, in the white triangle, the hand-written "and a
new Life" and a line drawing of a rose; left of it and below, a black field with
white dots, short diagonal chains and little stars, denser towards the left edge,
and "The End" in large white double-outlined letters. Rows 49 to 63 hold a banner:
a white band with curved ends, set in black, lettered in the console's own font.

Fonts, from Debian packages: DejaVu Sans Bold (fonts-dejavu-core; Bitstream Vera
licence) for "The End", Z003 Medium Italic (fonts-urw-base35; AGPL-3 with the font
exception) for the hand-writing. The banner's letters are read from the console
font in device/console_font.cpp.

    closing.py [OUT.pbm]
"""
import math
import os
import random
import re
import sys

from PIL import Image, ImageDraw, ImageFont

import pbm

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
SCRIPT = "/usr/share/fonts/opentype/urw-base35/Z003-MediumItalic.otf"


# "a new", rows 12 to 19 from column 70, slanted like the script around it.
A_NEW = [
    "                                 ",
    "   ####    #####   ####  ##    ##",
    "     ##   ##  ## ##  ## ##    ## ",
    "  #####   ##  ## ###### ## ## ## ",
    "##  ##   ##  ## ##     ## ## ##  ",
    " #####   ##  ##  ####   ##  ##   ",
    "                                 ",
    "                                 ",
]


def text_mask(text, font_path, size, box, threshold=110):
    """The text's pixels, scaled and placed to fill `box` (left, top, right, bottom)."""
    font = ImageFont.truetype(font_path, size)
    l, t, r, b = font.getbbox(text)
    img = Image.new("L", (r - l + 4, b - t + 4), 0)
    ImageDraw.Draw(img).text((2 - l, 2 - t), text, font=font, fill=255)
    img = img.crop(img.getbbox())
    w, h = box[2] - box[0] + 1, box[3] - box[1] + 1
    img = img.resize((w, h), Image.LANCZOS)
    return {(box[0] + x, box[1] + y) for y in range(h) for x in range(w) if img.getpixel((x, y)) >= threshold}


def grow(points, n=1):
    for _ in range(n):
        points = points | {(x + dx, y + dy) for x, y in points for dx in (-1, 0, 1) for dy in (-1, 0, 1)}
    return points


def shrink(points):
    return {(x, y) for x, y in points
            if all((x + dx, y + dy) in points for dx in (-1, 0, 1) for dy in (-1, 0, 1))}


def double_outline(letters):
    """White double outlines of filled letters: their own edge and a ring two
    pixels outside it, black between and inside."""
    inner = letters - shrink(letters)
    outer = grow(letters, 2) - grow(letters, 1)
    return inner | outer


def console_glyphs():
    src = open(os.path.join(ROOT, "device", "console_font.cpp")).read()
    rows = re.findall(r'\{"([.# ]{47})"\}', src)
    return {chr(32 + i): r.split() for i, r in enumerate(rows)}


def banner(pix, text):
    """A white band with rounded ends on rows 51 to 62, set in black, lettered."""
    for y in range(49, 64):
        for x in range(128):
            pix[y][x] = 1
    top, bottom, left, right = 51, 62, 6, 121
    radius = (bottom - top + 1) / 2
    cy = (top + bottom) / 2
    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            if x < left + radius:
                inside = (x - (left + radius)) ** 2 + (y - cy) ** 2 <= radius ** 2
            elif x > right - radius:
                inside = (x - (right - radius)) ** 2 + (y - cy) ** 2 <= radius ** 2
            else:
                inside = True
            if inside:
                pix[y][x] = 0
    glyphs = console_glyphs()
    x0 = 64 - len(text) * 6 // 2 + 1
    for i, ch in enumerate(text):
        for j, row in enumerate(glyphs[ch]):
            for k, c in enumerate(row):
                if c == "#":
                    pix[53 + j][x0 + 6 * i + k] = 1


def rose():
    """A line drawing of a rose, in columns 99 to 124 and rows 0 to 48: a spiral
    bud in a cup of petals, a stem curving down to the banner, two leaves."""
    s = 4  # drawn four times larger, then reduced
    img = Image.new("L", (128 * s, 64 * s), 0)
    d = ImageDraw.Draw(img)
    w = 5
    cx, cy = 112.5 * s, 7 * s

    def box(x0, y0, x1, y1):
        return (x0 * s, y0 * s, x1 * s, y1 * s)

    # The bud: a spiral turning inwards.
    spiral = [(cx + s * 0.45 * t * math.cos(t * 1.3 + 2), cy + s * 0.38 * t * math.sin(t * 1.3 + 2))
              for t in [i / 12 for i in range(0, 85)]]
    d.line(spiral, fill=255, width=w)
    # The cup of outer petals below the bud, and the two petals curling out at the sides.
    d.arc(box(103, -3, 122, 15), 0, 180, fill=255, width=w)
    d.arc(box(100, -1, 110, 9), 100, 260, fill=255, width=w)
    d.arc(box(115, -1, 125, 9), 280, 80, fill=255, width=w)
    d.arc(box(105, -4, 120, 5), 200, 340, fill=255, width=w)
    # Sepals under the flower.
    d.line([(cx - 4 * s, cy + 10 * s), (cx, cy + 8 * s), (cx + 4 * s, cy + 10 * s)], fill=255, width=w)
    # The stem.
    def stem_x(y):
        return cx + s * 1.6 * math.sin((y - 15) / 7.0)
    d.line([(stem_x(y), y * s) for y in range(15, 50)], fill=255, width=w)
    # Leaves: pointed ovals with a centre vein, on short stalks.
    for ly, side, ang in ((40, -1, 20), (27, 1, 20)):
        leaf = Image.new("L", (11 * s, 5 * s), 0)
        ld = ImageDraw.Draw(leaf)
        ld.ellipse((0, 0, 11 * s - 1, 5 * s - 1), outline=255, width=3)
        ld.line((1 * s, 2.5 * s, 10 * s, 2.5 * s), fill=255, width=2)
        leaf = leaf.rotate(ang * side, expand=True)
        sx = stem_x(ly)
        lx = sx + side * 6.5 * s
        img.paste(255, (int(lx - leaf.width / 2), int(ly * s - leaf.height / 2)), leaf)
    small = img.resize((128, 64), Image.LANCZOS)
    return {(x, y) for y in range(0, 49) for x in range(99, 125) if small.getpixel((x, y)) >= 90}


def compose():
    pix = pbm.blank(1)
    # The white triangle right of the diagonal, the diagonal and its white line.
    for y in range(49):
        for x in range(128):
            if x > 44 + y:
                pix[y][x] = 0
        pix[y][44 + y] = 1
        if 43 + y >= 0:
            pix[y][43 + y] = 0

    # "The End" in white double outlines, and the sprinkle that keeps clear of it.
    the = text_mask("The", BOLD, 40, (8, 9, 36, 20))
    end = text_mask("End", BOLD, 40, (17, 29, 41, 44))
    words = double_outline(the) | double_outline(end)
    keep_clear = grow(the | end, 4)
    rng = random.Random(1997)
    for _ in range(900):
        x, y = rng.randrange(0, 42), rng.randrange(0, 64)
        if y > 48 or x >= 41 + y:
            continue
        # Denser near the left edge.
        if rng.random() > (1.0 - x / 48) ** 1.6:
            continue
        kind = rng.random()
        if kind < 0.72:
            shape = [(0, 0)]
        elif kind < 0.88:
            shape = [(0, 0), (1, 1), (2, 2)] if rng.random() < 0.5 else [(0, 0), (1, -1), (2, -2), (3, -3)]
        else:
            shape = [(0, 0), (1, 0), (-1, 0), (0, 1), (0, -1)]
        cells = {(x + dx, y + dy) for dx, dy in shape}
        if cells & keep_clear or any(not (0 <= cx < 128 and 0 <= cy < 49) or cx >= 41 + cy for cx, cy in cells):
            continue
        if any(pix[cy + dy][cx + dx] == 0 for cx, cy in cells for dx in (-1, 0, 1) for dy in (-1, 0, 1)
               if 0 <= cy + dy < 49 and 0 <= cx + dx < 128 and (cx + dx, cy + dy) not in cells
               and cx + dx < 42 + cy + dy):
            continue
        for cx, cy in cells:
            pix[cy][cx] = 0
    for x, y in words:
        pix[y][x] = 0

    # The hand-writing and the rose, black on the white triangle. "a new" is only
    # eight rows high, where the script font's letters run together, so it is
    # written out by hand in the same slant.
    for word, size, box in (("and", 40, (58, 0, 78, 9)), ("Life", 40, (79, 21, 100, 36))):
        for x, y in text_mask(word, SCRIPT, size, box, threshold=100):
            pix[y][x] = 1
    for y, row in enumerate(A_NEW):
        for x, c in enumerate(row):
            if c == "#":
                pix[12 + y][70 + x] = 1
    for x, y in rose():
        pix[y][x] = 1

    banner(pix, "* mobiledemo *")
    return pix


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "test.pbm")
    pix = compose()
    pbm.write(out, pix, "test: the closing picture. Made by pictures/tools/closing.py.")
    print(f"{out}: {pbm.black_share(pix):.1%} black")
