#include "game/items.h"

#include <array>

namespace vantrel::game {

namespace {

constexpr std::array<std::array<std::uint8_t, 2>, kEquipSlots> kSlotAffixes = {{
    {1, 2},
    {3, 4},
    {5, 6},
}};

constexpr std::array<std::string_view, kMaxRarity + 1> kRarityNames = {"Common", "Rare", "Epic", "Legendary"};

}  // namespace

std::span<const std::uint8_t> SlotAffixes(int slot) {
  if (slot < 0 || slot >= kEquipSlots) return {};
  return kSlotAffixes[static_cast<std::size_t>(slot)];
}

std::string_view RarityName(int rarity) {
  if (rarity < 0 || rarity > kMaxRarity) return kRarityNames[0];
  return kRarityNames[static_cast<std::size_t>(rarity)];
}

}  // namespace vantrel::game
