// The camp's interactions: what is in reach, the prompts, opening and closing a shop, buying by
// digit, readiness at gates, the wardrobe, the gold chip and the shop panel, and the two camp
// scenes of render-frame.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "client/draw/primitives.h"
#include "client/draw/props.h"
#include "client/hud/town.h"
#include "play_fixture.h"
#include "scene_fixture.h"

namespace vantrel::client {
namespace {

using engine::Color;
using engine::Key;

constexpr Color kBlack{0, 0, 0, 255};
constexpr Color kShopText{255, 230, 160, 255};
constexpr Color kGateText{160, 232, 255, 255};
constexpr Color kWardrobeText{156, 232, 255, 255};

// ---- pure rules ----

TEST(TownRules, PricesRoundHalvesAwayFromZero) {
  proto::UpgradeInfo u;
  u.BasePrice = 100;
  u.PriceScale = 1.5;
  struct Case {
    int64_t level;
    int64_t price;
  };
  // 100·1.5³ = 337.5 exactly: the half goes up.
  for (const Case c : {Case{0, 100}, {1, 150}, {2, 225}, {3, 338}}) {
    EXPECT_EQ(shopUpgradePrice(c.level, u), c.price) << "level " << c.level;
  }
  u.BasePrice = -5;
  u.PriceScale = 1.5;
  EXPECT_EQ(shopUpgradePrice(1, u), -8) << "-7.5 rounds away from zero";
  u.BasePrice = 1000;
  u.PriceScale = 1e30;
  EXPECT_EQ(shopUpgradePrice(5, u), std::numeric_limits<int64_t>::max()) << "kept in range";
  u.PriceScale = std::numeric_limits<double>::infinity();
  u.BasePrice = 0;
  EXPECT_EQ(shopUpgradePrice(1, u), 0) << "0 × ∞ is not a price";
}

TEST(TownRules, UpgradesOfAVendorKeepCatalogueOrder) {
  std::vector<proto::UpgradeInfo> catalog(5);
  const char* npcs[] = {"a", "b", "a", "c", "a"};
  for (int i = 0; i < 5; ++i) {
    catalog[i].ID = "u" + std::to_string(i);
    catalog[i].NPC = npcs[i];
  }
  std::vector<std::string> ids;
  for (const auto& u : vendorUpgrades(catalog, "a")) ids.push_back(u.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"u0", "u2", "u4"}));
  EXPECT_TRUE(vendorUpgrades(catalog, "").empty());
}

TEST(TownRules, GateLabelsAndReadiness) {
  struct Case {
    const char* id;
    bool done;
    const char* label;
  };
  const Case cases[] = {
      {"gate_extract", false, "Extract to town"},
      {"gate_main", false, "Descend into the Vault"},
      {"portal_2", true, "Re-enter Dungeon 2 (cleared)"},
      {"portal_2", false, "Enter Dungeon 2"},
      {"portal_x", true, "Descend into the Vault"},
      {"portal_", false, "Descend into the Vault"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gateLabelText(c.id, portalIndexFromID(c.id), c.done), c.label) << c.id;
  }

  const std::vector<proto::GateState> gates = {{"solo", 0, 1}, {"party", 1, 3}};
  EXPECT_EQ(gatePromptText("Go", gateReadiness(gates, "solo")), "[Enter] Go")
      << "a gate for one shows no count";
  EXPECT_EQ(gatePromptText("Go", gateReadiness(gates, "party")),
            "[Enter] Go  \xe2\x80\x94  1/3 ready");
  const GateReadiness none = gateReadiness(gates, "other");
  EXPECT_EQ(none.ready, 0);
  EXPECT_EQ(none.total, 0);
}

TEST(TownRules, WardrobeColours) {
  const char* names[] = {"Default", "Green", "Blue", "Red", "Yellow", "Default"};
  for (int c = 0; c <= 5; ++c) EXPECT_EQ(RivevavColorName(c), names[c]) << c;
  EXPECT_EQ(RivevavColorName(-1), "Default");
  EXPECT_EQ(nextWardrobeColor(0), 1);
  EXPECT_EQ(nextWardrobeColor(4), 0);
  EXPECT_EQ(nextWardrobeColor(7), 3);
  EXPECT_EQ(nextWardrobeColor(255), 0) << "8-bit: 255 + 1 wraps to 0";
}

