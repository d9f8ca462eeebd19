#!/usr/bin/env python3
"""Writes the example scenes of render-frame: one folder per scene with welcome.json and the
snapshots merged in name order. Run it again after changing a scene; the JSON is committed."""
import base64
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def b64(elems):
    return base64.b64encode(bytes(elems)).decode()


def grid(cols, rows, open_rects, closed_rects=()):
    walk = [False] * (cols * rows)
    for (c0, r0, c1, r1) in open_rects:
        for r in range(r0, r1 + 1):
            for c in range(c0, c1 + 1):
                walk[c + r * cols] = True
    for (c0, r0, c1, r1) in closed_rects:
        for r in range(r0, r1 + 1):
            for c in range(c0, c1 + 1):
                walk[c + r * cols] = False
    return walk


def welcome(cols, rows, cell, walk, stations=(), device=(0, 0)):
    w = {"id": "me", "w": cols * cell, "h": rows * cell, "tick": 30, "cols": cols,
         "rows": rows, "cell": cell, "walk": walk}
    if device != (0, 0):
        w["rx"], w["ry"] = device
    if stations:
        w["sta"] = [{"x": x, "y": y, "e": e} for (x, y, e) in stations]
    return w


def player(pid, name, x, y, col=0, **extra):
    p = {"id": pid, "n": name, "col": col, "x": x, "y": y, "d": 0, "fx": 0, "fy": 1, "a": 0,
         "hp": 100, "mhp": 100, "lv": 3, "xp": 10, "xpn": 100, "freq": b64([1, 2, 3, 4])}
    p.update(extra)
    return p


def enemy(eid, kind, x, y, **extra):
    e = {"id": eid, "k": kind, "x": x, "y": y, "d": 0, "a": 0, "hp": 40, "mhp": 50}
    e.update(extra)
    return e


def write(name, wel, snaps, summary=None, local=None):
    d = os.path.join(HERE, name)
    os.makedirs(d, exist_ok=True)
    for extra, rec in (("summary.json", summary), ("local.json", local)):
        if rec is not None:
            with open(os.path.join(d, extra), "w") as f:
                json.dump(rec, f, separators=(",", ":"))
                f.write("\n")
    with open(os.path.join(d, "welcome.json"), "w") as f:
        json.dump(wel, f, separators=(",", ":"))
        f.write("\n")
    for i, s in enumerate(snaps, 1):
        with open(os.path.join(d, "snap%d.json" % i), "w") as f:
            json.dump(s, f, separators=(",", ":"))
            f.write("\n")


def camp():
    cols, rows, cell = 30, 20, 64
    walk = grid(cols, rows, [(2, 2, 27, 17)],
                # a block in the middle and a lone pillar whose corner touches the floor only
                # diagonally at (9, 5)
                [(13, 8, 15, 10), (7, 6, 9, 7)])
    stations = [(700, 520, 1), (820, 520, 2), (940, 520, 3), (1060, 520, 4)]
    wel = welcome(cols, rows, cell, walk, stations, device=(1050, 380))
    structures = [
        {"id": "fence", "x": 0, "y": 0, "r": 0, "hp": 0, "el": "", "perm": True, "wall": True,
         "w1x": 480, "w1y": 800, "w2x": 760, "w2y": 800, "wth": 16},
        {"id": "crate", "x": 1200, "y": 700, "r": 20, "hp": 0, "el": "", "perm": True,
         "prop": "crate"},
    ]
    s1 = {"t": 1, "dn": 0, "ph": 0, "pt": 0,
          "p": [player("me", "Ash", 760, 640, 0, d=3, fx=1, fy=0),
                player("p2", "Bree", 900, 560, 2, a=1, d=2, fx=-1, fy=0)],
          "e": [], "st": structures}
    write("camp", wel, [s1])


def corridor():
    cols, rows, cell = 40, 14, 64
    walk = grid(cols, rows, [(1, 5, 26, 8), (26, 2, 37, 11)], [(31, 6, 31, 7)])
    wel = welcome(cols, rows, cell, walk)
    me = player("me", "Ash", 1640, 440, 1, d=3, fx=1, fy=0, a=1, hp=64)
    s1 = {"t": 10, "dn": 4, "ph": 0, "pt": 12.5, "p": [me],
          "e": [enemy("boss", 5, 1930, 470, hp=400, mhp=600, a=2),
                enemy("e1", 1, 1700, 400, a=1),
                enemy("e2", 2, 1760, 520, ht=0.05, bs=2),
                enemy("e3", 3, 1880, 300, fz=1.5)],
          "cr": [{"x": 64, "y": 320, "w": 1024, "h": 256}]}
    s2 = dict(s1)
    s2["t"] = 11
    s2["fx"] = [{"x": 1640, "y": 440, "fx": 1, "fy": 0, "r": 70, "f": "me"},
                {"x": 1760, "y": 520, "fx": -1, "fy": 0, "r": 60, "f": "e"}]
    s2["hf"] = [{"x": 1700, "y": 400, "a": 18, "el": b64([2])},
                {"x": 1760, "y": 520, "a": 7}]
    write("corridor", wel, [s1, s2])


