// The spell HUD: colours, badges, captions and the drawn layer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/hud/spell_colors.h"
#include "client/hud/spell_hud.h"
#include "engine/image.h"
#include "engine/text.h"
#include "game/spells.h"
#include "play_fixture.h"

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

// The layer drawn on an opaque canvas of one colour, at a fixed time.
struct SpellHudDraw : ::testing::Test {
  std::shared_ptr<engine::Font> font = engine::Font::FromMemory(engine::EmbeddedFontData()).value();
  SpellHudState st;
  static constexpr double t = 1000.25;

  engine::Image draw(engine::Color bg = {0, 0, 0, 255}) {
    engine::Image img(1280, 720);
    img.Fill(bg);
    drawSpellHUDLayer(img, *font, st, t);
    return img;
  }
  // True when some pixel of the box has red and green above the given levels.
  static bool anyBright(const engine::Image& img, int x0, int y0, int x1, int y1, int r, int g) {
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const engine::Color c = img.At(x, y);
        if (c.r > r && c.g > g) return true;
      }
    }
    return false;
  }
};

constexpr engine::Color kLockedDot{58, 64, 85, 255};

TEST_F(SpellHudDraw, NothingUnlockedShowsLockedChipsAndNoStatus) {
  const engine::Image img = draw();
  for (int j = 0; j < 4; ++j) EXPECT_EQ(img.At(511 + 86 * j, 577), kLockedDot) << j;
  // No status chip, no sword line, no flash.
  EXPECT_FALSE(anyBright(img, 0, 40, 400, 140, 100, 60));
  EXPECT_EQ(img.At(1270, 700), (engine::Color{0, 0, 0, 255}));
  // The form chips' labels are white ("A" … "F" at size 28 under the chip top).
  for (int j = 0; j < 4; ++j) EXPECT_TRUE(anyBright(img, 500 + 86 * j, 636, 522 + 86 * j, 664, 240, 240)) << j;
}

TEST_F(SpellHudDraw, ElementChipIsActiveWhenQueuedOrHeld) {
  st.hasPlayer = true;
  st.unlocked[game::kWater] = true;
  // Inside the inner hexagon of chip 0, clear of the pulse, glyph and name: Water × 0.26 idle.
  EXPECT_EQ(draw().At(486, 579), (engine::Color{19, 36, 66, 255}));
  EXPECT_EQ(draw().At(511, 577) == kLockedDot, false);
  // Queued without its key held: active (Water × 0.4), key badge still dark.
  st.queue = {game::kWater};
  engine::Image img = draw();
  EXPECT_EQ(img.At(486, 579), (engine::Color{29, 56, 102, 255}));
  EXPECT_LT(img.At(482, 550).r, 60);
  // Held without being queued: active, and the key badge lights up white.
  st.queue.clear();
  st.keys.element[0] = true;
  img = draw();
  EXPECT_EQ(img.At(486, 579), (engine::Color{29, 56, 102, 255}));
  EXPECT_GT(img.At(482, 550).r, 230);
  // Holding W (Lightning, locked) lights nothing: locked chips have no badge.
  EXPECT_EQ(img.At(597, 577), kLockedDot);
}

TEST_F(SpellHudDraw, StabilityRimThresholds) {
  st.hasPlayer = true;
  st.unlocked[game::kFire] = true;
  st.queue = {game::kFire};
  // A pixel on the slot frame's upper-left edge.
  auto rim = [&](std::optional<double> k) {
    st.slotStability[0] = k;
    return draw().At(601, 488);
  };
  const engine::Color none = rim(std::nullopt);
  EXPECT_EQ(rim(0.45), none);   // exactly 0.45: the default rim
  EXPECT_NE(rim(0.46), none);   // above it: the middle rim
  EXPECT_NE(rim(0.75), rim(0.76));  // exactly 0.75 is still the middle rim
  EXPECT_EQ(rim(0.75), rim(0.75));
  EXPECT_EQ(rim(0.9), rim(0.76));  // the high rim has a fixed colour
}

TEST_F(SpellHudDraw, StatusChipsStackWithoutGapsAndSwordLineFollows) {
  st.hasPlayer = true;
  st.stunSec = 1.2;
  st.speedSec = 3;
  st.equipped = true;
  engine::Image img = draw();
  const engine::Color yellow{255, 240, 74, 255};
  EXPECT_EQ(img.At(17, 60), yellow);  // Stunned's accent bar, chip top 50
  EXPECT_EQ(img.At(17, 84), yellow);  // Quickened's, top 74
  EXPECT_NE(img.At(17, 108), yellow);
  // The sword line's text begins at 98, below both chips.
  EXPECT_TRUE(anyBright(img, 14, 98, 300, 116, 200, 180));
  EXPECT_FALSE(anyBright(img, 30, 96, 300, 98, 200, 180));

  st.stunSec = 0;
  st.speedSec = 0;
  st.burnSec = 0.5;
  img = draw();
  EXPECT_EQ(img.At(17, 60), (engine::Color{255, 106, 42, 255}));
  EXPECT_TRUE(anyBright(img, 14, 74, 300, 92, 200, 180));

  // Without the sword the line is not drawn.
  st.equipped = false;
  EXPECT_FALSE(anyBright(draw(), 14, 74, 300, 92, 200, 180));
}