TEST(TownRules, UpgradeRowStates) {
  EXPECT_EQ(upgradeRowState(3, 3, 0, 0), UpgradeRowState::maxed);
  EXPECT_EQ(upgradeRowState(4, 3, 10, 1000), UpgradeRowState::maxed);
  EXPECT_EQ(upgradeRowState(1, 3, 150, 149), UpgradeRowState::shortOfGold);
  EXPECT_EQ(upgradeRowState(1, 3, 150, 150), UpgradeRowState::affordable);
}

// ---- the game: a camp with two vendors, a gate, a portal and the wardrobe ----

// Vendor "smith" at (1000, 1000) sells s1..s3; vendor "alch" at (2000, 1000) sells a1 and
// eleven more. The extract gate stands at (1000, 2000), portal 2 at (3000, 3000), a portal
// "portal_x" at (4000, 3000), the wardrobe at (2000, 2000).
struct Town : PlayFixture {
  proto::StateMsg world;

  void SetUp() override {
    PlayFixture::SetUp();
    proto::Welcome w;
    w.ID = "me";
    w.Vendors = {{"smith", "Smith", "ff8800", "Hammers and more", 1000, 1000},
                 {"alch", "Alchemist", "40c0ff", "Bubbling", 2000, 1000}};
    for (int i = 1; i <= 3; ++i) w.Upgrades.push_back(upgrade("s" + std::to_string(i), "smith", 100, 3));
    for (int i = 1; i <= 12; ++i) w.Upgrades.push_back(upgrade("a" + std::to_string(i), "alch", 50, 5));
    game->handleWelcome(w);
    world.Structures = {structure("gate_extract", "gate", 1000, 2000),
                        structure("portal_2", "portal", 3000, 3000),
                        structure("portal_x", "portal", 4000, 3000),
                        structure("wardrobe", "wardrobe", 2000, 2000)};
    proto::PlayerSnap me;
    me.ID = "me";
    me.X = me.Y = -5000;
    world.Players = {me};
    sync();
    rawLines();
  }

  static proto::UpgradeInfo upgrade(std::string id, std::string npc, int64_t base, int64_t max) {
    proto::UpgradeInfo u;
    u.ID = std::move(id);
    u.NPC = std::move(npc);
    u.Name = "Upgrade " + u.ID;
    u.Desc = "Does a thing";
    u.BasePrice = base;
    u.PriceScale = 1.5;
    u.MaxLevel = max;
    return u;
  }
  static proto::StructureSnap structure(std::string id, std::string prop, double x, double y) {
    proto::StructureSnap s;
    s.ID = std::move(id);
    s.Prop = std::move(prop);
    s.X = x;
    s.Y = y;
    s.Radius = 30;
    s.Permanent = true;
    return s;
  }
  proto::PlayerSnap& me() { return world.Players[0]; }
  void sync() {
    ++world.Tick;
    game->handleState(world);
  }
  // Puts the local player at (x, y) with nothing left to smooth, the camera on it.
  void standAt(double x, double y) {
    me().X = x;
    me().Y = y;
    sync();
    MutexLock lock(game->mu);
    viewPlayer* p = game->localPlayer();
    p->x = p->tx = x;
    p->y = p->ty = y;
    game->cam.camX = x;
    game->cam.camY = y;
  }
  // The control lines sent since the last call, other than the per-update input.
  std::vector<std::string> commands() {
    std::vector<std::string> out;
    for (std::string& l : rawLines()) {
      if (l.rfind("{\"t\":\"input\"", 0) != 0) out.push_back(std::move(l));
    }
    return out;
  }
  std::string shop() const { return game->play.openShop; }
  // A key pressed for one update and released in the next.
  void press(Key k) {
    tap(k);
    step();
  }

