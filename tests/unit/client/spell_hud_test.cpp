// The spell HUD: colours, badges, captions and the drawn layer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/hud/spell_colors.h"
#include "engine/image.h"
#include "game/spells.h"

namespace vantrel::client {
namespace {

using game::Element;
using game::Spell;
using game::SpellKind;

TEST(SpellColors, PrimaryColorBlendsMeanAndLastElement) {
  struct Case {
    std::vector<Element> elems;
    Rgb8 want;
  };
  const Case cases[] = {
      {{}, {128, 160, 192}},
      {{game::kFire}, {255, 106, 42}},
      {{game::kWater, game::kFire}, {218, 113, 84}},
      // Order matters: the last element weighs 0.6.
      {{game::kFire, game::kWater}, {110, 134, 212}},
      // Unknown ids are grey.
      {{200}, {128, 128, 128}},
      // Three elements: the mean is over all of them.
      {{game::kLightning, game::kLightning, game::kHealing}, {134, 251, 132}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.elems));
    const Rgb8 got = primaryColor(c.elems);
    EXPECT_EQ(got.r, c.want.r);
    EXPECT_EQ(got.g, c.want.g);
    EXPECT_EQ(got.b, c.want.b);
  }
}

TEST(SpellColors, SpellPrimaryIsTheLastElement) {
  Spell s;
  EXPECT_FALSE(spellPrimaryRGB(s).has_value());
  s.Elements = {game::kWater, game::kEarth};
  ASSERT_TRUE(spellPrimaryRGB(s).has_value());
  EXPECT_EQ(*spellPrimaryRGB(s), (Rgb8{166, 122, 74}));
}

TEST(SpellColors, KindBadges) {
  struct Case {
    int kind;
    std::string text;
    engine::Color color;
  };
  const Case cases[] = {
      {0, "[ PROJECTILE ]", {255, 255, 255, 255}},  {1, "[ HOMING ]", {214, 128, 255, 255}},
      {2, "[ SPRAY ]", {74, 141, 255, 255}},        {3, "[ CHAIN ]", {255, 240, 74, 255}},
      {4, "[ BEAM ]", {255, 240, 74, 255}},         {5, "[ AREA ]", {255, 204, 102, 255}},
      {6, "[ NOVA ]", {255, 153, 204, 255}},        {7, "[ ZONE ]", {255, 106, 42, 255}},
      {8, "[ SELF ]", {168, 233, 255, 255}},        {9, "[ ALLY HEAL ]", {102, 224, 112, 255}},
      {10, "[ STRUCTURE ]", {166, 122, 74, 255}},   {11, "[ MINION ]", {102, 224, 112, 255}},
      {12, "[ ORBIT ]", {214, 128, 255, 255}},      {13, "[ PROJECTILE ]", {255, 255, 255, 255}},
      {14, "[ PROJECTILE ]", {255, 255, 255, 255}}, {17, "[ PROJECTILE ]", {255, 255, 255, 255}},
      {255, "[ PROJECTILE ]", {255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const KindBadge b = kindBadge(static_cast<SpellKind>(c.kind));
    EXPECT_EQ(b.text, c.text);
    EXPECT_EQ(b.color, c.color);
  }
}

TEST(SpellColors, SpellStatTakesTheFirstFigureThatApplies) {
  auto with = [](auto set) {
    Spell s;
    set(s);
    return spellStat(s);
  };
  EXPECT_EQ(with([](Spell& s) { s.BaseDmg = 26; s.OrbitDamage = 3; }), "26 dmg");
  EXPECT_EQ(with([](Spell& s) { s.OrbitDamage = 11; s.ZoneTickDmg = 4; }), "11 dmg");
  EXPECT_EQ(with([](Spell& s) { s.ZoneTickDmg = 6; s.StructTickDmg = 2; }), "6 dmg/s");
  EXPECT_EQ(with([](Spell& s) { s.StructTickDmg = 5; s.MinionDamage = 9; }), "5 dmg/s");
  EXPECT_EQ(with([](Spell& s) { s.MinionDamage = 18; s.HealAmt = 3; }), "18 dmg");
  EXPECT_EQ(with([](Spell& s) { s.HealAmt = 38.9; s.ShieldSec = 2; }), "heal 38");
  EXPECT_EQ(with([](Spell& s) { s.RegenAmt = 7.5; s.ShieldSec = 6; }), "regen 7");
  EXPECT_EQ(with([](Spell& s) { s.ShieldSec = 2; s.TeleportDistance = 100; }), "shield");
  EXPECT_EQ(with([](Spell& s) { s.TeleportDistance = 100; }), "blink");
  EXPECT_EQ(with([](Spell& s) { s.BaseDmg = -4; s.HealAmt = -1; }), "support");
  EXPECT_EQ(with([](Spell&) {}), "support");
  // A few catalog spells, as the form chips show them.
  auto stat = [](std::vector<Element> q, game::CastForm f) {
    return spellStat(game::LookupSpellForm(q, f).spell);
  };
  EXPECT_EQ(stat({game::kWater, game::kLightning}, 0), "heal 38");
  EXPECT_EQ(stat({game::kWater, game::kLightning}, 2), "regen 7");
  EXPECT_EQ(stat({game::kLightning}, 2), "shield");
  EXPECT_EQ(stat({game::kEarth, game::kWater}, 1), "support");
}

TEST(SpellColors, MiddleSpaceSplit) {
  using L = std::vector<std::string_view>;
  EXPECT_EQ(splitAtMiddleSpace("Ice Shard"), (L{"Ice Shard"}));        // 9 bytes: one line
  EXPECT_EQ(splitAtMiddleSpace("Stone Spikes"), (L{"Stone", "Spikes"}));
  EXPECT_EQ(splitAtMiddleSpace("Lightnings"), (L{"Lightnings"}));      // 10 bytes, no space
  EXPECT_EQ(splitAtMiddleSpace(" Lightning"), (L{" Lightning"}));      // only space at 0
  EXPECT_EQ(splitAtMiddleSpace("Whirlpool Sentinel"), (L{"Whirlpool", "Sentinel"}));
  // Spaces at 3 and 7 of 10 bytes: both 2 from the middle, the earlier wins.
  EXPECT_EQ(splitAtMiddleSpace("abc def gh"), (L{"abc", "def gh"}));
  // Nearest to the middle, not the first.
  EXPECT_EQ(splitAtMiddleSpace("a bcdef ghijk"), (L{"a bcdef", "ghijk"}));
  EXPECT_EQ(splitAtMiddleSpace("Ice"), (L{"Ice"}));
}

TEST(SpellColors, StatusChipText) {
  EXPECT_EQ(statusChipText("Burning", 2.46), "Burning  2.5s");
  EXPECT_EQ(statusChipText("Warded", 0.04), "Warded  0.0s");
}

}  // namespace
}  // namespace vantrel::client
