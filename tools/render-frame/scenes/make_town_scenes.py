#!/usr/bin/env python3
"""Writes the camp-interaction scenes of render-frame: an open shop panel whose upgrades show
every state, the gate prompt with its readiness count and the gold chip, and the prompt of a
vendor in reach. Run it again after changing a scene; the JSON is committed."""
from make_scenes import grid, welcome, player, write

VENDORS = [
    {"id": "smith", "n": "Quartermaster Hale", "t": "ff9a3c",
     "f": "Steel, straps and second chances.", "x": 900, "y": 560},
    {"id": "alch", "n": "Mother Vireo", "t": "6fd7ff",
     "f": "Tinctures for the deep.", "x": 1500, "y": 560},
]


def upgrade(uid, npc, name, desc, base, scale, most):
    return {"id": uid, "npc": npc, "n": name, "d": desc, "s": uid, "pl": 1, "ps": scale,
            "bp": base, "ml": most}


UPGRADES = [
    upgrade("hp", "smith", "Reinforced Vest", "+15 maximum health per level", 100, 1.5, 5),
    upgrade("dmg", "smith", "Honed Edge", "+8% sword damage per level", 120, 1.6, 3),
    upgrade("spd", "smith", "Light Boots", "+5% movement speed per level", 80, 1.5, 4),
    upgrade("dodge", "smith", "Tumbler's Wraps", "+1 dodge charge", 400, 2.0, 2),
    upgrade("regen", "alch", "Slow Draught", "Regenerate 1 health every 4 s", 90, 1.5, 3),
]


def camp_welcome():
    cols, rows, cell = 36, 20, 64
    wel = welcome(cols, rows, cell, grid(cols, rows, [(2, 2, 33, 17)]))
    wel["vnd"] = VENDORS
    wel["upg"] = UPGRADES
    return wel


def structure(sid, prop, x, y, r=28):
    return {"id": sid, "x": x, "y": y, "r": r, "hp": 0, "el": "", "perm": True, "prop": prop}


CAMP_PROPS = [structure("npc_" + v["id"], "npc_" + v["id"], v["x"], v["y"]) for v in VENDORS] + [
    structure("wardrobe", "wardrobe", 600, 760),
    structure("gate_vault", "gate", 1200, 900, 40),
]


def shop_open():
    # Levels against 260 gold: the vest maxed, the edge short (120·1.6² = 307), the boots
    # affordable (80·1.5 = 120), the wraps short at level 0 (400).
    me = player("me", "Ash", 900, 640, 0, d=1, fx=0, fy=-1, g=260,
                upl={"hp": 5, "dmg": 2, "spd": 1})
    s1 = {"t": 1, "dn": 0, "ph": 0, "pt": 0, "p": [me], "e": [], "st": CAMP_PROPS}
    write("shop-open", camp_welcome(), [s1], local={"openShop": "smith", "cast": True})


def prompts():
    # 110 below the expedition gate, which one of three players has readied; gold in hand.
    me = player("me", "Ash", 1200, 1010, 2, d=1, fx=0, fy=-1, g=1375)
    ally = player("p2", "Bree", 1290, 960, 3, d=2, fx=-1, fy=0)
    s1 = {"t": 1, "dn": 0, "ph": 0, "pt": 0, "p": [me, ally], "e": [], "st": CAMP_PROPS,
          "gt": [{"id": "gate_vault", "r": 1, "n": 3}]}
    write("prompts", camp_welcome(), [s1], local={"cast": True})


def prompt_vendor():
    # 100 from the alchemist: the shop prompt in her tint; the gate is out of reach.
    me = player("me", "Ash", 1500, 660, 1, d=1, fx=0, fy=-1, g=40)
    s1 = {"t": 1, "dn": 0, "ph": 0, "pt": 0, "p": [me], "e": [], "st": CAMP_PROPS}
    write("prompt-vendor", camp_welcome(), [s1], local={"cast": True})


if __name__ == "__main__":
    shop_open()
    prompts()
    prompt_vendor()