  // What the three prompts draw on a black canvas.
  engine::Image prompts() {
    engine::Image img(kCanvasW, kCanvasH);
    img.Fill(kBlack);
    game->drawPrompts(img);
    return img;
  }
};

// Whether a pixel of the prompt chip's band has exactly colour c (the text's solid strokes).
bool chipTextIn(const engine::Image& img, Color c) {
  for (int y = 421; y < 457; ++y) {
    for (int x = 300; x < 980; ++x) {
      if (img.At(x, y) == c) return true;
    }
  }
  return false;
}

// Which prompt a canvas shows: 's', 'g', 'w', or '-' for none.
char promptShown(const engine::Image& img) {
  if (chipTextIn(img, kShopText)) return 's';
  if (chipTextIn(img, kGateText)) return 'g';
  if (chipTextIn(img, kWardrobeText)) return 'w';
  return '-';
}

TEST_F(Town, ReachOfEachPromptAndTheNearestVendor) {
  struct Case {
    double x, y;
    char prompt;
    const char* why;
  };
  const Case cases[] = {
      {1000, 1120, 's', "120 from a vendor"},
      {1000, 1121, '-', "121 from a vendor"},
      {1000, 1830, 'g', "170 from a gate"},
      {1000, 1829, '-', "171 from a gate"},
      {1830, 2000, 'w', "170 from the wardrobe"},
      {1829, 2000, '-', "171 from the wardrobe"},
  };
  for (const Case& c : cases) {
    standAt(c.x, c.y);
    EXPECT_EQ(promptShown(prompts()), c.prompt) << c.why;
  }

  // A gate and the wardrobe both in reach: one chip, the gate's, not two drawn over each other.
  world.Structures.back().X = 1100;
  sync();
  standAt(1050, 2000);
  const engine::Image both = prompts();
  EXPECT_TRUE(chipTextIn(both, kGateText));
  EXPECT_FALSE(chipTextIn(both, kWardrobeText));
  world.Structures.back().X = 2000;
  sync();

  // Equal distances: the earlier vendor in the list wins.
  standAt(1500, 1000);
  {
    MutexLock lock(game->mu);
    const VendorReach v = game->nearestVendor();
    EXPECT_EQ(v.index, 0);
    EXPECT_EQ(v.dist, 500);
  }
  standAt(1501, 1000);
  {
    MutexLock lock(game->mu);
    EXPECT_EQ(game->nearestVendor().index, 1);
  }
  // Of two gates the nearer wins.
  standAt(3499, 3000);
  EXPECT_EQ(game->nearestGate().id, "portal_2");
  standAt(3501, 3000);
  const GateReach g = game->nearestGate();
  EXPECT_EQ(g.id, "portal_x");
  EXPECT_EQ(g.x, 4000);
  EXPECT_EQ(g.dist, 499);
}

TEST_F(Town, NothingIsInReachWithoutALocalPlayer) {
  standAt(1000, 1000);
  world.Players.clear();
  sync();
  {
    MutexLock lock(game->mu);
    EXPECT_EQ(game->nearestVendor().index, -1);
    EXPECT_TRUE(std::isinf(game->nearestVendor().dist));
  }
  EXPECT_FALSE(game->nearestGate().found);
  EXPECT_FALSE(game->nearestWardrobe().found);
  EXPECT_EQ(promptShown(prompts()), '-');
}

TEST_F(Town, TheShopPromptHidesTheGatePromptAndEnterOpensTheShop) {
  // 119 from the smith and 100 from the gate.
  world.Structures[0].Y = 1219;
  sync();
  standAt(1000, 1119);
  EXPECT_EQ(promptShown(prompts()), 's');
  press(Key::Enter);
  EXPECT_EQ(shop(), "smith");
  EXPECT_TRUE(commands().empty()) << "opening a shop sends nothing, and the gate sees it open";
  EXPECT_EQ(promptShown(prompts()), '-') << "no prompt while a shop is open";
}

