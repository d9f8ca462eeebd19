// The equipment panel: its keys and what they send, the idle input while it is open, the stat
// texts and the comparison, word wrap and the cut of long names, and the drawing (pixel probes
// and the render-frame scene).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/draw/feedback.h"
#include "client/hud/inventory.h"
#include "engine/text.h"
#include "play_fixture.h"
#include "scene_fixture.h"

namespace vantrel::client {
namespace {

using engine::Color;
using engine::Key;

constexpr Color kGreen{122, 224, 138, 255};
constexpr Color kRed{232, 122, 122, 255};

proto::ItemSnap item(std::string id, std::string name, uint8_t slot, uint8_t rarity,
                     std::vector<proto::ItemStatSnap> stats = {}) {
  proto::ItemSnap it;
  it.ID = std::move(id);
  it.Name = std::move(name);
  it.Slot = slot;
  it.Rarity = rarity;
  it.Stats = std::move(stats);
  return it;
}

// ---- texts ----

TEST(InventoryText, StatAndDeltaTexts) {
  struct Case {
    const char* key;
    double x;
    const char* stat;
    const char* delta;
  };
  const Case cases[] = {
      {"dmgMul", 0.125, "+13% damage", "+13% damage"},  // 12.5 + 0.5
      {"dmgMul", 0.0625, "+6% damage", "+6% damage"},
      {"dmgMul", -0.15, "+-14% damage", "-15% damage"},  // halves away from zero in a difference
      {"dmgMul", -0.004, "+0% damage", "0% damage"},     // rounds to zero: no sign at all
      {"cdMul", -0.1, "-10% cooldown", "-10% cooldown"},
      {"cdMul", 0.0625, "5% cooldown", "+6% cooldown"},  // 6.25 - 0.5 against 6.25 + 0.5
      {"cdMul", -0.125, "-13% cooldown", "-13% cooldown"},
      {"maxHP", 12.9, "+12 HP", "+12 HP"},  // truncated, not rounded
      {"maxHP", -12.9, "+-12 HP", "-12 HP"},
      {"maxHP", -0.5, "+0 HP", "0 HP"},
      {"regenPerSec", 0.25, "+0.2 HP/s", "+0.2 HP/s"},  // the nearest even tenth
      {"regenPerSec", -0.35, "+-0.3 HP/s", "-0.3 HP/s"},
      {"moveMul", 0.08, "+8% move speed", "+8% move speed"},
      {"moveMul", -0.05, "+-4% move speed", "-5% move speed"},
      {"lifestealPct", 3, "+3% lifesteal", "+3% lifesteal"},
      {"lifestealPct", 2.5, "+2% lifesteal", "+2% lifesteal"},
      {"thorns", 1.5, "thorns", "+1.50 thorns"},
      {"thorns", -0.125, "thorns", "-0.12 thorns"},
      {"dmgMul", 1e307, "+inf% damage", "+inf% damage"},  // 100x overflows the double
  };
  for (const Case& c : cases) {
    EXPECT_EQ(statText(c.key, c.x), c.stat) << c.key << " " << c.x;
    EXPECT_EQ(deltaText(c.key, c.x), c.delta) << c.key << " " << c.x;
  }
  // Past the range of a 64-bit integer the integer part is still exact.
  EXPECT_EQ(statText("maxHP", 1e20), "+100000000000000000000 HP");
}

TEST(InventoryText, NamesOfRaritiesAndSlots) {
  EXPECT_EQ(rarityName(0), "Common");
  EXPECT_EQ(rarityName(1), "Rare");
  EXPECT_EQ(rarityName(2), "Epic");
  EXPECT_EQ(rarityName(3), "Legendary");
  EXPECT_EQ(rarityName(4), "Common");
  EXPECT_EQ(rarityColor(2), (Color{176, 108, 232, 255}));
  EXPECT_EQ(slotName(0), "Weapon");
  EXPECT_EQ(slotName(1), "Armor");
  EXPECT_EQ(slotName(5), "Relic");
}

TEST(InventoryText, WrapText) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string text;
    std::size_t width;
    Lines lines;
  };
  const Case cases[] = {
      {"", 30, {}},
      {" \t\n  ", 30, {}},
      // Five words making exactly 30 bytes with single spaces.
      {"amber blade carries eight rune", 30, {"amber blade carries eight rune"}},
      {"amber blade carries eight rune", 29, {"amber blade carries eight", "rune"}},
      // Runs of white space count as one space; the ends are dropped.
      {"  one   two\tthree\n", 30, {"one two three"}},
      {"a supercalifragilistic b c", 5, {"a", "supercalifragilistic", "b c"}},
      {"x y", 0, {"x", "y"}},
      // Widths count bytes: two-byte letters.
      {"\xc3\xa9\xc3\xa9\xc3\xa9 \xc3\xa9\xc3\xa9\xc3\xa9", 13,
       {"\xc3\xa9\xc3\xa9\xc3\xa9 \xc3\xa9\xc3\xa9\xc3\xa9"}},
      {"\xc3\xa9\xc3\xa9\xc3\xa9 \xc3\xa9\xc3\xa9\xc3\xa9", 12,
       {"\xc3\xa9\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9\xc3\xa9"}},
      // A no-break space and an ideographic space separate words too.
      {"un\xc2\xa0" "deux\xe3\x80\x80trois", 30, {"un deux trois"}},
  };
  for (const Case& c : cases) EXPECT_EQ(wrapText(c.text, c.width), c.lines) << c.text;
}

