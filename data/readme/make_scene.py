#!/usr/bin/env python3
"""Writes the scene of the README's picture into scene/ beside this file: a party on the second
floor of the Vault in the middle of a fight. `make readme-picture` draws it with render-frame into
how-to-play.png. Run this again after changing the scene; the JSON and the picture are committed."""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # nothing left beside the scene tool
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "render-frame", "scenes"))
from make_scenes import b64, enemy, grid  # noqa: E402  (the scene tool's builders)
from make_scenes import player as scene_player  # noqa: E402


def player(pid, name, x, y, col, **extra):
    """A player as the README shows them: facing right, level 4."""
    p = {"fx": 1, "fy": 0, "lv": 4, "xp": 120, "xpn": 400}
    p.update(extra)
    return scene_player(pid, name, x, y, col, **p)


def shot(pid, x, y, vx, vy, elems, owner, shape=0):
    return {"id": pid, "x": x, "y": y, "vx": vx, "vy": vy, "r": 8, "a": 0.2, "el": b64(elems),
            "o": owner, "sh": shape}


def scene():
    """The local player, Water and Fire loaded, throws a Steam shot at the foes of the room;
    an ally casts Lightning beside her; an archer's bolt comes back; a wet patch lies among the
    foes, one of them burning."""
    cols, rows, cell = 40, 24, 64
    # The fight's room, a corridor up to the room before it, and a passage going on east.
    walk = grid(cols, rows, [(9, 8, 21, 14), (14, 3, 15, 7), (10, 1, 19, 3), (22, 10, 28, 11)])
    wel = {"id": "me", "w": cols * cell, "h": rows * cell, "tick": 30, "cols": cols, "rows": rows,
           "cell": cell, "walk": walk}
    me = player("me", "Ash", 1060, 620, 0, d=3, a=1, lv=5, xp=260, xpn=500)
    ally = player("p2", "Bree", 950, 560, 2, d=3, fy=-0.1, hp=72)
    foes = [enemy("e1", 0, 1240, 590, a=1, hp=22),
            enemy("e2", 2, 1330, 650, hp=70, mhp=90, bs=2.4),
            enemy("e3", 1, 1290, 705, a=2, hp=30),
            enemy("e4", 0, 1175, 565, hp=40)]
    s1 = {"t": 200, "dn": 2, "ph": 0, "pt": 48, "p": [me, ally], "e": foes,
          "pr": [shot("s1", 1120, 612, 440, -40, [1, 2], "me"),
                 shot("s2", 1112, 548, 420, 20, [4], "p2")],
          "ep": [{"id": "b1", "x": 1190, "y": 675, "vx": -300, "vy": -90, "r": 6}],
          "zn": [{"id": "z1", "x": 1185, "y": 705, "r": 38, "rs": 5, "el": b64([1])}]}
    s2 = dict(s1)
    s2["t"] = 201
    s2["hf"] = [{"x": 1240, "y": 590, "a": 18, "el": b64([1, 2])},
                {"x": 1330, "y": 650, "a": 6, "el": b64([2])}]
    return wel, [s1, s2], {"q": [1, 2], "cast": True, "after": 0.12}


def write(wel, snaps, local):
    d = os.path.join(HERE, "scene")
    os.makedirs(d, exist_ok=True)
    for name, rec in [("welcome.json", wel), ("local.json", local)] + [
            ("snap%d.json" % i, s) for i, s in enumerate(snaps, 1)]:
        with open(os.path.join(d, name), "w") as f:
            json.dump(rec, f, separators=(",", ":"))
            f.write("\n")


if __name__ == "__main__":
    write(*scene())