TEST_F(Town, AnOpenShopClosesOnEnterEscapeDistanceOrItsVendorGoing) {
  standAt(1000, 1100);
  press(Key::Enter);
  ASSERT_EQ(shop(), "smith");

  standAt(1000, 1179);
  step();
  EXPECT_EQ(shop(), "smith") << "179 away keeps it open";
  standAt(1000, 1181);
  step();
  EXPECT_EQ(shop(), "") << "181 away closes it";

  standAt(1000, 1100);
  press(Key::Enter);
  press(Key::Enter);
  EXPECT_EQ(shop(), "") << "Enter closes it";

  press(Key::Enter);
  press(Key::Escape);
  EXPECT_EQ(shop(), "") << "Escape closes it";
  EXPECT_EQ(game->screen, screenGame) << "and does not open the options";
  press(Key::Escape);
  EXPECT_EQ(game->screen, screenOptions) << "with no shop open Escape opens the options";
  game->screen = screenGame;

  // The vendor leaves the list: Enter no longer closes it here, the panel does.
  press(Key::Enter);
  ASSERT_EQ(shop(), "smith");
  proto::Welcome w;
  w.ID = "me";
  w.Vendors = {{"alch", "Alchemist", "40c0ff", "", 2000, 1000}};
  game->handleWelcome(w);
  press(Key::Enter);
  EXPECT_EQ(shop(), "smith");
  engine::Image img(kCanvasW, kCanvasH);
  game->drawShopPanel(img);
  EXPECT_EQ(shop(), "") << "the panel closes a shop whose vendor is gone";

  // No vendors at all: the shop closes on the next update.
  w.Vendors = {{"smith", "Smith", "ff8800", "", 1000, 1000}};
  game->handleWelcome(w);
  press(Key::Enter);
  ASSERT_EQ(shop(), "smith");
  w.Vendors.clear();
  game->handleWelcome(w);
  step();
  EXPECT_EQ(shop(), "");
}

TEST_F(Town, DigitsBuyTheFirstNineUpgradesOnePerUpdate) {
  standAt(2000, 1050);
  press(Key::Enter);
  ASSERT_EQ(shop(), "alch");
  down(Key::Digit3);
  down(Key::Digit1);
  step();
  up(Key::Digit3);
  up(Key::Digit1);
  EXPECT_EQ(commands(), (std::vector<std::string>{"{\"t\":\"shop_buy\",\"d\":{\"id\":\"a1\"}}\n"}))
      << "digits 1 and 3 together buy only the first";
  press(Key::Digit9);
  EXPECT_EQ(commands(), (std::vector<std::string>{"{\"t\":\"shop_buy\",\"d\":{\"id\":\"a9\"}}\n"}));
  press(Key::Digit0);
  EXPECT_TRUE(commands().empty()) << "the tenth upgrade has no key";
  // No local check: a purchase is sent however short the purse and whatever the level.
  {
    MutexLock lock(game->mu);
    game->view.gold = 0;
  }
  press(Key::Digit2);
  EXPECT_EQ(commands().size(), 1u);
  // Closed, digits buy nothing.
  press(Key::Escape);
  press(Key::Digit1);
  EXPECT_TRUE(commands().empty());
}

TEST_F(Town, TheSwordBlocksShopAndGateButNotTheWardrobe) {
  me().Equipped = 1;
  world.Structures[0].Y = 1219;  // the gate 100 away as well
  standAt(1000, 1119);
  EXPECT_EQ(promptShown(prompts()), 's') << "the prompt still shows";
  press(Key::Enter);
  EXPECT_EQ(shop(), "");
  EXPECT_TRUE(commands().empty()) << "no shop, no gate";

  me().Color = 4;
  standAt(2000, 2100);
  press(Key::Enter);
  EXPECT_EQ(commands(), (std::vector<std::string>{"{\"t\":\"set_color\",\"d\":{\"c\":0}}\n"}))
      << "colour 4 goes to 0";
}