TEST(InventoryText, LongNamesAreCutAtACharacter) {
  EXPECT_EQ(invRowName("Thirteen byte"), "Thirteen byte");
  EXPECT_EQ(invRowName("Fourteen bytes"), "Fourteen byt\xe2\x80\xa6");
  // The twelfth byte is the first half of "é": the cut steps back before it.
  EXPECT_EQ(invRowName("abcdefghijk\xc3\xa9xyz"), "abcdefghijk\xe2\x80\xa6");
  EXPECT_EQ(invRowName(""), "");
}

TEST(InventoryText, ComparisonLinesAndColours) {
  struct Case {
    const char* what;
    proto::ItemSnap selected;
    std::optional<proto::ItemSnap> worn;
    std::vector<CompareLine> lines;
    std::string_view note;
  };
  const Case cases[] = {
      {"a weaker weapon", item("a", "A", 0, 0, {{"dmgMul", 0.1}}),
       item("b", "B", 0, 0, {{"dmgMul", 0.25}}), {{"-15% damage", kRed}}, ""},
      {"a shorter cooldown against an empty slot", item("a", "A", 1, 0, {{"cdMul", -0.1}}),
       std::nullopt, {{"-10% cooldown", kGreen}}, "(slot is empty)"},
      {"a longer cooldown is worse", item("a", "A", 0, 0, {{"cdMul", 0.05}}),
       item("b", "B", 0, 0), {{"+5% cooldown", kRed}}, ""},
      {"the same stats", item("a", "A", 0, 0, {{"maxHP", 10}, {"thorns", 2}}),
       item("b", "B", 0, 0, {{"maxHP", 10}}), {}, "(no net change)"},
      // Amounts of one key are summed; lines follow the fixed key order, not the items'.
      {"sums in order",
       item("a", "A", 0, 0, {{"lifestealPct", 3}, {"dmgMul", 0.1}, {"dmgMul", 0.1}}),
       item("b", "B", 0, 0, {{"maxHP", 10}, {"moveMul", 0.05}, {"thorns", 1}}),
       {{"+20% damage", kGreen}, {"-10 HP", kRed}, {"-5% move speed", kRed},
        {"+3% lifesteal", kGreen}},
       ""},
  };
  for (const Case& c : cases) {
    const Comparison got = compareItems(c.selected, c.worn ? &*c.worn : nullptr);
    ASSERT_EQ(got.lines.size(), c.lines.size()) << c.what;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(got.lines[i].text, c.lines[i].text) << c.what;
      EXPECT_EQ(got.lines[i].color, c.lines[i].color) << c.what;
    }
    EXPECT_EQ(got.note, c.note) << c.what;
  }
}

// ---- keys ----

struct Inventory : PlayFixture {
  // The local player carrying n items (ids i1, i2, ...) and wearing `worn`.
  void carry(int n, std::vector<proto::ItemSnap> worn = {}) {
    snapshot([&](proto::PlayerSnap& p) {
      for (int i = 1; i <= n; ++i) {
        p.Inventory.push_back(item("i" + std::to_string(i), "Item " + std::to_string(i),
                                   static_cast<uint8_t>(i % 3), 0));
      }
      p.EquippedItems = worn;
    });
  }
  void open() {
    game->play.invOpen = true;
    game->play.invSel = 0;
  }
};

