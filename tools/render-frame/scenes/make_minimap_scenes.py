#!/usr/bin/env python3
"""Writes the render-frame scenes of the minimap: a dungeon floor with six rooms joined by
corridors, two of them cleared, and something of every kind the minimap marks; once with the boss
alive and once with it defeated. Run it again after changing the scenes; the JSON is committed."""
from make_scenes import enemy, grid, player, welcome, write

COLS, ROWS, CELL = 40, 22, 64

ROOMS = [(1, 1, 10, 8), (14, 2, 25, 9), (29, 1, 38, 10),
         (2, 13, 12, 20), (16, 12, 27, 20), (30, 14, 38, 20)]
CORRIDORS = [(11, 4, 13, 5), (26, 5, 28, 6), (6, 9, 7, 12), (20, 10, 21, 11),
             (13, 16, 15, 17), (28, 17, 29, 18), (34, 11, 35, 13)]


def centre(c, r):
    """The world centre of cell (c, r)."""
    return (c + 0.5) * CELL, (r + 0.5) * CELL


def structure(sid, prop, c, r, radius):
    x, y = centre(c, r)
    return {"id": sid, "x": x, "y": y, "r": radius, "hp": 0, "el": "", "perm": True,
            "prop": prop}


def room_rect(c0, r0, c1, r1):
    return {"x": c0 * CELL, "y": r0 * CELL, "w": (c1 - c0 + 1) * CELL, "h": (r1 - r0 + 1) * CELL}


def floor(name, boss_alive):
    walk = grid(COLS, ROWS, ROOMS + CORRIDORS)
    stations = [centre(c, r) + (e,) for (c, r, e) in [(3, 3, 1), (8, 6, 2)]]
    wel = welcome(COLS, ROWS, CELL, walk, stations)
    vx, vy = centre(4, 15)
    wel["vnd"] = [{"id": "smith", "n": "Orla the Smith", "t": "d08a3c", "f": "Hot iron.",
                   "x": vx, "y": vy}]
    me_x, me_y = centre(19, 5)
    me = player("me", "Ash", me_x, me_y, 1, pd=[1])
    others = [player("p2", "Bree", *centre(24, 7), 2), player("p3", "Cole", *centre(8, 17), 3)]
    foes = [enemy("e1", 1, *centre(33, 4)), enemy("e2", 2, *centre(36, 8)),
            enemy("e3", 3, *centre(20, 15)),
            # fallen, not yet gone from the snapshot: no dot
            enemy("e4", 1, *centre(24, 18), hp=0)]
    bx, by = centre(34, 17)
    if boss_alive:
        foes.append(enemy("boss", 5, bx, by, hp=400, mhp=600))
    st = [structure("gate_main", "gate", 6, 19, 32),
          structure("portal_1", "portal", 31, 2, 28),
          structure("portal_2", "portal", 37, 2, 28),
          structure("crate_1", "crate", 16, 3, 14)]
    s1 = {"t": 20, "dn": 3, "ph": 0, "pt": 40, "p": [me] + others, "e": foes, "st": st,
          "cr": [room_rect(*ROOMS[0]), room_rect(*ROOMS[3])],
          "bof": True, "bmx": bx, "bmy": by, "bal": boss_alive}
    write(name, wel, [s1], local={"cast": True})


if __name__ == "__main__":
    floor("minimap", True)
    floor("minimap-boss-defeated", False)
