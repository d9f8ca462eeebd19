// Equipment rules shared with the server.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vantrel::game {

// Number of equipment slots (0, 1, 2).
inline constexpr int kEquipSlots = 3;

// The two affix numbers that belong to an equipment slot: slot 0 → 1 and 2,
// slot 1 → 3 and 4, slot 2 → 5 and 6. Empty for any other slot.
std::span<const std::uint8_t> SlotAffixes(int slot);

// Item rarities, from 0 (common) to kMaxRarity (legendary). The server names its items with
// them ("Rare Scale Coat" is of rarity 1) and the client labels them the same way.
inline constexpr int kMaxRarity = 3;

// "Common", "Rare", "Epic", "Legendary" for rarities 0 to 3; "Common" for any other value.
std::string_view RarityName(int rarity);

}  // namespace vantrel::game
