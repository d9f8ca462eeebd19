#!/usr/bin/env python3
"""Writes the render-frame scene of the equipment panel. Run it again after changing the scene;
the JSON is committed."""
from make_scenes import small_room, player, write


def item(iid, name, slot, rarity, stats=(), affix=None, desc=None):
    it = {"id": iid, "n": name, "sl": slot, "r": rarity,
          "st": [{"s": s, "a": a} for (s, a) in stats]}
    if affix:
        it["an"] = affix
        it["ad"] = desc
    return it


def inventory():
    """The panel open in the camp: a worn weapon and relic with the armour slot empty, eight
    carried items of every rarity (five rows and the more-line), and the selected blade compared
    with the worn one: two gains in green, a longer cooldown in red, and its affix wrapped."""
    wel = small_room()
    worn = [item("w1", "Ember Edge", 0, 1, [("dmgMul", 0.15), ("cdMul", -0.05)]),
            item("", "", 1, 0),
            item("w3", "Starlit Charm", 2, 3, [("maxHP", 20), ("regenPerSec", 0.5)])]
    carried = [
        item("i1", "Rusty Cleaver", 0, 0, [("dmgMul", 0.05)]),
        item("i2", "Tidecaller Blade", 0, 2,
             [("dmgMul", 0.25), ("cdMul", 0.04), ("lifestealPct", 3)],
             "Undertow", "Hits drag enemies a short way towards you and slow them briefly."),
        item("i3", "Warden's Plate", 1, 1, [("maxHP", 30)]),
        item("i4", "Greaves of the Long Road", 1, 3, [("moveMul", 0.08)]),
        item("i5", "Glass Idol", 2, 0, [("regenPerSec", 0.3)]),
        item("i6", "Stormglass Focus", 2, 2, [("cdMul", -0.1)]),
        item("i7", "Bone Charm", 2, 0, [("maxHP", 8)]),
        item("i8", "Sunforged Maul", 0, 3, [("dmgMul", 0.4), ("moveMul", -0.05)]),
    ]
    me = player("me", "Ash", 760, 420, 0, inv=carried, eqp=worn)
    s1 = {"t": 100, "dn": 0, "ph": 0, "pt": 0, "p": [me], "e": []}
    write("inventory", wel, [s1], local={"cast": True, "invOpen": True, "invSel": 4})


if __name__ == "__main__":
    inventory()
