// Equipment rules shared with the server.
#pragma once

#include <cstdint>
#include <span>

namespace vantrel::game {

// Number of equipment slots (0, 1, 2).
inline constexpr int kEquipSlots = 3;

// The two affix numbers that belong to an equipment slot: slot 0 → 1 and 2,
// slot 1 → 3 and 4, slot 2 → 5 and 6. Empty for any other slot.
std::span<const std::uint8_t> SlotAffixes(int slot);

}  // namespace vantrel::game
