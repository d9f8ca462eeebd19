// What a player of the practice relay carries and wears: a list of carried items and three
// equipment slots (0 weapon, 1 armour, 2 relic). An item belongs in the slot of its own slot
// number modulo 3; an empty slot is an item with an empty id.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"
#include "proto/snapshot.h"

namespace vantrel::relay {

inline constexpr size_t kEquipSlots = 3;
inline constexpr size_t kWeaponSlot = 0;  // what is worn there is the player's sword
inline constexpr size_t kMaxCarried = 40;  // items one player carries besides what it wears

struct Loadout {
  std::vector<proto::ItemSnap> inventory;
  std::vector<proto::ItemSnap> equipped = std::vector<proto::ItemSnap>(kEquipSlots);
};

// What a new account starts with: a few items of different slots and rarities, one of them with
// an affix, nothing equipped.
Loadout StarterLoadout();

// The item a foe leaves: its id is "drop" + `n`, its slot and stats come from `n`, and its
// rarity grows with the floor's `depth` (a boss's is one better, at most game::kMaxRarity).
// Its name is the kind's, after the rarity's name unless common ("Epic Scale Coat").
proto::ItemSnap MakeDropItem(uint64_t n, int64_t depth, bool boss);

// Moves the carried item `itemID` into its slot; whatever was there goes back to the end of the
// inventory. Refused, changing nothing, when no carried item has that id.
Status Equip(Loadout& l, std::string_view itemID);
// Moves the item in `slot` back to the end of the inventory. Refused, changing nothing, for a
// slot past the last or an empty one.
Status Unequip(Loadout& l, uint8_t slot);

// The sum of the amounts of `stat` over the equipped items.
double EquippedStat(const Loadout& l, std::string_view stat);

}  // namespace vantrel::relay
