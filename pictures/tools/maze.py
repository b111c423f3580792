#!/usr/bin/env python3
"""Draws allyste.pbm, the maze, from its list of segments in allyste.maze.

White lines on black. Where lines meet or turn, the meeting pixel stays black and
the lines join through its eight neighbours: a corner is cut across diagonally, a
T-junction gets a half ring of white on the side of its stem, a crossing a full
ring of eight. Prints what the maze has, so that a change can be checked against
the picture's rules: the share of white, the junctions, dead ends and pieces."""
import os
import sys

import pbm

HERE = os.path.dirname(os.path.abspath(__file__))
EDGES = {"L": -1, "R": 128, "T": -1, "B": 64}
DIRS = {"N": (0, -1), "S": (0, 1), "W": (-1, 0), "E": (1, 0)}


def parse(path):
    segments = []
    for n, line in enumerate(open(path), 1):
        line = line.split("#", 1)[0].split()
        if not line:
            continue
        kind, at, a, b = line[0], int(line[1]), line[2], line[3]
        a, b = sorted(EDGES[v] if v in EDGES else int(v) for v in (a, b))
        if kind not in "HV":
            sys.exit(f"{path}:{n}: a segment is H or V, not {kind}")
        segments.append((kind, at, a, b))
    return segments


def white_set(segments):
    white = set()
    for kind, at, a, b in segments:
        for t in range(max(a, 0), min(b, 127 if kind == "H" else 63) + 1):
            white.add((t, at) if kind == "H" else (at, t))
    return white


def arms(white, x, y):
    return {d for d, (dx, dy) in DIRS.items() if (x + dx, y + dy) in white}


def draw(segments):
    white = white_set(segments)
    points = {(x, y) for kind, at, a, b in segments for (x, y) in
              ([(a, at), (b, at)] if kind == "H" else [(at, a), (at, b)])}
    # Every grid point a segment passes through or ends at.
    for kind, at, a, b in segments:
        points |= {(x, at) for x in (4, 20, 28, 44, 60, 76, 100, 116) if kind == "H" and a <= x <= b}
        points |= {(at, y) for y in (2, 10, 18, 26, 34, 42, 50, 58, 62) if kind == "V" and a <= y <= b}
    junctions = {"corner": [], "T": [], "crossing": [], "dead end": []}
    black_points, ring = set(), set()
    for (x, y) in sorted(points):
        if not (0 <= x < 128 and 0 <= y < 64) or (x, y) not in white:
            continue
        a = arms(white, x, y)
        if len(a) == 1:
            junctions["dead end"].append((x, y))
        elif len(a) == 2 and a not in ({"N", "S"}, {"W", "E"}):
            junctions["corner"].append((x, y))
            black_points.add((x, y))
        elif len(a) == 3:
            junctions["T"].append((x, y))
            black_points.add((x, y))
            stem = next(d for d in a if {"N": "S", "S": "N", "W": "E", "E": "W"}[d] not in a)
            sx, sy = DIRS[stem]
            for side in (-1, 1):
                ring.add((x + sx + (side if sx == 0 else 0), y + sy + (side if sy == 0 else 0)))
        elif len(a) == 4:
            junctions["crossing"].append((x, y))
            black_points.add((x, y))
            ring |= {(x + dx, y + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1) if dx or dy}
    white = (white | ring) - black_points
    pixels = pbm.blank(1)
    for (x, y) in white:
        if 0 <= x < 128 and 0 <= y < 64:
            pixels[y][x] = 0
    return pixels, junctions


def pieces(pixels):
    """The white areas, joined through the eight neighbours, largest first."""
    seen, found = set(), []
    for y in range(64):
        for x in range(128):
            if pixels[y][x] or (x, y) in seen:
                continue
            stack, piece = [(x, y)], []
            seen.add((x, y))
            while stack:
                px, py = stack.pop()
                piece.append((px, py))
                for dx in (-1, 0, 1):
                    for dy in (-1, 0, 1):
                        q = (px + dx, py + dy)
                        if 0 <= q[0] < 128 and 0 <= q[1] < 64 and not pixels[q[1]][q[0]] and q not in seen:
                            seen.add(q)
                            stack.append(q)
            found.append(piece)
    return sorted(found, key=len, reverse=True)


if __name__ == "__main__":
    src = os.path.join(HERE, "..", "allyste.maze")
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "allyste.pbm")
    pixels, junctions = draw(parse(src))
    pbm.write(out, pixels, "allyste: the maze. Made by pictures/tools/maze.py from allyste.maze.")
    print(f"{out}: {1 - pbm.black_share(pixels):.1%} white")
    for kind, at in junctions.items():
        print(f"  {len(at)} {kind}: {' '.join(f'({x},{y})' for x, y in at)}")
    print("  white pieces:", [len(p) for p in pieces(pixels)])