TEST_F(SpellHudDraw, MisfireFlashAndBossFanfare) {
  const engine::Color grey{100, 100, 100, 255};
  st.failureFlashTime = 0.48;  // alpha 120 over grey: 180 + 100·135/255
  engine::Color c = draw(grey).At(1270, 700);
  EXPECT_NEAR(c.r, 233, 1);
  EXPECT_NEAR(c.g, 73, 1);
  st.failureFlashTime = 0.24;  // alpha 60
  c = draw(grey).At(1270, 700);
  EXPECT_EQ(c.r, 255);  // 180 + 100·195/255, clamped
  EXPECT_NEAR(c.g, 96, 1);
  st.failureFlashTime = 0;

  // Mid-fanfare: no gold wash, the banner backing at full strength left of the text.
  st.bossFanfareTime = 1.0;
  const double d = font->Measure("BOSS DEFEATED", 44);
  const int left = static_cast<int>(640 - d / 2 - 24);
  engine::Image img = draw();
  EXPECT_EQ(img.At(left + 6, 240), (engine::Color{16, 12, 6, 255}));
  EXPECT_EQ(img.At(left - 4, 240), (engine::Color{0, 0, 0, 255}));
  EXPECT_TRUE(anyBright(img, 600, 216, 680, 270, 200, 150));
  // At the start the gold wash covers the canvas; the banner's backing has alpha 0, so its
  // colour only adds its own light.
  st.bossFanfareTime = 2.4;
  img = draw();
  EXPECT_EQ(img.At(20, 700), (engine::Color{255, 205, 90, 255}));
  EXPECT_EQ(img.At(left + 6, 240), (engine::Color{255, 217, 96, 255}));
}

TEST_F(SpellHudDraw, FormChipsPreviewTheSpellOrShowNoRecipe) {
  st.hasPlayer = true;
  st.keys.form[0] = true;  // A held
  // Inside chip 0's inner panel, clear of its texts; and on the left side of its key highlight.
  const int px = 480, py = 660, hx = 474;
  engine::Image img = draw();
  EXPECT_EQ(img.At(px, py), (engine::Color{49, 36, 74, 255}));  // empty queue: plain panel
  EXPECT_GT(img.At(hx, py).r, 200);                            // held: highlighted

  st.queue = {game::kWater, game::kEarth};  // "Ice Shard" … "Frost Spiral": all four found
  img = draw();
  // A spell chip is washed with its last element's colour (Earth at alpha 40) over the panel.
  const engine::Color washed = img.At(px, py);
  EXPECT_NEAR(washed.r, 207, 1);
  EXPECT_NEAR(washed.g, 152, 1);
  EXPECT_NEAR(washed.b, 136, 1);
  EXPECT_GT(img.At(hx, py).r, 200);
  const engine::Color tint = img.At(471, 660);  // just outside the panel
  EXPECT_GT(tint.r, tint.b);

  st.queue = {game::kSteam, game::kEarth};  // three bases: no recipe in any form
  img = draw();
  const engine::Color dimmed = img.At(px, py);  // the panel under (8, 6, 12, 136)
  EXPECT_NEAR(dimmed.r, 31, 1);
  EXPECT_NEAR(dimmed.g, 23, 1);
  EXPECT_NEAR(dimmed.b, 46, 1);
  EXPECT_LT(img.At(hx, py).r, 100);  // never highlighted
}

// Through the Game: the local record and queue are copied under the lock.
struct SpellHudGame : PlayFixture {};

TEST_F(SpellHudGame, DrawsFromTheLocalPlayer) {
  snapshot([](proto::PlayerSnap& p) {
    p.UnlockedFrequencies = {game::kWater};
    p.StunSec = 2;
  });
  engine::Image img(1280, 720);
  img.Fill({0, 0, 0, 255});
  game->drawSpellHUD(img);
  EXPECT_NE(img.At(511, 577), kLockedDot);  // Water unlocked
  EXPECT_EQ(img.At(597, 577), kLockedDot);  // Lightning locked
  EXPECT_EQ(img.At(17, 60), (engine::Color{255, 240, 74, 255}));
}

}  // namespace
}  // namespace vantrel::client
