#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_game into tests/fuzz/corpus/game/ (or the folder given):
the render-frame scenes, the benchmark's busy snapshot, the snapshot seeds, and hostile
shapes a server could send. An input is the welcome's data and the snapshots, separated by
lines holding only "---".

    tests/fuzz/make_game_seeds.py [OUT_DIR] [--only NAME ...]
"""
import glob
import json
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SEP = "\n---\n"
BIG = 1.7976931348623157e308


def dumps(v):
    return json.dumps(v, separators=(",", ":"), allow_nan=False)


def read(path):
    with open(os.path.join(ROOT, path)) as f:
        return f.read().strip()


def joined(welcome, *snaps):
    return SEP.join([welcome if isinstance(welcome, str) else dumps(welcome)] +
                    [s if isinstance(s, str) else dumps(s) for s in snaps])


def small_welcome(**kw):
    w = {"id": "me", "w": 1280, "h": 960, "tick": 30, "cols": 20, "rows": 15, "cell": 64,
         "walk": [True] * 300}
    w.update(kw)
    return w


def player(pid="me", x=640.0, y=480.0, **kw):
    p = {"id": pid, "n": "P" + pid, "x": x, "y": y, "d": 0, "fx": 1, "fy": 0, "a": 1,
         "hp": 80, "mhp": 100, "lv": 3, "xp": 10, "xpn": 50}
    p.update(kw)
    return p


def enemy(eid, x=700.0, y=480.0, **kw):
    e = {"id": eid, "k": 1, "x": x, "y": y, "d": 0, "a": 1, "hp": 5, "mhp": 10}
    e.update(kw)
    return e


def snap(t, **lists):
    s = {"t": t, "dn": 1, "ph": 0, "pt": 1.5, "p": [player()], "e": []}
    s.update(lists)
    return s


def everything_at(x, y, r, v):
    """A snapshot listing one of every entity and event at (x, y) with radius r, speed v."""
    el = "AQI="
    return snap(
        2,
        p=[player(x=x, y=y, fx=v, fy=-v, spd=v, rs=v, ht=v, bs=v, dt=v, rvf=v, dn=True)],
        e=[enemy("e1", x, y, ht=v, fz=v, bs=v), enemy("boss", x, y, k=5)],
        pr=[{"id": "pr1", "x": x, "y": y, "vx": v, "vy": v, "r": r, "a": v, "el": el, "o": "me"}],
        nv=[{"id": "nv1", "x": x, "y": y, "cr": r, "mr": r, "el": el}],
        zn=[{"id": "zn1", "x": x, "y": y, "r": r, "rs": v, "el": el, "refl": True, "spk": True}],
        st=[{"id": "st1", "x": x, "y": y, "r": r, "hp": v, "el": el, "wall": True, "w1x": x,
             "w1y": y, "w2x": -x, "w2y": -y, "wth": r},
            {"id": "st2", "x": x, "y": y, "r": r, "hp": v, "el": el, "perm": True, "prop": "crate"}],
        mi=[{"id": "mi1", "x": x, "y": y, "fx": v, "fy": v, "hp": v, "mhp": v, "r": r, "el": el}],
        ob=[{"id": "ob1", "x": x, "y": y, "r": r, "el": el, "o": "me"}],
        ep=[{"id": "ep1", "x": x, "y": y, "vx": v, "vy": v, "r": r}],
        fx=[{"x": x, "y": y, "fx": v, "fy": v, "r": r, "f": "e"}],
        cf=[{"x": x, "y": y, "r": r, "f": 99, "el": el}, {"x": x, "y": y, "r": r, "f": 2, "el": el}],
        bf=[{"x": x, "y": y, "fx": v, "fy": v, "l": r, "w": r, "el": el}],
        hf=[{"x": x, "y": y, "a": v, "el": el, "p": True, "o": "e1", "v": "me"}],
        dp=[{"id": "dp1", "x": x, "y": y, "v": 2}],
        gt=[{"id": "g1", "r": 1, "n": 2}],
        id=[{"id": "it1", "x": x, "y": y, "sl": 1, "r": 3}],
        cr=[{"x": x, "y": y, "w": r, "h": r}],
        bd=[{"x": x, "y": y}],
        bof=True, bmx=x, bmy=y, bal=True)


def seeds():
    out = {}
    for scene in ("camp", "corridor", "states"):
        d = "tools/render-frame/scenes/" + scene
        snaps = [read(os.path.relpath(f, ROOT)) for f in sorted(glob.glob(os.path.join(ROOT, d, "*.json")))
                 if not f.endswith("welcome.json")]
        out["scene-" + scene] = joined(read(d + "/welcome.json"), *snaps)
    out["bench-busy-floor"] = joined(read("tools/render-frame/scenes/corridor/welcome.json"),
                                     read("bench/codec/data/snapshot.json"))
    for f in sorted(glob.glob(os.path.join(ROOT, "tests/fuzz/corpus/snapshot/*.json"))):
        out["snapshot-" + os.path.basename(f)[:-5]] = read(os.path.relpath(f, ROOT))

    # Positions, radii and speeds at the ends of the double range, and negative ones.
    for name, (x, y, r, v) in {
        "hostile-max-positions": (BIG, BIG, BIG, BIG),
        "hostile-min-positions": (-BIG, -BIG, -BIG, -BIG),
        "hostile-mixed-extremes": (BIG, -BIG, 1e-308, -1e308),
        "hostile-negative-sizes": (640.0, 480.0, -500.0, -3.0),
    }.items():
        out[name] = joined(small_welcome(), snap(1), everything_at(x, y, r, v))

    # Counts that no integer conversion or loop should trust.
    out["hostile-huge-counts"] = joined(small_welcome(), snap(1), snap(
        2, p=[player(dc=2**31, dm=2**63 - 1, hp=-2**63, mhp=0, lv=2**63 - 1, xp=2**63 - 1,
                     xpn=-1, g=2**63 - 1, elvl=[2**63 - 1] * 9, cd=[BIG] * 9, mde=255,
                     eq=255, d=255, col=255, dv=255, q="////", freq="AQIDBAUGBwj/",
                     shl=[{"s": BIG, "e": "/w=="}] * 64,
                     cst={"12": BIG, "": -BIG}, upl={"x": 2**63 - 1},
                     inv=[{"id": "", "n": "", "sl": 255, "r": 255,
                           "st": [{"s": "dmg", "a": BIG}]}] * 8)],
        hf=[{"x": 600, "y": 400, "a": BIG, "p": True, "o": "e", "v": "me"},
            {"x": 600, "y": 400, "a": -BIG, "o": "me", "v": "e"}],
        gt=[{"id": "g", "r": 2**63 - 1, "n": -2**63}],
        cf=[{"x": 600, "y": 400, "r": BIG, "f": 255, "el": "/w=="}]))

    # Walk grids whose size does not match, is negative, zero or huge.
    for name, w in {
        "hostile-huge-welcome-grid": small_welcome(cols=2**20, rows=2**20, walk=[True] * 64),
        "hostile-overflowing-grid": small_welcome(cols=2**62, rows=2**62, cell=1e-300),
        "hostile-negative-grid": small_welcome(cols=-5, rows=-7, cell=-64, w=-1, h=BIG),
        "hostile-zero-cell-grid": small_welcome(cell=0, w=0, h=0),
        "hostile-tiny-cell-grid": small_welcome(cols=2, rows=2, cell=1e-300, walk=[True] * 4,
                                                w=BIG, h=BIG, rx=BIG, ry=-BIG),
        "hostile-huge-cell-grid": small_welcome(cols=2, rows=2, cell=BIG, walk=[True] * 4),
        "hostile-catalogue": small_welcome(
            sta=[{"x": BIG, "y": -BIG, "e": 255}] * 64,
            vnd=[{"id": "", "n": "x" * 200, "t": "zz", "f": "", "x": BIG, "y": BIG}] * 64,
            upg=[{"id": "", "npc": "", "n": "", "d": "", "s": "", "pl": BIG, "ps": BIG,
                  "bp": 2**63 - 1, "ml": -2**63}] * 64),
    }.items():
        out[name] = joined(w, snap(1), snap(2, p=[player(x=BIG / 2, y=-1.0)]))

    # Empty and repeated ids, the local one included.
    out["hostile-empty-ids"] = joined(small_welcome(id=""), snap(
        1, p=[player(""), player(""), player("a")], e=[enemy(""), enemy(""), enemy("")],
        pr=[{"id": "", "x": 1, "y": 1, "vx": 0, "vy": 0, "r": 1, "a": 0, "el": "", "o": ""}] * 3,
        ob=[{"id": "", "x": 1, "y": 1, "r": 1, "el": "", "o": ""}] * 3), snap(2, p=[], e=[]))

    # Long lists: events that each spawn effects, enemies that all vanish at once, and crowds.
    # (Kept under 64 KB each; the decoder's own limits are tested by the proto tests.)
    n = 1000
    out["hostile-vanishing-enemies"] = joined(small_welcome(), snap(
        1, e=[enemy("e%d" % i, 600 + i % 64, 400 + i // 64) for i in range(n)]), snap(2, e=[]))
    out["hostile-many-hits"] = joined(small_welcome(), snap(
        1, hf=[{"x": 600, "y": 400, "a": 100, "p": True, "v": "me"}] * n))
    # A failed cast leaves 34 shards and a boss defeat 40, each drawn as a swing: a few dozen
    # keep a frame well inside the time-out.
    out["hostile-many-failed-casts"] = joined(small_welcome(), snap(
        1, cf=[{"x": 600, "y": 400, "r": 40, "f": 99, "el": "AQ=="}] * 60))
    out["hostile-many-boss-defeats"] = joined(small_welcome(), snap(1, bd=[{"x": 600, "y": 400}] * 50))
    out["hostile-crowd"] = joined(small_welcome(), snap(
        1, p=[player("p%d" % i, 640 + i % 32, 480 + i // 32) for i in range(300)],
        pr=[{"id": "r%d" % i, "x": 640, "y": 480, "vx": 60, "vy": 0, "r": 8, "a": 0, "el": "AQ==",
             "o": "me"} for i in range(300)]))
    return out


def main(argv):
    out_dir = os.path.join(ROOT, "tests/fuzz/corpus/game")
    only = None
    args = list(argv)
    if "--only" in args:
        only = set(args[args.index("--only") + 1:])
        args = args[:args.index("--only")]
    if args:
        out_dir = args[0]
    os.makedirs(out_dir, exist_ok=True)
    for name, text in seeds().items():
        if only is None or name in only:
            with open(os.path.join(out_dir, name + ".txt"), "w") as f:
                f.write(text)


if __name__ == "__main__":
    main(sys.argv[1:])