def states():
    cols, rows, cell = 24, 12, 64
    walk = grid(cols, rows, [(2, 2, 21, 9)])
    wel = welcome(cols, rows, cell, walk)
    # two rows of four around the local player, who stands at the camera point
    x0, y0, dx, dy = 500, 330, 150, 160
    ps = [
        player("me", "Idle", 720, 410, 0),
        player("walk", "Walking", x0, y0, 1, a=1, d=3, fx=1, fy=0),
        player("hurt", "Hurt", x0 + dx, y0, 2, ht=0.05, hp=70),
        player("down", "Downed", x0 + 3 * dx, y0, 3, dn=True, rvf=0.4, hp=0),
        player("dead", "Dead", x0, y0 + dy, 4, dead=True, rs=4, hp=0),
        player("med", "Meditating", x0 + dx, y0 + dy, 0, med=True, mde=2),
        player("shield", "Shielded", x0 + 2 * dx, y0 + dy, 1, sh=3,
               shl=[{"s": 3, "e": b64([3])}]),
        player("burn", "Burning", x0 + 3 * dx, y0 + dy, 2, bs=2, q=b64([1, 2])),
    ]
    s1 = {"t": 5, "dn": 7, "ph": 1, "pt": 3, "p": ps, "e": []}
    write("states", wel, [s1])


def small_room(**welcome_extra):
    cols, rows, cell = 24, 12, 64
    wel = welcome(cols, rows, cell, grid(cols, rows, [(2, 2, 21, 9)]))
    wel.update(welcome_extra)
    return wel


def hud_floor():
    """A boss floor in the middle of a fight: status effects, perks, a full queue."""
    wel = small_room()
    me = player("me", "Ash", 760, 420, 1, d=3, fx=1, fy=0, hp=64, mhp=120, lv=7, xp=1834,
                xpn=2400, bs=2.5, ss=1.2, st=0.6, sh=3.1, sp=0.8, eq=1, dc=2, dm=3,
                pk=["Quick Hands", "Stone Skin", "Ember Heart", "Tidal Focus", "Static Step"],
                elvl=[0, 3, 2, 1, 4, 0, 0, 0, 0], cst={"1": 1, "14": 0.82})
    s1 = {"t": 40, "dn": 3, "ph": 0, "pt": 84, "p": [me],
          "e": [enemy("e1", 1, 980, 380, a=1), enemy("e2", 2, 1000, 500, bs=2),
                enemy("e3", 3, 560, 300)]}
    write("hud-floor", wel, [s1], local={"q": [1, 4], "cast": True})


def downed():
    """The local player down and partly revived by an ally."""
    wel = small_room()
    me = player("me", "Ash", 760, 420, 2, dn=True, rvf=0.42, hp=0, mhp=120, lv=4)
    ally = player("p2", "Bree", 860, 420, 3, d=2, fx=-1, fy=0)
    s1 = {"t": 50, "dn": 2, "ph": 0, "pt": 40, "p": [me, ally],
          "e": [enemy("e1", 1, 1000, 380, a=1)]}
    write("downed", wel, [s1], local={"cast": True})


def summaries():
    wel = small_room()
    me = player("me", "Ash", 760, 420, 0, lv=6, xp=40, xpn=300)
    s1 = {"t": 60, "dn": 0, "ph": 0, "pt": 0, "p": [me], "e": []}
    write("summary-cleared", wel, [s1],
          summary={"o": "cleared", "fl": 3, "g": 247, "k": 18, "it": 2,
                   "rw": "Stormcaller's Sigil", "sec": 184.6},
          local={"cast": True})
    write("summary-failed", wel, [s1],
          summary={"o": "wiped", "fl": 5, "g": 96, "k": 41, "it": 0, "sec": 725.2},
          local={"cast": True})


def narration():
    """The tutorial's first story beat, about half typed."""
    wel = small_room(tut=True, sta=[{"x": 600, "y": 300, "e": 1}, {"x": 920, "y": 300, "e": 2}])
    me = player("me", "Ash", 760, 420, 0, freq=b64([]))
    s1 = {"t": 1, "dn": 0, "ph": 0, "pt": 0, "p": [me], "e": []}
    write("narration", wel, [s1], local={"after": 0.75})