TEST_F(Town, EnterReadiesTheNearestGateEveryTime) {
  standAt(1000, 1850);
  press(Key::Enter);
  press(Key::Enter);
  const std::string ready = "{\"t\":\"gate_ready\",\"d\":{\"g\":\"gate_extract\"}}\n";
  EXPECT_EQ(commands(), (std::vector<std::string>{ready, ready}));
  standAt(1000, 1829);
  press(Key::Enter);
  EXPECT_TRUE(commands().empty()) << "out of reach";
  game->tryStartExpedition();
  EXPECT_TRUE(commands().empty());
  standAt(3000, 2900);
  game->tryStartExpedition();
  EXPECT_EQ(commands(), (std::vector<std::string>{"{\"t\":\"gate_ready\",\"d\":{\"g\":\"portal_2\"}}\n"}));
}

TEST_F(Town, TheWardrobeCyclesTheColourUnlessAShopIsOpenOrThereIsNoSession) {
  me().Color = 2;
  standAt(2000, 1900);
  press(Key::Enter);
  EXPECT_EQ(commands(), (std::vector<std::string>{"{\"t\":\"set_color\",\"d\":{\"c\":3}}\n"}));
  game->play.openShop = "alch";
  game->handleWardrobeInput(keys.Step());
  down(Key::Enter);
  game->handleWardrobeInput(keys.Step());
  up(Key::Enter);
  EXPECT_TRUE(commands().empty());
  game->play.openShop.clear();
  {
    MutexLock lock(game->mu);
    game->net.reset();
  }
  keys.Step();
  down(Key::Enter);
  game->handleWardrobeInput(keys.Step());  // nothing to send through, nothing breaks
  up(Key::Enter);
}

TEST_F(Town, PromptTextsFollowTheGateAndTheColour) {
  standAt(3000, 2900);
  EXPECT_EQ(game->gateLabel("portal_2"), "Enter Dungeon 2");
  me().PortalsDone = {2};
  sync();
  EXPECT_EQ(game->gateLabel("portal_2"), "Re-enter Dungeon 2 (cleared)");
  EXPECT_EQ(game->gateLabel("gate_extract"), "Extract to town");
  me().Color = 3;
  sync();
  EXPECT_EQ(game->nearestWardrobe().color, 3);
}

// ---- drawing ----

// Near-equality for blended pixels (the rasteriser rounds each channel).
::testing::AssertionResult near(Color got, Color want, int tol = 2) {
  if (std::abs(got.r - want.r) <= tol && std::abs(got.g - want.g) <= tol &&
      std::abs(got.b - want.b) <= tol && std::abs(got.a - want.a) <= tol) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "(" << +got.r << "," << +got.g << "," << +got.b << "," << +got.a << ") vs ("
         << +want.r << "," << +want.g << "," << +want.b << "," << +want.a << ")";
}

TEST_F(Town, PromptChipAndRings) {
  standAt(1000, 1850);
  const engine::Image img = prompts();
  // The chip centred at 640, 421..457, filled (16, 13, 23, 216).
  const double w = game->font->Measure("[Enter] Extract to town", 18) + 44;
  const int left = static_cast<int>(std::ceil(640 - w / 2));
  EXPECT_EQ(img.At(left + 12, 439), (Color{16, 13, 23, 255}));
  EXPECT_EQ(img.At(left - 3, 439), kBlack);
  EXPECT_EQ(img.At(640, 418), kBlack);
  EXPECT_EQ(img.At(640, 460), kBlack);
  // The rings around the gate, which stands 150 below the camera point; green for the extract
  // gate. The outer ring at angle 0 crosses (cx + r, cy).
  const double t = game->clock.Seconds();
  const double r = (40 + 8 * (0.5 + 0.5 * std::sin(t / 0.3))) * 1.8;
  const int cx = 640, cy = static_cast<int>(360 + 150 * 1.8);
  const Color ring = img.At(static_cast<int>(cx + r), cy);
  EXPECT_GT(ring.g, 100) << "on the outer ring";
  EXPECT_GT(ring.g, ring.b) << "the extract gate's green";
  const Color inner = img.At(static_cast<int>(cx + 0.6 * r), cy);
  EXPECT_GT(inner.g, 40);
  EXPECT_EQ(img.At(cx + static_cast<int>(0.8 * r), cy), kBlack) << "between the rings";

  // Any other gate is cyan.
  standAt(3000, 2900);
  const engine::Image cyan = prompts();
  const Color c = cyan.At(static_cast<int>(cx + r), 360 + 180);
  EXPECT_GT(c.b, c.g);
  EXPECT_EQ(promptShown(cyan), 'g');
}

