#include <gtest/gtest.h>

#include <string_view>
#include <utility>
#include <vector>

#include "game/dodge.h"
#include "game/items.h"

namespace vantrel::game {
namespace {

TEST(DodgeVariants, LookUpByNumberWithRollAsFallback) {
  struct Case {
    int variant;
    int row;
    const char* name;
    int charges;
  };
  const Case cases[] = {
      {0, 0, "Roll", 2}, {1, 1, "Blink", 1}, {2, 2, "Phase", 3},
      {3, 0, "Roll", 2}, {-1, 0, "Roll", 2}, {255, 0, "Roll", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    const DodgeVariant& v = DodgeVariantByID(c.variant);
    EXPECT_EQ(v.ID, c.row);
    EXPECT_EQ(v.Name, c.name);
    EXPECT_EQ(v.DefaultCharges, c.charges);
  }
  // Addresses are compared, so the default must be the table row itself and not an equal copy.
  EXPECT_EQ(&DefaultDodgeVariant(), &DodgeVariantByID(0));
  EXPECT_EQ(DefaultDodgeVariant().DefaultCharges, 2);
}

TEST(SlotAffixes, TwoPerSlotNoneOutside) {
  // Row s holds 2s + 1 and 2s + 2, so no affix belongs to two slots. The loop indexes these rows
  // by slot, so a new slot needs a new row here.
  const std::vector<std::vector<int>> expected = {{1, 2}, {3, 4}, {5, 6}};
  for (int slot = 0; slot < kEquipSlots; ++slot) {
    const auto affixes = SlotAffixes(slot);
    EXPECT_EQ(std::vector<int>(affixes.begin(), affixes.end()), expected[slot]) << slot;
  }
  EXPECT_TRUE(SlotAffixes(-1).empty());
  EXPECT_TRUE(SlotAffixes(3).empty());
}

TEST(Rarities, NamedFromCommonToLegendaryAndCommonOutside) {
  const std::vector<std::pair<int, std::string_view>> cases = {
      {0, "Common"}, {1, "Rare"}, {2, "Epic"}, {3, "Legendary"}, {kMaxRarity + 1, "Common"}, {-1, "Common"}, {255, "Common"}};
  for (const auto& [rarity, name] : cases) EXPECT_EQ(RarityName(rarity), name) << rarity;
}

}  // namespace
}  // namespace vantrel::game
