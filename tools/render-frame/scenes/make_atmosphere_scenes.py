#!/usr/bin/env python3
"""Writes the atmosphere scenes of render-frame: a dungeon floor lit by its players, spells and
zone ("floor-lit"), the camp at night lit by its stations, device and vendors ("camp-night"),
and the same camp drawn with the no-light switch on ("camp-night-nolight"). Run it again after
changing a scene; the JSON is committed."""
from make_scenes import b64, enemy, grid, player, welcome, write


def projectile(pid, x, y, vx, vy, elems, owner="me", r=8):
    return {"id": pid, "x": x, "y": y, "vx": vx, "vy": vy, "r": r, "a": 0.2, "el": b64(elems),
            "o": owner, "sh": 0}


def floor_lit():
    """Two rooms joined by a corridor and a passage going down from the left room; the local
    player in the corridor casting east, an ally in the right room, a downed one in the left
    room beside a water zone, enemies and an enemy bolt in the right room."""
    cols, rows, cell = 40, 24, 64
    walk = grid(cols, rows, [(3, 3, 12, 10), (18, 4, 30, 14), (12, 7, 18, 8), (10, 10, 11, 15),
                             (6, 15, 16, 21)],
                [(24, 8, 25, 9)])
    wel = welcome(cols, rows, cell, walk)
    me = player("me", "Ash", 1000, 500, 0, d=3, fx=1, fy=0, a=1)
    ally = player("p2", "Bree", 1240, 640, 2, d=2, fx=-1, fy=0)
    down = player("p3", "Cato", 700, 420, 3, dn=True, rvf=0.3, hp=0)
    s1 = {"t": 20, "dn": 2, "ph": 0, "pt": 30, "p": [me, ally, down],
          "e": [enemy("e1", 1, 1290, 420, a=1), enemy("e2", 2, 1330, 640),
                enemy("e3", 3, 1390, 520, bs=2)],
          "pr": [projectile("f1", 1090, 490, 420, 0, [2]),
                 projectile("l1", 1170, 455, 400, -60, [4]),
                 projectile("i1", 1120, 560, 380, 50, [1, 3], owner="p2")],
          "ep": [{"id": "b1", "x": 1220, "y": 520, "vx": -300, "vy": 0, "r": 6}],
          "zn": [{"id": "z1", "x": 720, "y": 560, "r": 60, "rs": 4, "el": b64([1])}]}
    s2 = dict(s1)
    s2["t"] = 21
    write("floor-lit", wel, [s1, s2], local={"cast": True})


VENDORS = [
    {"id": "smith", "n": "Quartermaster Hale", "t": "ff9a3c", "f": "Steel and straps.",
     "x": 880, "y": 600},
    {"id": "alch", "n": "Mother Vireo", "t": "6fd7ff", "f": "Tinctures for the deep.",
     "x": 1300, "y": 640},
]


def prop(sid, name, x, y, r=20):
    return {"id": sid, "x": x, "y": y, "r": r, "hp": 0, "el": "", "perm": True, "prop": name}


def camp_night(name, local):
    """The camp around its device: the beacon on the device, four stations in a row, two
    vendors, the wardrobe, the expedition gate and a few props; the local player in the
    middle."""
    cols, rows, cell = 36, 20, 64
    walk = grid(cols, rows, [(2, 2, 33, 17)])
    stations = [(760, 500, 1), (880, 500, 2), (1000, 500, 3), (1120, 500, 4)]
    wel = welcome(cols, rows, cell, walk, stations, device=(1050, 380))
    wel["vnd"] = VENDORS
    props = [prop("npc_" + v["id"], "npc_" + v["id"], v["x"], v["y"], 28) for v in VENDORS] + [
        prop("beacon", "beacon", 1050, 380, 16),
        prop("wardrobe", "wardrobe", 780, 700, 20),
        prop("gate_vault", "gate", 1200, 760, 40),
        prop("crate1", "crate", 1330, 470, 14),
        prop("lamp1", "lamp", 720, 600, 14),
        prop("barrel1", "barrel", 1380, 720, 14),
        prop("sign1", "sign", 960, 720, 14),
    ]
    me = player("me", "Ash", 1050, 600, 0, d=1, fx=0, fy=-1)
    s1 = {"t": 1, "dn": 0, "ph": 0, "pt": 0, "p": [me], "e": [], "st": props}
    write(name, wel, [s1], local=local)


if __name__ == "__main__":
    floor_lit()
    camp_night("camp-night", {"cast": True})
    camp_night("camp-night-nolight", {"cast": True, "noLight": True})
