// The minimap panel: the map's scaling into the panel, the dots of each kind, the boss diamond,
// nothing without a grid, and the cached cell layer drawing exactly what the cells drawn afresh
// would, rebuilt only when the grid changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "client/draw/fx_layer.h"
#include "client/draw/minimap.h"
#include "play_fixture.h"
#include "scene_fixture.h"

namespace vantrel::client {
namespace {

using engine::Color;

// The colour of a pixel covered by a walkable cell and nothing else. In the marker tests, finding
// it means that no marker reaches that pixel.
constexpr Color kCell{46, 54, 70, 255};
constexpr Color kBlack{0, 0, 0, 255};

// A canvas with something under the panel that is not one flat colour.
engine::Image backdrop() {
  // Only the part from x = 980 rightwards is painted, with channels that wrap at 256: at x = 980
  // red is 6860 mod 256 = 204. Neighbouring pixels differ, so a stray write or a wrong blend shows
  // up in a comparison.
  engine::Image img(kCanvasW, kCanvasH);
  for (int y = 0; y < kCanvasH; ++y) {
    for (int x = 980; x < kCanvasW; ++x) {
      img.Set(x, y, {static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 3),
                     static_cast<uint8_t>((x + y) & 0xFF), 255});
    }
  }
  return img;
}

bool samePixels(const engine::Image& a, const engine::Image& b) {
  // Exact equality over the whole canvas, so a change outside the panel is noticed as well.
  return a.ReadPixels() == b.ReadPixels();
}

bool near(Color a, Color b, int tol) {
  // The tolerance applies to each channel separately, alpha included.
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol &&
         std::abs(a.a - b.a) <= tol;
}

std::string str(Color c) {
  // Writes the channels as numbers for failure messages.
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
         ", " + std::to_string(c.a) + ")";
}

minimapGrid gridOf(int64_t cols, int64_t rows, double cell, std::vector<std::pair<int, int>> open) {
  // All cells start closed and only the listed (column, row) pairs are opened. Flags are stored
  // row by row: in a grid of 5 columns, (4, 2) is flag 4 + 2 · 5 = 14.
  minimapGrid g{cols, rows, cell, std::vector<bool>(static_cast<size_t>(cols * rows), false)};
  for (auto [c, r] : open) g.walk[static_cast<size_t>(c + r * cols)] = true;
  return g;
}

// ---- layout ----

TEST(MinimapLayout, OneCellMapScalesBy116) {
  struct Case {
    double cell;
    int left, right, top, bottom;  // the square's first and last pixel columns and rows
  };
  // One centre spans no distance: the span counts as one unit, scaled by min(214, 116) and
  // centred, so the centre lands on (1044 + 49, 84) and the square's side is max(cell · 116, 1.5).
  for (const Case c : {Case{0.05, 1090, 1095, 81, 86}, Case{0.005, 1092, 1093, 83, 84},
                       Case{1, 1035, 1150, 26, 141}}) {
    const minimapGrid g = gridOf(1, 1, c.cell, {{0, 0}});
    const minimapLayout l = minimapLayoutOf(g);
    // The other layout values are checked only once the layout says it is usable.
    ASSERT_TRUE(l.ok);
    EXPECT_DOUBLE_EQ(l.k, 116);
    EXPECT_DOUBLE_EQ(l.m, std::max(c.cell * 116, 1.5));
    engine::Image img(kCanvasW, kCanvasH);
    img.Fill(kBlack);
    // The empty frame has no markers, rooms, boss or player, so only cells can produce the probed
    // colour.
    drawMinimapUncached(img, g, {});
    SCOPED_TRACE("cell " + std::to_string(c.cell));
    // For cell 0.05 the side is 5.8, so the square runs from 1090.1 to 1095.9 and fills columns
    // 1090 to 1095. For 0.005 the minimum of 1.5 applies: 1092.25 to 1093.75 fills 1092 and 1093.
    // Partly covered edge pixels still take the full cell colour and are not blended.
    for (int x : {c.left, c.right}) {
      for (int y : {c.top, c.bottom}) EXPECT_EQ(img.At(x, y), kCell) << x << "," << y;
    }
    // One pixel beyond each of the four sides must be free, which fixes the square's size as well
    // as its place.
    EXPECT_NE(img.At(c.left - 1, 84), kCell);
    EXPECT_NE(img.At(c.right + 1, 84), kCell);
    EXPECT_NE(img.At(1093, c.top - 1), kCell);
    EXPECT_NE(img.At(1093, c.bottom + 1), kCell);
  }
}

TEST(MinimapLayout, TwiceAsWideAsHighScalesByWidthAndCentresVertically) {
  // Centres (5, 5) and (45, 25): 40 wide, 20 high.
  const minimapGrid g = gridOf(5, 3, 10, {{0, 0}, {4, 2}});
  const minimapLayout l = minimapLayoutOf(g);
  ASSERT_TRUE(l.ok);
  // The smaller of 214 / 40 = 5.35 and 116 / 20 = 5.8 is used, so the width fills the panel and
  // the height does not.
  EXPECT_DOUBLE_EQ(l.k, 214.0 / 40);
  EXPECT_DOUBLE_EQ(l.ox + 5 * l.k, 1044);
  EXPECT_DOUBLE_EQ(l.ox + 45 * l.k, 1258);
  // 107 pixels high, 4.5 spare above and below.
  EXPECT_DOUBLE_EQ(l.oy + 5 * l.k, 88.5);
  // The spare height is 116 − 107 = 9, so the first centre is at 84 + 4.5 = 88.5 and the last 107
  // further down.
  EXPECT_DOUBLE_EQ(l.oy + 25 * l.k, 195.5);
  EXPECT_DOUBLE_EQ(l.m, 53.5);

  engine::Image img(kCanvasW, kCanvasH);
  img.Fill(kBlack);
  drawMinimapUncached(img, g, {});
  // The squares are 53.5 wide around their centres, so the first one starts at 1044 − 26.75 =
  // 1017.25 and 88.5 − 26.75 = 61.75. That puts (1018, 62) inside it and column 1016 outside. The
  // point (1151, 142) is halfway between the two centres.
  EXPECT_EQ(img.At(1044, 88), kCell) << "first cell";
  EXPECT_EQ(img.At(1018, 62), kCell) << "a square reaches beyond the panel";
  EXPECT_EQ(img.At(1257, 195), kCell) << "last cell";
  EXPECT_NE(img.At(1151, 142), kCell) << "no cell in between";
  EXPECT_NE(img.At(1016, 88), kCell);
}

TEST(MinimapLayout, NothingWithoutAWalkableCell) {
  // A patterned canvas is used so that even a panel background with no cells on it would count as
  // a change.
  engine::Image img = backdrop();
  const engine::Image before = img.Clone();
  drawMinimapUncached(img, gridOf(4, 3, 10, {}), {});
  drawMinimapUncached(img, minimapGrid{}, {});
  EXPECT_TRUE(samePixels(img, before));
  EXPECT_FALSE(minimapLayoutOf(gridOf(4, 3, 10, {})).ok);
  // Flags past cols · rows are not cells.
  minimapGrid g = gridOf(2, 2, 10, {});
  // A 2 × 2 grid has flags 0 to 3, so this fifth one is set but belongs to no cell.
  g.walk.push_back(true);
  EXPECT_FALSE(minimapLayoutOf(g).ok);
}

// ---- the Game's minimap ----

// A map of 108 × 59 cells of 2 units, all walkable: its centres span 214 × 116, so the world
// point (x, y) lands on the canvas at (1043 + x, 83 + y).
struct MinimapGame : PlayFixture {
  // The base fixture runs first, because the lines below write into the game it prepares.
  void SetUp() override {
    PlayFixture::SetUp();
    MutexLock lock(game->mu);
    // Centres span (108 − 1) · 2 = 214 by (59 − 1) · 2 = 116, exactly the panel's room, so the
    // scale is 1. The first centre, at world 1, lands on 1044, hence the offset of 1043. The
    // probes in the tests rely on these sizes.
    game->world.dgCols = 108;
    game->world.dgRows = 59;
    game->world.dgCell = 2;
    game->world.dgWalk.assign(108 * 59, true);
    viewPlayer me;
    me.snap.ID = "me";
    me.x = 200;
    me.y = 60;
    game->view.players["me"] = me;
  }
  engine::Image draw() {
    engine::Image img(kCanvasW, kCanvasH);
    // Black under the panel keeps the expected colours free of the patterned backdrop. Tests
    // release the game's mutex before they call this.
    img.Fill(kBlack);
    game->drawMinimap(img);
    return img;
  }
  static Color at(const engine::Image& img, double x, double y) {
    // Holds only for the grid from SetUp, where one world unit is one pixel. The casts drop
    // fractions, so callers pass whole coordinates.
    return img.At(1043 + static_cast<int>(x), 83 + static_cast<int>(y));
  }
};

TEST_F(MinimapGame, EachKindOfMarkerHasItsColour) {
  {
    MutexLock lock(game->mu);
    // The records are made by lambdas and stored here, where the analysis sees the lock held.
    auto enemy = [](const char* id, uint8_t kind, int64_t hp, double x) {
      viewEnemy e;
      e.snap.ID = id;
      e.snap.Kind = kind;
      e.snap.HP = hp;
      e.snap.X = x + 50;  // the dot follows the smoothed position, not the snapshot's
      e.x = x;
      e.y = 20;
      return e;
    };
    // All probed markers stand on y = 20 and are 20 units apart, so no dot can reach the probe of
    // its neighbour. The boss and the enemy without HP are here to prove that they get no dot.
    game->view.enemies["e1"] = enemy("e1", 1, 10, 20);
    game->view.enemies["boss"] = enemy("boss", 5, 500, 40);
    game->view.enemies["dead"] = enemy("dead", 2, 0, 60);
    game->shop.vendors.push_back({"smith", "Smith", "d08a3c", "", 80, 20});
    game->world.stations.push_back({100, 20, 2});
    auto structure = [](const char* id, const char* prop, double x) {
      // Only the snapshot is filled in, so a structure's dot comes from the snapshot position,
      // unlike an enemy's.
      viewStructure s;
      s.snap.ID = id;
      s.snap.Prop = prop;
      s.snap.X = x;
      s.snap.Y = 20;
      return s;
    };
    game->view.structures["gate_main"] = structure("gate_main", "gate", 120);
    // The portal's number appears only in its id, so that is what links "portal_2" to the 2 in
    // PortalsDone.
    game->view.structures["portal_2"] = structure("portal_2", "portal", 140);
    game->view.structures["portal_3"] = structure("portal_3", "portal", 160);
    game->view.structures["crate"] = structure("crate", "crate", 180);
    viewPlayer other;
    other.snap.ID = "p2";
    other.x = 200;
    other.y = 20;
    game->view.players["p2"] = other;
    // The done list is the local player's own; the other player's is left empty.
    game->view.players["me"].snap.PortalsDone = {2};
  }
  const engine::Image img = draw();
  struct Case {
    const char* what;
    double x;
    Color c;
  };
  const Case cases[] = {
      {"enemy", 20, {255, 77, 58, 255}},        {"boss enemy: no dot", 40, kCell},
      {"enemy without HP: no dot", 60, kCell},  {"vendor", 80, {255, 215, 74, 255}},
      {"station", 100, {154, 108, 255, 255}},   {"gate", 120, {106, 224, 138, 255}},
      {"portal 2, done", 140, {95, 224, 110, 255}}, {"portal 3, not done", 160, {60, 214, 255, 255}},
      {"a prop that is neither", 180, kCell},   {"other player", 200, {122, 201, 138, 255}},
  };
  for (const Case& c : cases) EXPECT_EQ(at(img, c.x, 20), c.c) << c.what << " " << str(at(img, c.x, 20));
  // Big dots reach 3 pixels out, small ones not.
  EXPECT_EQ(at(img, 122, 20), (Color{106, 224, 138, 255}));
  // The station has a small dot: two pixels from its centre the bare cell is visible again, while
  // the gate's dot still covers that distance.
  EXPECT_EQ(at(img, 102, 20), kCell);
  // The local player: white with a green centre.
  EXPECT_EQ(at(img, 200, 60), (Color{73, 200, 94, 255}));
  EXPECT_EQ(at(img, 202, 60), (Color{255, 255, 255, 255}));
  EXPECT_EQ(at(img, 204, 60), kCell);

  {
    MutexLock lock(game->mu);
    // The finished portal is swapped, so the two colours must change places. A colour tied to
    // position or order would fail.
    game->view.players["me"].snap.PortalsDone = {3};
  }
  const engine::Image after = draw();
  EXPECT_EQ(at(after, 140, 20), (Color{60, 214, 255, 255})) << "portal 2 not done";
  EXPECT_EQ(at(after, 160, 20), (Color{95, 224, 110, 255})) << "portal 3 done";
  {
    MutexLock lock(game->mu);
    // Without the local player there is also no done list to read, so portal 3 goes back to the
    // unfinished colour.
    game->view.players.erase("me");
  }
  const engine::Image alone = draw();
  EXPECT_EQ(at(alone, 200, 60), kCell) << "no local player, no own dot";
  EXPECT_EQ(at(alone, 160, 20), (Color{60, 214, 255, 255})) << "nobody's portals are done";
}

TEST_F(MinimapGame, BossDiamondIsBrightWhileAliveAndDimOnceDefeated) {
  // The probe pixel (1151, 163) lies wholly inside the ring's first segment when its radius is
  // 8 (pulse at its top), and clear of it at radius 6.4 (pulse at its bottom).
  const double seg = std::numbers::pi / 32;
  const double a = 1151.5 - 8 * std::cos(seg) * std::cos(seg);
  const double b = 163.5 - 8 * std::cos(seg) * std::sin(seg);
  struct Case {
    bool alive;
    double seconds;  // the wall clock
    Color ring, diamond;
  };
  // Ring and diamond over the cell colour, source-over.
  const Case cases[] = {
      {true, std::numbers::pi / 8, {255, 113, 116, 255}, {255, 58, 58, 255}},
      {false, std::numbers::pi / 8, {176, 93, 101, 255}, {163, 79, 82, 255}},
      {false, 3 * std::numbers::pi / 8, kCell, {163, 79, 82, 255}},
  };
  for (const Case& c : cases) {
    {
      MutexLock lock(game->mu);
      game->view.bossOnFloor = true;
      game->view.bossAlive = c.alive;
      game->view.bossX = a - 1043;
      game->view.bossY = b - 83;
    }
    t = TimePoint{} + std::chrono::round<std::chrono::nanoseconds>(
                          std::chrono::duration<double>(c.seconds));
    const engine::Image img = draw();
    SCOPED_TRACE(std::string(c.alive ? "alive" : "defeated") + " at " + std::to_string(c.seconds));
    EXPECT_TRUE(near(img.At(1151, 163), c.ring, 2)) << str(img.At(1151, 163));
    EXPECT_TRUE(near(img.At(1146, 162), c.diamond, 1)) << str(img.At(1146, 162));
    EXPECT_EQ(img.At(1143, 161), (Color{255, 224, 224, 255})) << "inner diamond";
  }
  {
    MutexLock lock(game->mu);
    game->view.bossOnFloor = false;
  }
  const engine::Image img = draw();
  EXPECT_EQ(img.At(1146, 162), kCell) << "no boss on the floor";
  EXPECT_EQ(img.At(1143, 161), kCell);
}

// The menu clock stands still on the game screen; the ring's brightness must still follow the
// updates. Around the boss only the ring is drawn between radius 5 and 9 (the diamonds end within
// 4.2 of its centre), so the greenest pixel there grows with the ring's alpha over the cell
// colour.
TEST_F(MinimapGame, BossRingPulsesOverGameUpdates) {
  {
    MutexLock lock(game->mu);
    game->view.bossOnFloor = true;
    game->view.bossAlive = true;
    game->view.bossX = 100;
    game->view.bossY = 60;
  }
  const double menuT = game->menu.menuT;
  auto ringGreen = [&] {
    const engine::Image img = draw();
    int most = 0;
    for (int y = 143 - 10; y <= 143 + 10; ++y) {
      for (int x = 1143 - 10; x <= 1143 + 10; ++x) {
        const double d = std::hypot(x + 0.5 - 1143, y + 0.5 - 143);
        if (d > 5 && d < 9) most = std::max<int>(most, img.At(x, y).g);
      }
    }
    return most;
  };
  int lo = 255, hi = 0;
  for (int i = 0; i < 95; ++i) {  // a whole period of the pulse, 1.57 s
    step();
    const int g = ringGreen();
    lo = std::min(lo, g);
    hi = std::max(hi, g);
  }
  EXPECT_EQ(game->menu.menuT, menuT) << "the menu clock stood still";
  // The alpha runs from 140 to 220 over a period; where the ring's segments overlap it is
  // blended twice, so the greenest pixel rises by more than the single blend's 16 levels.
  EXPECT_GE(hi - lo, 12) << "from " << lo << " to " << hi;
}

TEST_F(MinimapGame, NothingWithoutAGrid) {
  struct Case {
    const char* what;
    int64_t cols, rows;
    bool cells, anyWalkable;
  };
  // Each case takes away one thing the map needs. Where columns or rows are zero the 100 flags
  // remain, so the sizes have to be checked as well as the flags.
  for (const Case c : {Case{"no flags", 10, 10, false, false}, Case{"no columns", 0, 10, true, true},
                       Case{"no rows", 10, 0, true, true},
                       Case{"nothing walkable", 10, 10, true, false}}) {
    {
      MutexLock lock(game->mu);
      game->world.dgCols = c.cols;
      game->world.dgRows = c.rows;
      game->world.dgWalk.assign(c.cells ? 100 : 0, c.anyWalkable);
      // The boss and the local player are present, which shows that markers are left out too when
      // there is no map to place them on.
      game->view.bossOnFloor = true;
    }
    engine::Image img = backdrop();
    const engine::Image before = img.Clone();
    game->drawMinimap(img);
    EXPECT_TRUE(samePixels(img, before)) << c.what;
  }
}

// Irregular grids whose scale is not a whole number, with rooms, markers and the boss over them.
TEST_F(MinimapGame, CachedCellsDrawExactlyWhatFreshCellsDraw) {
  struct Case {
    int64_t cols, rows;
    double cell;
  };
  for (const Case c : {Case{108, 59, 2}, Case{37, 23, 64}, Case{90, 13, 48}, Case{7, 31, 100},
                       Case{301, 170, 40}}) {
    minimapGrid g{c.cols, c.rows, c.cell, {}};
    for (int64_t i = 0; i < c.cols * c.rows; ++i) {
      const uint64_t h = static_cast<uint64_t>(i) * 0x9E3779B97F4A7C15ull;
      g.walk.push_back((h >> 61) < 5);
    }
    const double w = static_cast<double>(c.cols) * c.cell, h = static_cast<double>(c.rows) * c.cell;
    {
      MutexLock lock(game->mu);
      game->world.dgCols = g.cols;
      game->world.dgRows = g.rows;
      game->world.dgCell = g.cell;
      game->world.dgWalk = g.walk;
      game->view.clearedRooms = {{0.1 * w, 0.2 * h, 0.3 * w, 0.25 * h},
                                 {0.5 * w, 0.6 * h, 0.2 * w, 0.3 * h}};
      game->view.bossOnFloor = true;
      game->view.bossAlive = true;
      game->view.bossX = 0.4 * w;
      game->view.bossY = 0.5 * h;
      game->view.players["me"].x = 0.7 * w;
      game->view.players["me"].y = 0.3 * h;
      viewEnemy e;
      e.snap.Kind = 1;
      e.snap.HP = 5;
      e.x = 0.33 * w;
      e.y = 0.77 * h;
      game->view.enemies["e"] = e;
    }
    engine::Image first = backdrop();
    game->drawMinimap(first);
    engine::Image cached = backdrop();  // the second frame draws from the cache as built
    game->drawMinimap(cached);
    EXPECT_TRUE(samePixels(first, cached));

    minimapFrame f;
    {
      MutexLock lock(game->mu);
      f.markers.push_back({0.33 * w, 0.77 * h, {255, 77, 58, 255}, false});
      f.rooms = game->view.clearedRooms;
      f.bossOnFloor = f.bossAlive = true;
      f.bossX = 0.4 * w;
      f.bossY = 0.5 * h;
      f.me.emplace(0.7 * w, 0.3 * h);
    }
    f.t = game->clock.Seconds();
    engine::Image fresh = backdrop();
    drawMinimapUncached(fresh, g, f);
    EXPECT_TRUE(samePixels(cached, fresh)) << c.cols << " × " << c.rows << " cells of " << c.cell;
    EXPECT_NE(cached.At(1100, 150), backdrop().At(1100, 150)) << "the panel is there";
  }
}

TEST_F(MinimapGame, CellLayerIsRedrawnOnlyWhenTheGridChanges) {
  // Held by reference, so the counter read after each draw is the current one.
  const minimapCache& cache = game->drawCaches().minimap;
  // Draws the current grid, rooms and player without the cache, as the picture the cached version
  // must match. The player's position is the one from SetUp, and there is no boss, so the menu
  // time does not matter.
  auto freshImage = [&] {
    minimapGrid g;
    minimapFrame f;
    {
      MutexLock lock(game->mu);
      g = {game->world.dgCols, game->world.dgRows, game->world.dgCell, game->world.dgWalk};
      f.rooms = game->view.clearedRooms;
      f.me.emplace(200, 60);
    }
    engine::Image img(kCanvasW, kCanvasH);
    img.Fill(kBlack);
    drawMinimapUncached(img, g, f);
    return img;
  };
  draw();
  draw();
  // The first draw builds the layer and the second reuses it.
  EXPECT_EQ(cache.rebuilds, 1);

  {
    MutexLock lock(game->mu);
    game->world.dgWalk = std::vector<bool>(108 * 59, true);  // an identical grid replaces it
    game->view.clearedRooms = {{10, 10, 40, 30}};
  }
  EXPECT_TRUE(samePixels(draw(), freshImage())) << "new rooms show";
  EXPECT_EQ(cache.rebuilds, 1) << "rooms are drawn over the cells every frame";

  struct Change {
    const char* what;
    void (*apply)(WorldGeometry&);
  };
  // The changes add up, each made on top of the one before. Flag 108 · 59 − 3 = 6369 lies in the
  // last, partly used 64-bit word of the 6372 flags, which a comparison by whole words could miss.
  // Swapping columns and rows leaves the flags as they are, so the shape must be compared too.
  const Change changes[] = {
      {"one cell closed", [](WorldGeometry& w) { w.dgWalk[108 * 30 + 50] = false; }},
      {"one cell closed in the last word", [](WorldGeometry& w) { w.dgWalk[108 * 59 - 3] = false; }},
      {"cell size", [](WorldGeometry& w) { w.dgCell = 2.5; }},
      {"shape, same cells", [](WorldGeometry& w) { std::swap(w.dgCols, w.dgRows); }},
  };
  int64_t rebuilds = cache.rebuilds;
  for (const Change& c : changes) {
    {
      MutexLock lock(game->mu);
      c.apply(game->world);
    }
    EXPECT_TRUE(samePixels(draw(), freshImage())) << c.what;
    // The expected count goes up by exactly one per change. The draw that follows must leave it
    // there.
    EXPECT_EQ(cache.rebuilds, ++rebuilds) << c.what;
    draw();
    EXPECT_EQ(cache.rebuilds, rebuilds) << c.what << ": once";
  }
}

// ---- the render-frame scenes ----

// How many pixels of the panel have colour c.
int countInPanel(const engine::Image& img, Color c) {
  int n = 0;
  // The area is the map's own, 1044 to 1258 by 84 to 200, widened by 8 pixels on each side: 1044 −
  // 8 = 1036 and 200 + 8 = 208.
  for (int y = 76; y <= 208; ++y) {
    for (int x = 1036; x <= 1266; ++x) n += img.At(x, y) == c;
  }
  return n;
}

TEST(MinimapScene, DungeonFloorWithEveryMarkerKind) {
  VT_SKIP_WITHOUT_SCENE_ASSETS();
  for (const bool alive : {true, false}) {
    const std::string scene = alive ? "minimap" : "minimap-boss-defeated";
    const engine::Image img = scenetest::renderScene(scene);
    ASSERT_FALSE(img.Empty());
    SCOPED_TRACE(scene);
    const struct {
      Color c;
      const char* what;
    } kinds[] = {
        {kCell, "walkable cells"},
        {{255, 77, 58, 255}, "enemies"},
        {{255, 215, 74, 255}, "the vendor"},
        {{154, 108, 255, 255}, "stations"},
        {{106, 224, 138, 255}, "the gate"},
        {{95, 224, 110, 255}, "portal 1, done"},
        {{60, 214, 255, 255}, "portal 2, not done"},
        {{122, 201, 138, 255}, "other players"},
        {{73, 200, 94, 255}, "the local player's centre"},
        {{255, 224, 224, 255}, "the boss diamond's core"},
    };
    for (const auto& k : kinds) EXPECT_GT(countInPanel(img, k.c), 0) << k.what;
    EXPECT_EQ(countInPanel(img, {255, 58, 58, 255}) > 0, alive) << "the bright diamond";
  }
}

}  // namespace
}  // namespace vantrel::client