def feedback():
    """Hits with numbers and sparks, the pickups and drops on the floor, and the local player at
    low health."""
    wel = small_room()
    me = player("me", "Ash", 760, 420, 0, hp=14, mhp=100)
    s1 = {"t": 70, "dn": 1, "ph": 0, "pt": 5, "p": [me],
          "e": [enemy("e1", 1, 940, 360), enemy("e2", 2, 960, 500)],
          "dp": [{"id": "dp%d" % v, "x": 560 + 70 * v, "y": 300, "v": v} for v in range(3)],
          "id": [{"id": "it%d" % r, "x": 420 + 60 * r, "y": 480, "sl": r, "r": r}
                 for r in range(4)]}
    s2 = dict(s1)
    s2["t"] = 71
    s2["hf"] = [{"x": 940, "y": 360, "a": 12, "el": b64([2])},
                {"x": 960, "y": 500, "a": 44, "el": b64([2, 4])},
                {"x": 760, "y": 420, "a": 9, "p": True}]
    write("feedback", wel, [s1, s2], local={"cast": True, "after": 0.15})


def zones():
    """Pools of every element, an icy slick, a spike field, a ward; a deployed earth wall with two
    minions and a placed structure."""
    cols, rows, cell = 30, 16, 64
    wel = welcome(cols, rows, cell, grid(cols, rows, [(1, 1, 28, 14)]))
    me = player("me", "Ash", 900, 470, 0)
    zs = [{"id": "z%d" % e, "x": 590 + 88 * (e - 1), "y": 400, "r": 34, "rs": 4, "el": b64([e])}
          for e in range(1, 9)]
    zs += [{"id": "slick", "x": 660, "y": 540, "r": 56, "rs": 5, "el": b64([6]), "slp": True},
           {"id": "spikes", "x": 800, "y": 575, "r": 48, "rs": 3, "el": b64([3]), "spk": True},
           {"id": "ward", "x": 1170, "y": 540, "r": 50, "rs": 5, "el": b64([1, 8]), "refl": True}]
    st = [{"id": "wall", "x": 1050, "y": 600, "r": 0, "hp": 80, "el": b64([3]), "wall": True,
           "w1x": 950, "w1y": 610, "w2x": 1120, "w2y": 585, "wth": 14},
          {"id": "turret", "x": 640, "y": 640, "r": 22, "hp": 60, "el": b64([2, 4])}]
    mi = [{"id": "m1", "x": 980, "y": 650, "fx": 1, "fy": 0, "hp": 30, "mhp": 50, "r": 14,
           "el": b64([3])},
          {"id": "m2", "x": 1120, "y": 650, "fx": -1, "fy": 0.2, "hp": 50, "mhp": 50, "r": 14,
           "el": b64([1, 2])}]
    s1 = {"t": 80, "dn": 2, "ph": 0, "pt": 20, "p": [me], "e": [], "zn": zs, "st": st, "mi": mi}
    write("zones", wel, [s1], local={"cast": True, "after": 0.5})


def spells():
    """Every projectile shape in flight, enemy shots, orbiting charges, a nova, a beam and
    release rings."""
    cols, rows, cell = 30, 16, 64
    wel = welcome(cols, rows, cell, grid(cols, rows, [(1, 1, 28, 14)]))
    me = player("me", "Ash", 900, 470, 0)
    snaps = []
    for k in range(4):
        dt = 0.05 * k
        pr = [{"id": "pr%d" % sh, "x": 620 + 260 * dt + 0 * sh, "y": 330 + 45 * sh, "vx": 260,
               "vy": 0, "r": 7, "a": dt, "el": b64([1 + sh % 4, 1 + (sh + 1) % 4]), "o": "me",
               "sh": sh} for sh in range(6)]
        ep = [{"id": "ep%d" % i, "x": 1160 - 150 * dt, "y": 360 + 60 * i, "vx": -150, "vy": 0,
               "r": 7} for i in range(3)]
        ob = [{"id": "ob%d" % i, "x": 900 + 40 * (i - 1), "y": 440 + 10 * i, "r": 8,
               "el": b64([i + 1]), "o": "me"} for i in range(3)]
        s = {"t": 90 + k, "dn": 2, "ph": 0, "pt": 20, "p": [me], "e": [], "pr": pr, "ep": ep,
             "ob": ob, "nv": [{"id": "n1", "x": 1120, "y": 600, "cr": 40 + 10 * k, "mr": 90,
                               "el": b64([2, 4])}]}
        if k == 3:
            s["bf"] = [{"x": 700, "y": 620, "fx": 1, "fy": 0, "l": 260, "w": 16, "el": b64([4])}]
            s["cf"] = [{"x": 900, "y": 470, "r": 64, "f": 1, "el": b64([1, 2])},
                       {"x": 760, "y": 560, "r": 48, "f": 0, "el": b64([3])}]
        snaps.append(s)
    write("spells", wel, snaps, local={"cast": True, "after": 0.1})


if __name__ == "__main__":
    camp()
    corridor()
    states()
    hud_floor()
    downed()
    summaries()
    narration()
    feedback()
    zones()
    spells()