TEST_F(Inventory, TabOrIToggleAndEscapeCloses) {
  tap(Key::Tab);
  EXPECT_TRUE(game->play.invOpen);
  game->play.invSel = 2;
  tap(Key::I);
  EXPECT_FALSE(game->play.invOpen);
  EXPECT_EQ(game->play.invSel, 0);
  step();  // I goes up
  tap(Key::I);
  EXPECT_TRUE(game->play.invOpen);
  tap(Key::Escape);
  EXPECT_FALSE(game->play.invOpen);
  EXPECT_EQ(game->screen, screenGame) << "the Escape that closes the panel opens no options";
  step();
  tap(Key::Escape);
  EXPECT_EQ(game->screen, screenOptions) << "with the panel closed Escape opens the options";
}

TEST_F(Inventory, SelectionMovesWrapsAndIsClampedToTheLists) {
  struct Case {
    int items;
    int sel;
    std::vector<Key> keys;  // pressed in one update
    int want;
  };
  const Case cases[] = {
      {0, 0, {Key::ArrowDown}, 1},
      {0, 2, {Key::ArrowDown}, 0},
      {0, 0, {Key::ArrowRight}, 1},
      {2, 0, {Key::ArrowUp}, 4},
      {2, 0, {Key::ArrowLeft}, 4},
      {2, 3, {Key::ArrowDown, Key::ArrowUp}, 3},  // both act
      {2, 9, {}, 4},                              // the list shrank under the selection
      {2, 9, {Key::ArrowDown}, 0},                // clamped, then moved
      {0, -3, {}, 0},
      {8, 7, {Key::ArrowDown}, 8},  // rows past the five drawn are still reached
  };
  for (const Case& c : cases) {
    carry(c.items);
    open();
    game->play.invSel = c.sel;
    for (Key k : c.keys) down(k);
    step();
    for (Key k : c.keys) up(k);
    step();  // the keys go up; nothing moves
    EXPECT_EQ(game->play.invSel, c.want) << c.items << " items from row " << c.sel;
  }
}