TEST_F(Town, GoldChipPlacement) {
  auto chip = [&](int64_t gold, bool vendors, bool grid) {
    {
      MutexLock lock(game->mu);
      game->view.gold = gold;
      if (!vendors) game->shop.vendors.clear();
      game->world.dgWalk.assign(grid ? 4 : 0, true);
    }
    engine::Image img(kCanvasW, kCanvasH);
    img.Fill(kBlack);
    game->drawShopGold(img);
    return img;
  };
  const Color fill{22, 18, 12, 255};  // (22, 18, 12, 232) over black
  engine::Image img = chip(0, true, false);
  EXPECT_EQ(img.At(1262, 59), fill) << "top right under the bar, ending at 1266";
  EXPECT_EQ(img.At(1268, 59), kBlack);
  img = chip(250, true, true);
  EXPECT_EQ(img.At(1040, 229), fill) << "below the minimap with a walk grid";
  EXPECT_EQ(img.At(1034, 229), kBlack);
  EXPECT_EQ(img.At(1262, 59), kBlack);
  img = chip(250, false, true);
  EXPECT_EQ(img.At(1040, 229), fill) << "gold alone shows it";
  img = chip(0, false, true);
  EXPECT_EQ(img.At(1040, 229), kBlack) << "no vendors and no gold: hidden";
}

TEST_F(Town, ShopPanelRowsInTheirThreeStates) {
  // smith's rows: s1 maxed (3/3), s2 short (level 1: 150 > 120), s3 affordable (100).
  {
    MutexLock lock(game->mu);
    game->view.gold = 120;
    game->view.upgradeLevels = {{"s1", 3}, {"s2", 1}};
  }
  game->play.openShop = "smith";
  engine::Image img(kCanvasW, kCanvasH);
  img.Fill(kBlack);
  game->drawShopPanel(img);
  const Color tint{255, 136, 0, 255};
  EXPECT_EQ(img.At(870, 300), kBlack) << "left of the panel";
  EXPECT_EQ(img.At(881, 300), tint) << "the stripe";
  EXPECT_EQ(img.At(1150, 5), (Color{22, 18, 30, 255})) << "the header";
  EXPECT_EQ(img.At(1100, 500), (Color{16, 14, 22, 255})) << "the panel below the rows";
  const Color cards[] = {{20, 20, 24, 255}, {24, 20, 34, 255}, {30, 26, 42, 255}};
  for (int j = 0; j < 3; ++j) {
    const int r = static_cast<int>(shopRowTop(j));
    EXPECT_EQ(img.At(1200, r + 50), cards[j]) << "card " << j;
    EXPECT_EQ(img.At(906, r + 18), (Color{18, 14, 24, 255})) << "badge " << j;
    // The badge's outer diamond: the tint at alpha 224 over the card.
    const Color over = cards[j];
    const auto mix = [](uint8_t s, uint8_t d) {
      return static_cast<uint8_t>(std::min(255, s + d * (255 - 224) / 255));
    };
    EXPECT_TRUE(near(img.At(912, r + 8), {mix(tint.r, over.r), mix(tint.g, over.g), mix(tint.b, over.b), 255}))
        << "badge rim " << j;
  }
  EXPECT_EQ(img.At(1200, static_cast<int>(shopRowTop(3)) + 30), (Color{16, 14, 22, 255}))
      << "three upgrades, three rows";
}

TEST_F(Town, TwelveUpgradesGiveRowsToTheCanvasEdge) {
  game->play.openShop = "alch";
  engine::Image img(kCanvasW, kCanvasH);
  img.Fill(kBlack);
  game->drawShopPanel(img);
  // Rows 0..9 fit on the canvas (the tenth, numbered 10, starts at 666); the rest lie below it.
  for (int j : {0, 5, 9}) {
    EXPECT_EQ(img.At(1200, static_cast<int>(shopRowTop(j)) + 50), (Color{24, 20, 34, 255}))
        << "no gold: every row short";
  }
}

