#include "items/items.h"

#include <algorithm>
#include <utility>

#include "game/items.h"

namespace vantrel::relay {

Loadout StarterLoadout() {
  Loadout l;
  l.inventory = {
      {"it1", "Rusted Blade", 0, 0, {{"dmgMul", 0.08}}, "", ""},
      {"it2", "Padded Vest", 1, 0, {{"maxHP", 15}}, "", ""},
      {"it3", "Tuning Shard", 2, 1, {{"cdMul", -0.06}, {"regenPerSec", 0.5}}, "", ""},
      {"it4", "Courier's Boots", 1, 2, {{"moveMul", 0.06}, {"maxHP", 5}},
       "Fleetfoot", "Walking after a cast feels lighter; the boots hum when you stop."},
      {"it5", "Leech Fang", 0, 1, {{"dmgMul", 0.05}, {"lifestealPct", 3}}, "", ""},
  };
  return l;
}

proto::ItemSnap MakeDropItem(uint64_t n, int64_t depth, bool boss) {
  struct Kind {
    const char* name;
    const char* stat;
    double amount;  // per rarity step above 0, plus one step
  };
  static constexpr Kind kKinds[kEquipSlots][2] = {
      {{"Notched Sword", "dmgMul", 0.05}, {"Hooked Knife", "lifestealPct", 2}},
      {{"Scale Coat", "maxHP", 10}, {"Runner's Wraps", "moveMul", 0.04}},
      {{"Humming Stone", "regenPerSec", 0.4}, {"Lens of Focus", "cdMul", -0.04}},
  };
  const uint8_t slot = static_cast<uint8_t>(n % kEquipSlots);
  const Kind& k = kKinds[slot][(n / kEquipSlots) % 2];
  const int64_t rarity =
      std::clamp<int64_t>(depth - 1 + static_cast<int64_t>((n / 6) % 2) + (boss ? 1 : 0), 0, game::kMaxRarity);
  proto::ItemSnap item;
  item.ID = "drop" + std::to_string(n);
  // A common item goes by its plain name; the others carry their rarity's, as the client labels them.
  item.Name = rarity == 0 ? std::string(k.name) : std::string(game::RarityName(static_cast<int>(rarity))) + " " + k.name;
  item.Slot = slot;
  item.Rarity = static_cast<uint8_t>(rarity);
  item.Stats.push_back(proto::ItemStatSnap{k.stat, k.amount * static_cast<double>(rarity + 1)});
  return item;
}

Status Equip(Loadout& l, std::string_view itemID) {
  auto it = std::find_if(l.inventory.begin(), l.inventory.end(),
                         [&](const proto::ItemSnap& i) { return !i.ID.empty() && i.ID == itemID; });
  if (it == l.inventory.end()) return Error{"item " + std::string(itemID) + " is not carried"};
  if (l.equipped.size() < kEquipSlots) l.equipped.resize(kEquipSlots);
  proto::ItemSnap item = std::move(*it);
  l.inventory.erase(it);
  proto::ItemSnap& slot = l.equipped[item.Slot % kEquipSlots];
  if (!slot.ID.empty()) l.inventory.push_back(std::move(slot));
  slot = std::move(item);
  return std::nullopt;
}

Status Unequip(Loadout& l, uint8_t slot) {
  if (slot >= kEquipSlots) return Error{"slot " + std::to_string(slot) + " does not exist"};
  if (slot >= l.equipped.size() || l.equipped[slot].ID.empty()) {
    return Error{"slot " + std::to_string(slot) + " is empty"};
  }
  l.inventory.push_back(std::exchange(l.equipped[slot], proto::ItemSnap{}));
  return std::nullopt;
}

double EquippedStat(const Loadout& l, std::string_view stat) {
  double sum = 0;
  for (const proto::ItemSnap& i : l.equipped) {
    if (i.ID.empty()) continue;
    for (const proto::ItemStatSnap& s : i.Stats) {
      if (s.Stat == stat) sum += s.Amount;
    }
  }
  return sum;
}

}  // namespace vantrel::relay