TEST(InventoryScroll, TheSelectionStaysAmongTheFiveRowsShown) {
  struct Case {
    int first, sel, items, want;
  };
  const Case cases[] = {
      {0, 7, 8, 0},   // item 4, the fifth: still shown
      {0, 8, 8, 1},   // item 5 scrolls one row
      {0, 10, 8, 3},  // the last item: the list ends with it
      {3, 5, 8, 2},   // above the first shown: it becomes the first
      {3, 1, 8, 3},   // a slot row leaves the list where it was
      {3, 4, 5, 0},   // the list shrank: clamped so that it ends full
      {2, 3, 0, 0},   // nothing carried
      {-4, 0, 8, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(invScrollFor(c.first, c.sel, c.items), c.want)
        << "first " << c.first << ", row " << c.sel << ", " << c.items << " items";
  }
}

TEST_F(Inventory, TheListScrollsWithTheSelection) {
  carry(8);
  tap(Key::Tab);
  ASSERT_TRUE(game->play.invOpen);
  const auto press = [&](Key k, int times) {
    for (int i = 0; i < times; ++i) {
      step();
      tap(k);
    }
  };
  press(Key::ArrowDown, 7);  // row 7: the fifth item
  EXPECT_EQ(game->play.invScroll, 0);
  press(Key::ArrowDown, 1);
  EXPECT_EQ(game->play.invSel, 8);
  EXPECT_EQ(game->play.invScroll, 1) << "the sixth item brings the list up a row";
  press(Key::ArrowUp, 4);  // row 4, the second item: still shown
  EXPECT_EQ(game->play.invScroll, 1);
  press(Key::ArrowUp, 1);
  EXPECT_EQ(game->play.invScroll, 0);
  press(Key::ArrowUp, 4);  // from row 3 over the slots, wrapping to the last item
  EXPECT_EQ(game->play.invSel, 10);
  EXPECT_EQ(game->play.invScroll, 3);
  step();
  tap(Key::Tab);
  step();
  tap(Key::Tab);
  EXPECT_EQ(game->play.invScroll, 0) << "opened again from the top";
}

TEST_F(Inventory, EnterSendsEquipOrUnequip) {
  proto::ItemSnap none = item("", "", 0, 0);
  struct Case {
    int sel;
    std::vector<std::string> lines;  // besides the idle input
  };
  const Case cases[] = {
      {0, {"{\"t\":\"unequip\",\"d\":{\"sl\":0}}\n"}},
      {1, {}},  // an empty entry
      {2, {}},  // a missing entry
      {3, {"{\"t\":\"equip\",\"d\":{\"id\":\"i1\"}}\n"}},
      {4, {"{\"t\":\"equip\",\"d\":{\"id\":\"i2\"}}\n"}},
  };
  for (const Case& c : cases) {
    carry(2, {item("w", "Worn", 0, 1), none});
    open();
    game->play.invSel = c.sel;
    step();
    rawLines();
    tap(Key::Enter);
    std::vector<std::string> want = c.lines;
    want.push_back("{\"t\":\"input\",\"d\":{\"s\":" + std::to_string(game->play.inputSeq) + "}}\n");
    EXPECT_EQ(rawLines(), want) << "row " << c.sel;
  }

  // A slot row holding an item unequips that slot's number.
  carry(0, {none, item("a", "Plate", 1, 2)});
  open();
  game->play.invSel = 1;
  step();
  tap(Key::Enter);
  const auto un = sent<proto::UnequipMsg>("unequip");
  ASSERT_EQ(un.size(), 1u);
  EXPECT_EQ(un[0].Slot, 1);

  // Without a session nothing is sent and nothing breaks.
  {
    MutexLock lock(game->mu);
    game->net.reset();
  }
  game->play.invSel = 1;
  step();
  tap(Key::Enter);
  EXPECT_TRUE(rawLines().empty());
}

TEST_F(Inventory, OnlyTheIdleInputWhileOpenAndInTheUpdateItCloses) {
  snapshot();
  down(Key::ArrowUp);
  down(Key::Q);
  tap(Key::Tab);  // opens
  down(Key::Space);
  step();
  up(Key::Space);
  tap(Key::Tab);  // closes
  const std::vector<std::string> idle = {"{\"t\":\"input\",\"d\":{\"s\":1}}\n",
                                         "{\"t\":\"input\",\"d\":{\"s\":2}}\n",
                                         "{\"t\":\"input\",\"d\":{\"s\":3}}\n"};
  EXPECT_EQ(rawLines(), idle);
  EXPECT_EQ(game->play.locVY, 0);
  EXPECT_EQ(game->play.meditateHoldStart[1], TimePoint{}) << "no meditation hold began";
  {
    MutexLock lock(game->mu);
    EXPECT_TRUE(game->cast.elementQueue.empty()) << "Q loaded nothing";
  }
  step();
  const auto in = sent<proto::Input>("input");
  ASSERT_EQ(in.size(), 1u);
  EXPECT_TRUE(in[0].Up) << "play resumes the update after";
  EXPECT_EQ(in[0].Seq, 4u);
  EXPECT_EQ(game->play.locVY, -1);
}

// ---- drawing ----

struct InventoryDraw : ::testing::Test {
  std::shared_ptr<engine::Font> font = engine::Font::FromMemory(engine::EmbeddedFontData()).value();

  engine::Image draw(int sel, const EquipLists& lists, Color bg = {0, 0, 0, 255}) {
    engine::Image img(1280, 720);
    img.Fill(bg);
    drawInventoryPanel(img, *font, sel, lists);
    return img;
  }
};

template <class Pred>
bool anyPixel(const engine::Image& img, int x0, int y0, int x1, int y1, Pred pred) {
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (pred(img.At(x, y))) return true;
    }
  }
  return false;
}
bool anyExactly(const engine::Image& img, int x0, int y0, int x1, int y1, Color c) {
  return anyPixel(img, x0, y0, x1, y1, [c](Color p) { return p == c; });
}

