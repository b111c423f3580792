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
exception) for the hand-written "Life". "and", "a new" and the rose are too small
for a font or a reduced drawing to stay legible, so they are pixel art, given
below as rows of text. The banner's letters are read from the console font in
device/console_font.cpp.

    closing.py [OUT.pbm]
"""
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


# "and", rows 0 to 9 from column 58, in the hand and slant of "a new" below it.
AND = [
    "                   ##",
    "                   ##",
    "                   ##",
    "                   ##",
    "   ####   ####   ####",
    "     ##  ##  ## ## ##",
    "  #####  ##  ## ## ##",
    " ##  ## ##  ## ## ## ",
    "##  ##  ##  ## ## ## ",
    " #####  ##  ##  #### ",
]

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

# The rose, columns 99 to 124 and rows 0 to 48, in one-pixel lines. The bloom,
# seen a little from above: a spiral of inner petals in the middle, an outer
# petal on each side rising to a tip that curls outwards, and two cupped front
# petals under the spiral, one inside the other; below it the hip with a sepal
# hanging to each side. The stem bends once on its way down to the banner and has
# three thorns; the leaves are pointed, with a midrib and a tooth or two on the
# outer edge, one rising to the right, one to the left.
ROSE = [
    "           #####          ",
    "  ##      #     #    ##   ",
    " #  ##   #  ##   # ##  #  ",
    " #   ## #  #  #  ##   #   ",
    "  #   # #  #     #   #    ",
    "  #   # #   #   #   ##    ",
    "  #   #  #   ###   # #    ",
    "   #   #  ##      #  #    ",
    "   #    #   #####   #     ",
    "    #    ##      ###      ",
    "     #     ######  #      ",
    "      ##          #       ",
    "        ##      ##        ",
    "          ######          ",
    "        ### ## ###        ",
    "      ##   #  #   ##      ",
    "     #      ##      #     ",
    "            #             ",
    "            #             ",
    "            ##            ",
    "            ###           ",
    "            #             ",
    "            #      ###    ",
    "            #    ##  #    ",
    "            #   #    ##   ",
    "            #  #   # #    ",
    "            # #   #  #    ",
    "            # #  #  #     ",
    "            ##  #  # #    ",
    "            ## #  #       ",
    "            # ####        ",
    "             #            ",
    "             #            ",
    "             #            ",
    "            ##            ",
    "    ###    ###            ",
    "    #  ##    #            ",
    "   ##    #   #            ",
    "    # #   #  #            ",
    "    #  #   # #            ",
    "     #  #  # #            ",
    "    # #  #  ##            ",
    "       #  # ##            ",
    "        #### #            ",
    "             #            ",
    "             ##           ",
    "             ###          ",
    "             #            ",
    "             #            ",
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


def drawn(art, left, top):
    """The black pixels of a drawing given as rows of text, "#" for black, with
    its top-left corner at (left, top)."""
    return {(left + x, top + y) for y, row in enumerate(art) for x, c in enumerate(row) if c == "#"}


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

    # The hand-writing and the rose, black on the white triangle. "and" and "a new"
    # are only ten and eight rows high, where the script font's letters run
    # together, so they are written out by hand in the same slant; the rose is
    # drawn pixel by pixel.
    for x, y in text_mask("Life", SCRIPT, 40, (79, 21, 100, 36), threshold=100):
        pix[y][x] = 1
    for art, left, top in ((AND, 58, 0), (A_NEW, 70, 12), (ROSE, 99, 0)):
        for x, y in drawn(art, left, top):
            pix[y][x] = 1

    banner(pix, "* mobiledemo *")
    return pix


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "test.pbm")
    pix = compose()
    pbm.write(out, pix, "test: the closing picture. Made by pictures/tools/closing.py.")
    print(f"{out}: {pbm.black_share(pix):.1%} black")
