#!/usr/bin/env python3
"""Writes the render-frame scene of the camp's props and stations. Run it again after changing
the scene; the JSON is committed."""
from make_scenes import grid, player, welcome, write

# The local player, and so the camera, stands here.
CAM_X, CAM_Y = 960, 640


def prop(pid, name, x, y, r):
    return {"id": pid, "x": CAM_X + x, "y": CAM_Y + y, "r": r, "hp": 0, "el": "", "perm": True,
            "prop": name}


def camp_props():
    """Every prop kind in three rows around the local player: the small props (one with a name no
    prop has), then the vendors (one whose vendor the welcome does not list), the beacon, the
    wardrobe, the gate and two portals, the first finished; the stations of Water, Fire, Earth,
    Lightning and Ice along the bottom."""
    cols, rows, cell = 30, 20, 64
    walk = grid(cols, rows, [(2, 2, 27, 17)])
    # Either side of the spell chips at the bottom centre.
    stations = [(CAM_X + dx, CAM_Y + 150, e)
                for dx, e in zip([-320, -225, -130, 140, 235], [1, 2, 3, 4, 6])]
    wel = welcome(cols, rows, cell, walk, stations)
    wel["vnd"] = [{"id": "smith", "n": "Orla the Smith", "t": "d08a3c", "f": "Hot iron.",
                   "x": CAM_X - 330, "y": CAM_Y + 20}]
    small = ["rack", "sign", "crate", "pipes", "barrel", "rubble", "terminal", "column",
             "column_broken", "lamp"]
    st = [prop("p_" + name, name, -320 + 70 * i, -120, 14) for i, name in enumerate(small)]
    st += [prop("npc_smith", "npc_smith", -330, 20, 18),
           prop("npc_ghost", "npc_ghost", -250, 20, 18),
           prop("beacon", "beacon", -170, 20, 16),
           prop("wardrobe", "wardrobe", -90, 20, 20),
           prop("gate_main", "gate", 100, 20, 32),
           prop("portal_1", "portal", 210, 20, 28),
           prop("portal_2", "portal", 300, 20, 28)]
    me = player("me", "Ash", CAM_X, CAM_Y, 0, pd=[1])
    s1 = {"t": 1, "dn": 0, "ph": 0, "pt": 0, "p": [me], "e": [], "st": st}
    write("camp-props", wel, [s1], local={"cast": True})


if __name__ == "__main__":
    camp_props()
