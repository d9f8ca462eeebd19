/*
 * Finds the affixes of an equipment slot by using the slot, once range-checked, as row index into
 * a constant table.
 */
#include "game/items.h"

#include <array>

namespace vantrel::game {

namespace {

constexpr std::array<std::array<std::uint8_t, 2>, kEquipSlots> kSlotAffixes = {{
    {1, 2},
    {3, 4},
    {5, 6},
}};

}  // namespace

std::span<const std::uint8_t> SlotAffixes(int slot) {
  if (slot < 0 || slot >= kEquipSlots) return {};
  return kSlotAffixes[static_cast<std::size_t>(slot)];
}

}  // namespace vantrel::game
