#!/usr/bin/env python3
"""Writes the render-frame scene of the derelict decor on a dungeon floor. Run it again after
changing the scene; the JSON is committed.

The client dresses the floor from the walk grid and the dungeon number alone, so the scene only
has to pick a grid and a floor number on which every kind of decor shows around the camera.
`decor()` below repeats the client's choices so the pick can be checked here; `python3
make_decor_scenes.py --list` prints what lands on screen."""
import sys

from make_scenes import grid, player, welcome, write

COLS, ROWS, CELL = 34, 22, 40
# The dungeon floor shown (band 2: colour variant 0, crate colour 1): every kind of decor
# lands on screen for it.
DUNGEON = 35
# The local player, and so the camera, stands here.
CAM_X, CAM_Y = 18.5 * CELL, 9.5 * CELL  # in the upper corridor


def floor_grid():
    """A room on the left and one on the right, each with pillars, joined by two one-cell
    corridors, and a vertical corridor running off the top and one off the bottom."""
    walk = grid(COLS, ROWS,
                [(3, 7, 11, 15),    # left room
                 (21, 7, 30, 16),   # right room
                 (12, 9, 20, 9),    # corridors between them
                 (12, 13, 20, 13),
                 (16, 1, 16, 8),    # a corridor to the top
                 (16, 14, 16, 20)],  # and one to the bottom
                [(6, 10, 6, 10), (9, 12, 9, 12), (24, 10, 25, 10), (27, 13, 27, 13)])  # pillars
    return walk


def hash32(x, y, z):
    m = 0xFFFFFFFF
    h = ((x * 73856093) & m) ^ ((y * 19349663) & m) ^ ((z * 83492791) & m)
    h ^= h >> 13
    h = (h * 1540483477) & m
    h ^= h >> 15
    return h


def decor(walk, dungeon):
    """(kind, col, row) of every decal and prop the client makes."""
    def ok(c, r):
        return 0 <= c < COLS and 0 <= r < ROWS and walk[c + r * COLS]
    out = []
    for r in range(ROWS):
        for c in range(COLS):
            if not ok(c, r):
                continue
            h = hash32(c, r, dungeon + 1)
            q = h // 7
            up, down, left, right = ok(c, r - 1), ok(c, r + 1), ok(c - 1, r), ok(c + 1, r)
            if (not up and not down and left and right) or (up and down and not left and not right):
                if h % 6 == 0:
                    out.append(("marking", c, r))
                elif h % 43 == 0:
                    out.append(("debris", c, r))
                continue
            n = (not up) + (not down) + (not left) + (not right)
            if n == 0 and h % 47 == 0:
                out.append(("hatch", c, r))
            elif n in (1, 2) and h % 100 < 16:
                d = q % 10
                if d <= 4 or up:
                    out.append(("crate", c, r))
                elif d <= 6:
                    out.append(("large", c, r))
                else:
                    out.append(("fitting", c, r))
    return out


def on_screen(c, r):
    x, y = (c + 0.5) * CELL, (r + 0.5) * CELL
    return abs(x - CAM_X) * 1.8 < 600 and abs(y - CAM_Y) * 1.8 < 330


def floor_decor():
    walk = floor_grid()
    wel = welcome(COLS, ROWS, CELL, walk)
    me = player("me", "Ash", CAM_X, CAM_Y, 0)
    s1 = {"t": 1, "dn": DUNGEON, "ph": 0, "pt": 0, "p": [me], "e": []}
    write("floor-decor", wel, [s1], local={"cast": True})


if __name__ == "__main__":
    if "--list" in sys.argv:
        for kind, c, r in decor(floor_grid(), DUNGEON):
            print(kind, c, r, "on screen" if on_screen(c, r) else "")
    else:
        floor_decor()
