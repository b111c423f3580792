#!/usr/bin/env python3
"""Draws hexa.pbm, the honeycomb, from its table of black runs.

The table gives screen rows 0 to 32 within columns 0 to 63; columns 64 to 127
repeat columns 0 to 63, and rows 33 to 63 mirror rows 31 down to 1."""
import os
import sys

import pbm

RUNS = {
    0: [(10, 34)], 1: [(8, 12), (31, 35)], 2: [(7, 11), (32, 36)], 3: [(6, 10), (33, 37)],
    4: [(5, 9), (35, 38)], 5: [(4, 8), (36, 39)], 6: [(3, 7), (37, 40)], 7: [(2, 6), (38, 41)],
    8: [(1, 4), (39, 42)], 9: [(0, 3), (40, 43)], 10: [(0, 2), (41, 63)], 11: [(0, 2), (41, 63)],
    12: [(0, 3), (40, 43)], 13: [(1, 4), (39, 42)], 14: [(2, 5), (38, 41)], 15: [(3, 6), (37, 40)],
    16: [(4, 7), (36, 39)], 17: [(5, 8), (35, 38)], 18: [(6, 9), (34, 37)], 19: [(7, 10), (33, 36)],
    20: [(8, 11), (32, 35)], 21: [(9, 34)], 22: [(9, 34)], 23: [(8, 11), (32, 35)],
    24: [(7, 10), (33, 36)], 25: [(6, 9), (34, 38)], 26: [(5, 8), (35, 39)], 27: [(4, 7), (36, 40)],
    28: [(3, 6), (37, 41)], 29: [(1, 5), (38, 42)], 30: [(0, 4), (39, 43)],
    31: [(0, 3), (40, 44), (63, 63)], 32: [(0, 2), (42, 63)],
}


def honeycomb():
    pixels = pbm.blank()
    for y in range(33):
        for first, last in RUNS[y]:
            for x in range(first, last + 1):
                pixels[y][x] = pixels[y][x + 64] = 1
    for y in range(33, 64):
        pixels[y] = list(pixels[64 - y])
    return pixels


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "hexa.pbm")
    p = honeycomb()
    pbm.write(out, p, "hexa: the honeycomb. Made by pictures/tools/hexa.py from its run table.")
    print(f"{out}: {pbm.black_share(p):.1%} black")