// ---- the scenes ----

class TownScenes : public ::testing::Test {
 protected:
  void SetUp() override { VT_SKIP_WITHOUT_SCENE_ASSETS(); }
};

// Whether a pixel of the box [x0, x1) × [y0, y1) has exactly colour c.
bool anyPixel(const engine::Image& img, int x0, int y0, int x1, int y1, Color c) {
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (img.At(x, y) == c) return true;
    }
  }
  return false;
}

TEST_F(TownScenes, ShopPanelOpenOnTheQuartermaster) {
  const engine::Image img = scenetest::renderScene("shop-open");
  ASSERT_FALSE(img.Empty());
  const Color tint{255, 154, 60, 255};  // ff9a3c
  EXPECT_EQ(img.At(881, 400), tint) << "the stripe";
  EXPECT_EQ(img.At(1150, 5), (Color{22, 18, 30, 255})) << "the header";
  // Vest maxed, edge short, boots affordable, wraps short.
  const Color cards[] = {{20, 20, 24, 255}, {24, 20, 34, 255}, {30, 26, 42, 255}, {24, 20, 34, 255}};
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(img.At(1200, static_cast<int>(shopRowTop(j)) + 50), cards[j]) << "row " << j;
  }
  EXPECT_TRUE(anyPixel(img, 1200, 94, 1256, 112, {119, 119, 119, 255})) << "MAX";
  EXPECT_TRUE(anyPixel(img, 1100, 158, 1256, 176, {170, 112, 80, 255})) << "307 g  (need 47)";
  EXPECT_TRUE(anyPixel(img, 1200, 222, 1256, 240, {255, 215, 74, 255})) << "120 g";
  EXPECT_TRUE(anyPixel(img, 1200, 24, 1262, 42, {255, 215, 74, 255})) << "the purse in the header";
  EXPECT_FALSE(chipTextIn(img, kShopText)) << "80 from the vendor, but no prompt over an open shop";
}

TEST_F(TownScenes, GatePromptWithReadinessAndTheGoldChip) {
  const engine::Image img = scenetest::renderScene("prompts");
  ASSERT_FALSE(img.Empty());
  EXPECT_TRUE(chipTextIn(img, kGateText));
  EXPECT_FALSE(chipTextIn(img, kShopText));
  // The text runs on to its readiness count: its right end is that of the whole line.
  auto font = engine::Font::FromMemory(engine::EmbeddedFontData()).value();
  const double end =
      640 + font->Measure("[Enter] Descend into the Vault  \xe2\x80\x94  1/3 ready", 18) / 2;
  EXPECT_TRUE(anyPixel(img, static_cast<int>(end) - 30, 421, static_cast<int>(end) + 1, 457, kGateText));
  // The outer ring around the gate, 110 above the player, crosses (640 + r, 162) in cyan.
  const double t = 1.0e6 + 0.1;  // the scene's clock at the frame
  const double r = (40 + 8 * (0.5 + 0.5 * std::sin(t / 0.3))) * 1.8;
  const Color ring = img.At(static_cast<int>(640 + r), 162);
  EXPECT_GT(ring.g, 150);
  EXPECT_GT(ring.b, 150);
  EXPECT_LT(ring.r, 120);
  // With a walk grid the gold chip sits below the minimap's place.
  EXPECT_TRUE(anyPixel(img, 1036, 216, 1130, 242, {255, 215, 74, 255}));
  EXPECT_FALSE(anyPixel(img, 1140, 46, 1266, 72, {255, 215, 74, 255}));
}

TEST_F(TownScenes, VendorPromptInReach) {
  const engine::Image img = scenetest::renderScene("prompt-vendor");
  ASSERT_FALSE(img.Empty());
  EXPECT_TRUE(chipTextIn(img, kShopText));
  EXPECT_FALSE(chipTextIn(img, kGateText));
}

}  // namespace
}  // namespace vantrel::client