TEST_F(InventoryDraw, PanelRowsAndTexts) {
  EquipLists lists;
  lists.equipped = {item("w", "Ember Edge", 0, 1), item("", "", 1, 0)};
  for (int i = 0; i < 8; ++i) lists.inventory.push_back(item("i", "Relic", 2, 3));

  const engine::Image white = draw(0, lists, {255, 255, 255, 255});
  EXPECT_EQ(white.At(100, 100), (Color{87, 87, 87, 255})) << "the canvas dimmed by 168";

  const engine::Image img = draw(0, lists);
  EXPECT_EQ(img.At(650, 560), (Color{18, 14, 26, 255})) << "the panel";
  EXPECT_EQ(img.At(630, 252), (Color{50, 40, 72, 255})) << "the selected slot row";
  EXPECT_EQ(img.At(630, 286), (Color{26, 22, 36, 255})) << "an unselected row";
  const Color rule = img.At(500, 161);
  EXPECT_TRUE(rule.r == 255 && rule.g > 200 && rule.b > 100 && rule.b < 130) << "the gold rule";
  EXPECT_TRUE(anyExactly(img, 338, 174, 480, 200, {255, 204, 102, 255})) << "EQUIPMENT";
  EXPECT_TRUE(anyExactly(img, 675, 252, 900, 272, rarityColor(1))) << "the worn weapon's name";

  // Outlines: gold around the selection, the rarity colour around an item, grey without one.
  const auto gold = [](Color p) { return p.r > 180 && p.g > 130 && p.b < p.g - 40; };
  const auto orange = [](Color p) { return p.r > 120 && p.g > p.b + 30 && p.r > p.g + 40; };
  const auto grey = [](Color p) { return p.b > 50 && p.b > p.r + 15; };
  EXPECT_TRUE(anyPixel(img, 400, 236, 600, 240, gold)) << "the selected slot";
  EXPECT_TRUE(anyPixel(img, 400, 353, 600, 356, orange)) << "a legendary item";
  EXPECT_TRUE(anyPixel(img, 400, 270, 600, 274, grey)) << "the empty armour slot";
  EXPECT_FALSE(anyPixel(img, 400, 270, 600, 274, orange));

  // Five item rows (the last from 490 to 520), then "+3 more…" instead of a sixth.
  EXPECT_EQ(img.At(630, 505), (Color{26, 22, 36, 255}));
  EXPECT_EQ(img.At(630, 540), (Color{18, 14, 26, 255})) << "no sixth row";
  const auto noteText = [](Color p) { return p.b > 60 && p.b > p.r + 10 && p.r > 40; };
  EXPECT_TRUE(anyPixel(img, 338, 528, 420, 542, noteText)) << "the more-line";
  lists.inventory.resize(5);
  EXPECT_FALSE(anyPixel(draw(0, lists), 338, 528, 420, 542, noteText)) << "five fit";
}

TEST_F(InventoryDraw, AScrolledListShowsTheSelection) {
  EquipLists lists;
  for (int i = 0; i < 9; ++i) lists.inventory.push_back(item("i", "Item " + std::to_string(i), 0, 0));
  const auto noteText = [](Color p) { return p.b > 60 && p.b > p.r + 10 && p.r > 40; };
  const auto rowFill = [](const engine::Image& img, int top) { return img.At(630, top + 15); };
  constexpr Color kSelected{50, 40, 72, 255}, kIdle{26, 22, 36, 255};

  // The seventh item (row 9) selected, the list from the third: it is the last row shown.
  engine::Image img(1280, 720);
  img.Fill({0, 0, 0, 255});
  drawInventoryPanel(img, *font, 9, lists, 2);
  EXPECT_EQ(rowFill(img, 490), kSelected);
  EXPECT_EQ(rowFill(img, 354), kIdle);
  EXPECT_TRUE(anyPixel(img, 338, 528, 420, 542, noteText)) << "+2 more below";
  EXPECT_TRUE(anyPixel(img, 560, 336, 638, 350, noteText)) << "the count above, by the heading";

  // Drawn with a stale first row (the selection moved under it), the list still shows it.
  const engine::Image stale = draw(11, lists);
  EXPECT_EQ(rowFill(stale, 490), kSelected) << "the last item, at the bottom";
  EXPECT_FALSE(anyPixel(stale, 338, 528, 420, 542, noteText)) << "nothing below the last";
  EXPECT_FALSE(anyPixel(draw(3, lists), 560, 336, 638, 350, noteText)) << "nothing above the first";
}

