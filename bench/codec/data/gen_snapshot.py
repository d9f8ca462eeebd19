#!/usr/bin/env python3
"""Writes snapshot.json, the representative world snapshot the codec benchmark decodes.

A busy moment on a dungeon floor: 4 players with their full records (shields, inventories,
levels, cooldowns, upgrades), 60 enemies, 80 projectiles, 20 zones and 20 structures, a few
novas, minions, orbiters and enemy projectiles, and the events of one snapshot interval.
Written the way the server writes it: compact, members in field order, zero "omit" members
left out, byte lists as base64, floats in their shortest exact form. Fixed seed, so running
it again gives the same file.

Usage: gen_snapshot.py [output path]   (default: snapshot.json next to this script)
"""
import base64
import json
import os
import random
import sys

rng = random.Random(20240611)


def pos():
    return rng.uniform(40, 3500)  # simulated positions carry full precision


def real(lo, hi):
    return rng.uniform(lo, hi)


def elems(n):
    return base64.b64encode(bytes(rng.randint(1, 4) for _ in range(n))).decode()


def unit():
    x, y = rng.uniform(-1, 1), rng.uniform(-1, 1)
    n = (x * x + y * y) ** 0.5 or 1
    return x / n, y / n


def item(i):
    it = {"id": f"it{rng.randrange(10**6)}", "n": rng.choice(["Rusty Blade", "Ember Ring", "Warden Helm", "Tide Charm"]),
          "sl": rng.randint(0, 4), "r": rng.randint(0, 3)}
    if i % 2 == 0:
        it["st"] = [{"s": rng.choice(["dmg", "hp", "spd", "cdr"]), "a": round(real(0.5, 12), 2)} for _ in range(2)]
        it["an"] = "of Embers"
        it["ad"] = "Fire spells burn longer"
    return it


def player(i):
    fx, fy = unit()
    return {
        "id": f"p{i + 1}", "n": f"Player{i + 1}", "col": i % 5, "x": pos(), "y": pos(), "d": rng.randint(0, 3),
        "fx": fx, "fy": fy, "spd": 150, "pd": [1, 2], "a": 1, "hp": rng.randint(40, 120), "mhp": 120,
        "lv": 7, "xp": 1834, "xpn": 2400, "ht": 0.12, "pk": ["Quick Hands", "Stone Skin"],
        "bs": 1.5, "ws": 2.25, "sh": 3.1, "sp": 0.8, "rg": 4.4,
        "shl": [{"s": 2.5, "e": elems(2)}, {"s": 0.75, "e": elems(1)}],
        "q": elems(2), "elvl": [0, 3, 2, 1, 4, 0, 0, 0, 0], "cd": [0, 0.5, 1.25, 0, 2.75, 0, 0, 0, 0],
        "eq": 1, "dc": 2, "dm": 3, "dt": 0.4, "dv": 2,
        "cst": {"1": 1, "12": 0.82, "13": 0.64, "14": 0.5, "2": 1, "23": 0.71, "34": 0.45},
        "freq": elems(4), "g": 1250, "upl": {"hp_boost": 2, "dmg_boost": 1, "swift": 3},
        "inv": [item(k) for k in range(5)], "eqp": [item(k) for k in range(3)],
    }


def enemy(i):
    e = {"id": f"e{i + 1}", "k": 5 if i == 0 else rng.randint(0, 4), "x": pos(), "y": pos(), "d": rng.randint(0, 3),
         "a": rng.randint(0, 3), "hp": rng.randint(1, 60), "mhp": 60}
    if i % 3 == 0:
        e["ht"] = real(0, 0.2)
    if i % 4 == 0:
        e["bs"] = real(0, 3)
    if i % 5 == 0:
        e["ws"] = 1.5
    if i % 7 == 0:
        e["fz"] = 0.9
    return e


def projectile(i):
    vx, vy = unit()
    p = {"id": f"pr{i + 1}", "x": pos(), "y": pos(), "vx": vx * 420, "vy": vy * 420, "r": 6,
         "a": real(0, 1.2), "el": elems(rng.randint(1, 2)), "o": f"p{rng.randint(1, 4)}"}
    if i % 3 == 0:
        p["sh"] = 1
    return p


def zone(i):
    z = {"id": f"z{i + 1}", "x": pos(), "y": pos(), "r": 48, "rs": real(0.5, 6), "el": elems(rng.randint(1, 2))}
    if i % 4 == 1:
        z["spk"] = True
    if i % 5 == 2:
        z["slp"] = True
    return z


def structure(i):
    s = {"id": f"s{i + 1}", "x": pos(), "y": pos(), "r": 20, "hp": real(10, 80), "el": elems(1)}
    if i < 12:
        s.update({"perm": True, "prop": rng.choice(["crate", "barrel", "pillar", "brazier"])})
    elif i < 16:
        x, y = pos(), pos()
        s.update({"wall": True, "w1x": x, "w1y": y, "w2x": x + 96, "w2y": y + 24, "wth": 14})
    return s


def snapshot():
    fx = [{"x": pos(), "y": pos(), "fx": unit()[0], "fy": unit()[1], "r": 42, "f": rng.choice(["e", "p1"])} for _ in range(6)]
    return {
        "t": 918273, "dn": 3, "ph": 0, "pt": 84.35,
        "p": [player(i) for i in range(4)],
        "e": [enemy(i) for i in range(60)],
        "pr": [projectile(i) for i in range(80)],
        "nv": [{"id": f"n{i}", "x": pos(), "y": pos(), "cr": real(10, 120), "mr": 120, "el": elems(2)} for i in range(3)],
        "zn": [zone(i) for i in range(20)],
        "st": [structure(i) for i in range(20)],
        "mi": [{"id": f"m{i}", "x": pos(), "y": pos(), "fx": 1, "fy": 0, "hp": real(5, 50), "mhp": 50, "r": 14, "el": elems(1)} for i in range(4)],
        "ob": [{"id": f"o{i}", "x": pos(), "y": pos(), "r": 8, "el": elems(1), "o": "p2"} for i in range(3)],
        "ep": [{"id": f"ep{i}", "x": pos(), "y": pos(), "vx": -180.5, "vy": 92.25, "r": 7} for i in range(12)],
        "fx": fx,
        "cf": [{"x": pos(), "y": pos(), "r": 64, "f": rng.choice([0, 1, 2, 3, 99]), "el": elems(2)} for _ in range(3)],
        "bf": [{"x": pos(), "y": pos(), "fx": 0.6, "fy": 0.8, "l": 320, "w": 18, "el": elems(2)} for _ in range(2)],
        "hf": [dict({"x": pos(), "y": pos(), "a": rng.randint(3, 40), "el": elems(1), "o": "p1", "v": f"e{rng.randint(1, 60)}"},
                    **({"p": True} if k % 4 == 0 else {})) for k in range(14)],
        "dp": [{"id": "dp1", "x": pos(), "y": pos(), "v": 2}],
        "gt": [{"id": "gate_a", "r": 2, "n": 4}],
        "id": [{"id": f"drop{i}", "x": pos(), "y": pos(), "sl": i % 5, "r": 1} for i in range(4)],
        "cr": [{"x": 128 * i, "y": 256, "w": 640, "h": 512} for i in range(5)],
        "bd": [{"x": pos(), "y": pos()}],
        "bof": True, "bmx": pos(), "bmy": pos(), "bal": True,
    }


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "snapshot.json")
    text = json.dumps(snapshot(), separators=(",", ":"), ensure_ascii=False)
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)
    print(f"{out}: {len(text.encode())} bytes")


if __name__ == "__main__":
    main()
