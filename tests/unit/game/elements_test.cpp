/*
 * Pins the element lookups to literal values: name, colour and glyph, base ingredients, cooldown
 * by level and cast form labels. Values outside the known range are fed in as well and must give a
 * fixed fallback, such as "?" or an empty list. The tests share no state, so their order does not
 * matter.
 */
#include "game/elements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel::game {
namespace {

struct PaletteCase {
  int element;
  const char* name;
  RGBA colour;
  const char* glyph;
};

TEST(Elements, NamesColoursAndGlyphs) {
  const RGBA grey{128, 128, 128, 255};
  const PaletteCase cases[] = {
      {0, "?", grey, ""},
      {1, "Water", {74, 141, 255, 255}, "W"},
      {2, "Fire", {255, 106, 42, 255}, "F"},
      {3, "Earth", {166, 122, 74, 255}, "E"},
      {4, "Lightning", {255, 240, 74, 255}, "L"},
      {5, "Steam", {122, 212, 232, 255}, "S"},
      {6, "Ice", {168, 230, 255, 255}, "I"},
      {7, "Lava", {255, 85, 17, 255}, "V"},
      {8, "Healing", {90, 255, 154, 255}, "+"},
      {9, "?", grey, ""},
      {99, "?", grey, ""},
      {255, "?", grey, ""},
  };
  for (const PaletteCase& c : cases) {
    SCOPED_TRACE(c.element);
    const auto e = static_cast<Element>(c.element);
    EXPECT_EQ(ElementName(e), c.name);
    EXPECT_EQ(ElementRGBA(e), c.colour);
    EXPECT_EQ(ElementGlyph(e), c.glyph);
  }
}

TEST(Elements, CompoundsAreMadeOfTwoBasesInFixedOrder) {
  const std::vector<std::vector<Element>> expected = {
      {},                     // none
      {kWater},    {kFire},  {kEarth}, {kLightning},
      {kFire, kWater},        // Steam
      {kWater, kEarth},       // Ice
      {kFire, kEarth},        // Lava
      {kWater, kLightning},   // Healing
      {},                     // 9
  };
  // The row index is the element number, so the order of the rows above matters. Row 9 is the
  // first value past the last element.
  for (int e = 0; e < static_cast<int>(expected.size()); ++e) {
    SCOPED_TRACE(e);
    const auto bases = BaseIngredients(static_cast<Element>(e));
    EXPECT_EQ(std::vector<Element>(bases.begin(), bases.end()), expected[e]);
    EXPECT_EQ(IsBaseElement(static_cast<Element>(e)), e >= 1 && e <= 4);
  }
  EXPECT_TRUE(BaseIngredients(255).empty());
}

TEST(Elements, MeditationTimeFallsWithLevel) {
  // Levels 1 to 5 have their own times; levels outside that range get 2.6, slower than level 1.
  // EXPECT_EQ compares doubles exactly, so a nearly equal result fails.
  const std::pair<int, double> cases[] = {
      {1, 2.0}, {2, 1.5}, {3, 1.05}, {4, 0.70}, {5, 0.65},
      {0, 2.6}, {6, 2.6}, {-1, 2.6}, {1000, 2.6},
  };
  for (const auto& [level, seconds] : cases) {
    EXPECT_EQ(ElementCooldown(level), seconds) << "level " << level;
  }
}

TEST(Elements, CastFormLabels) {
  EXPECT_EQ(CastFormLabel(kFormShoot), "SHOOT");
  EXPECT_EQ(CastFormLabel(kFormArea), "AREA");
  EXPECT_EQ(CastFormLabel(kFormSelf), "SELF");
  EXPECT_EQ(CastFormLabel(kFormBurst), "BURST");
  // Form numbers run from 0 to 3, so 4 is the first one without a label.
  EXPECT_EQ(CastFormLabel(4), "");
  EXPECT_EQ(CastFormLabel(kCastFailed), "");
}

}  // namespace
}  // namespace vantrel::game