TEST_F(InventoryDraw, DetailsCompareWithTheWornItem) {
  EquipLists lists;
  lists.equipped = {item("w", "Old Blade", 0, 0, {{"dmgMul", 0.25}})};
  lists.inventory = {item("a", "New Blade", 0, 0, {{"dmgMul", 0.1}, {"lifestealPct", 2}})};
  // Row 3: two stat lines, so "vs equipped:" at 350 and the comparison from 370, 18 apart.
  const engine::Image img = draw(3, lists);
  const auto red = [](Color p) { return p.r > 150 && p.g < p.r - 50 && p.b < p.r - 50; };
  const auto green = [](Color p) { return p.g > 150 && p.r < p.g - 50 && p.b < p.g - 50; };
  EXPECT_TRUE(anyPixel(img, 676, 370, 800, 386, red)) << "-15% damage";
  EXPECT_FALSE(anyPixel(img, 676, 370, 800, 386, green));
  EXPECT_TRUE(anyPixel(img, 676, 388, 800, 404, green)) << "+2% lifesteal";
  EXPECT_TRUE(anyPixel(img, 676, 520, 800, 536, [](Color p) { return p.b > 200 && p.r > 150; }))
      << "[Enter] equip";

  // The worn weapon's row: its stat, then the unequip hint, and no comparison.
  const engine::Image slot = draw(0, lists);
  EXPECT_FALSE(anyPixel(slot, 676, 330, 800, 420, red));
  EXPECT_TRUE(anyPixel(slot, 676, 520, 800, 536, [](Color p) { return p.b > 200 && p.r > 150; }));

  // A row past the end of the list shows the empty slot texts only.
  const engine::Image none = draw(7, lists);
  EXPECT_FALSE(anyPixel(none, 676, 300, 940, 540, [](Color p) { return p.r + p.g + p.b > 420; }));
}

TEST_F(InventoryDraw, HugeTextsStayBounded) {
  // A name and an affix far longer than any line: drawn cut, wrapped within the canvas.
  EquipLists lists;
  proto::ItemSnap big = item("a", std::string(1 << 20, 'W'), 0, 3);
  big.AffixName = std::string(1 << 20, 'x');
  std::string desc;
  for (int i = 0; i < 100000; ++i) desc += "word ";
  big.AffixDesc = desc;
  lists.inventory = {big};
  const engine::Image img = draw(3, lists);
  EXPECT_TRUE(anyPixel(img, 676, 252, 940, 270, [](Color p) { return p.r > 200 && p.g > 120; }));
}

// ---- the frame and the scene ----

TEST_F(Inventory, DrawnByTheFrameOnlyWhileOpen) {
  carry(1);
  engine::Image canvas(kCanvasW, kCanvasH);
  game->Draw(canvas);
  EXPECT_NE(canvas.At(630, 252), (Color{50, 40, 72, 255}));
  open();
  game->Draw(canvas);
  EXPECT_EQ(canvas.At(630, 252), (Color{50, 40, 72, 255}));
}

TEST(InventoryScene, PanelOverTheCamp) {
  VT_SKIP_WITHOUT_SCENE_ASSETS();
  const engine::Image img = scenetest::renderScene("inventory");
  ASSERT_FALSE(img.Empty());

  EXPECT_EQ(img.At(630, 400), (Color{50, 40, 72, 255})) << "the second item's row is selected";
  EXPECT_EQ(img.At(630, 252), (Color{26, 22, 36, 255})) << "the weapon slot is not";
  const auto noteText = [](Color p) { return p.b > 60 && p.b > p.r + 10 && p.r > 40; };
  EXPECT_TRUE(anyPixel(img, 338, 528, 420, 542, noteText)) << "+3 more…";
  // The selected blade: three stats, its affix over three lines, then the comparison.
  const int d = 302 + 3 * 20;
  EXPECT_TRUE(anyExactly(img, 676, 252, 900, 270, rarityColor(2))) << "its name";
  EXPECT_TRUE(anyPixel(img, 676, d + 6, 900, d + 22,
                       [](Color p) { return p.r > 230 && p.g > 170 && p.b < 120; }))
      << "the affix";
  const auto descText = [](Color p) { return p.r > 180 && p.g > 150 && p.b > 100 && p.b < 160; };
  EXPECT_TRUE(anyPixel(img, 676, d + 26 + 17 * 2, 900, d + 26 + 17 * 3, descText))
      << "its third line";
  const int f = d + 26 + 17 * 3 + 28;
  const auto red = [](Color p) { return p.r > 150 && p.g < p.r - 50 && p.b < p.r - 50; };
  const auto green = [](Color p) { return p.g > 150 && p.r < p.g - 50 && p.b < p.g - 50; };
  EXPECT_TRUE(anyPixel(img, 676, f, 800, f + 16, green)) << "+10% damage";
  EXPECT_TRUE(anyPixel(img, 676, f + 18, 800, f + 34, red)) << "+9% cooldown";
  EXPECT_TRUE(anyPixel(img, 676, f + 36, 800, f + 52, green)) << "+3% lifesteal";
}

}  // namespace
}  // namespace vantrel::client
