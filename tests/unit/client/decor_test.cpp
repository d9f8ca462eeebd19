// The derelict decor: the hash, the generation rules and their determinism, when the game
// regenerates it, what a frame gathers for the sort, the drawing probed on a canvas, and the
// decor scene of render-frame drawn through the real frame.
#include "client/draw/decor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "client/draw/floor.h"
#include "client/draw/fx_layer.h"
#include "headless_game.h"
#include "scene_fixture.h"
#include "test_grid.h"

namespace vantrel::client {
namespace {

using engine::Color;

// World (0, 0) lands on canvas (640, 360), 1.8 pixels per world unit.
const CameraView kCam{0, 0, 1.8, 0, 0};

// Rooms with pillars, one-cell corridors both ways, corridor crossings and dead ends.
std::vector<std::string> mixedMap() {
  return {
      "############################",
      "#.........####.....#########",
      "#.........####.#...#...#####",
      "#..#......................##",
      "#.........####.....#.#.#..##",
      "#.....#...####.#...#.#.#..##",
      "######.#######.....#.#.#####",
      "######.############..#.#####",
      "######.#############.#.#####",
      "#.......###.................",
      "#.......###.#########.######",
      "#...#...###.#.......#.######",
      "#.......###.#.......#......#",
      "#..........................#",
      "#.......#####.......########",
      "############################",
  };
}

bool sameDecor(const derelictDecor& a, const derelictDecor& b) {
  if (a.decorProps.size() != b.decorProps.size() || a.decorDecals.size() != b.decorDecals.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.decorProps.size(); ++i) {
    const decorProp &p = a.decorProps[i], &q = b.decorProps[i];
    if (p.wx != q.wx || p.wy != q.wy || !(p.src == q.src)) return false;
  }
  for (std::size_t i = 0; i < a.decorDecals.size(); ++i) {
    const decorDecal &p = a.decorDecals[i], &q = b.decorDecals[i];
    if (p.cx != q.cx || p.cy != q.cy || !(p.src == q.src) || p.targetW != q.targetW ||
        p.tilesSrc != q.tilesSrc || p.alpha != q.alpha) {
      return false;
    }
  }
  return true;
}

TEST(DecorHash, KnownValues) {
  const struct {
    int64_t x, y, z;
    uint32_t want;
  } cases[] = {
      {0, 0, 0, 0u},
      // 73856093 ^ (73856093 >> 13) = 73846730; · 1540483477 mod 2^32 = 3044424098;
      // ^ (that >> 15) = 3044388955.
      {1, 0, 0, 3044388955u},
      {0, 1, 0, 882533181u},
      {3, 5, 2, 3502581220u},
      // Negative inputs wrap modulo 2^32: -1 is 0xFFFFFFFF.
      {-1, 0, 0, 3974045178u},
      // Only the low 32 bits of an input count.
      {1 + (int64_t{1} << 32), 0, 0, 3044388955u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hash32(c.x, c.y, c.z), c.want) << c.x << "," << c.y << "," << c.z;
  }
}

TEST(DecorHash, CrateColourOfEachVariant) {
  EXPECT_EQ(crateColorForBand(0), 1);
  EXPECT_EQ(crateColorForBand(1), 0);
  EXPECT_EQ(crateColorForBand(2), 2);
}

// What the cell (c, r) of the grid looks like to the generator.
struct cellShape {
  bool corridor = false;
  int closed = 0;
};
cellShape shapeOf(const WalkGrid& g, int64_t c, int64_t r) {
  const bool up = cellWalkable(g, c, r - 1), down = cellWalkable(g, c, r + 1);
  const bool left = cellWalkable(g, c - 1, r), right = cellWalkable(g, c + 1, r);
  return {(!up && !down && left && right) || (up && down && !left && !right),
          !up + !down + !left + !right};
}

TEST(DecorBuild, CellRulesHoldOnEveryFloor) {
  const TestGrid t(mixedMap());
  const double cell = t.grid.dgCell;
  int props = 0, hatches = 0, markings = 0;
  for (int64_t dungeon = 0; dungeon < 60; ++dungeon) {
    derelictDecor d;
    buildDerelictDecor(t.grid, dungeon, d);
    const int cc = crateColorForBand(derelictVariant(derelictBand(dungeon)));
    for (const decorProp& p : d.decorProps) {
      // Every prop stands inside the cell that made it (a fitting 0.08 cells below its top).
      const auto c = static_cast<int64_t>(std::floor(p.wx / cell));
      const auto r = static_cast<int64_t>(std::floor(p.wy / cell));
      ASSERT_TRUE(cellWalkable(t.grid, c, r)) << c << "," << r;
      const cellShape s = shapeOf(t.grid, c, r);
      EXPECT_FALSE(s.corridor) << "prop in corridor " << c << "," << r << " floor " << dungeon;
      EXPECT_TRUE(s.closed == 1 || s.closed == 2) << "prop at " << c << "," << r;
      // Crates and large items come in the floor's crate colour.
      if (p.src.w == 16) {
        EXPECT_EQ(p.src.y >= 600, cc == 2);
      }
      if (p.src.w == 47) {
        EXPECT_EQ(p.src.x == 504, cc == 1);
      }
      ++props;
    }
    for (const decorDecal& dc : d.decorDecals) {
      const auto c = static_cast<int64_t>(dc.cx / cell), r = static_cast<int64_t>(dc.cy / cell);
      ASSERT_TRUE(cellWalkable(t.grid, c, r));
      const cellShape s = shapeOf(t.grid, c, r);
      if (dc.tilesSrc) {
        EXPECT_EQ(s.closed, 0) << "hatch at " << c << "," << r;
        EXPECT_EQ(dc.src.y, 274 + 344 * d.variant);
        ++hatches;
      } else {
        EXPECT_TRUE(s.corridor) << "marking off a corridor at " << c << "," << r;
        ++markings;
      }
    }
  }
  // The map holds enough of each for the rules above to have been exercised.
  EXPECT_GT(props, 100);
  EXPECT_GT(hatches, 3);
  EXPECT_GT(markings, 50);
}

TEST(DecorBuild, NothingInCellsClosedOnThreeOrFourSides) {
  // Dead ends (three sides closed) and a lone cell (four) never get anything, on any floor.
  const TestGrid t({"#####",
                    "#.#.#",
                    "###.#",
                    "#####"});
  for (int64_t dungeon = 0; dungeon < 300; ++dungeon) {
    derelictDecor d;
    buildDerelictDecor(t.grid, dungeon, d);
    EXPECT_TRUE(d.decorProps.empty() && d.decorDecals.empty()) << "floor " << dungeon;
  }
}

// The first floor on which cell (c, r) gets a prop whose choice (q mod 10) is in [lo, hi].
int64_t floorWithProp(int64_t c, int64_t r, uint32_t lo, uint32_t hi) {
  for (int64_t dungeon = 0;; ++dungeon) {
    const uint32_t h = hash32(c, r, dungeon + 1);
    if (h % 100 < 16 && (h / 7) % 10 >= lo && (h / 7) % 10 <= hi) return dungeon;
  }
}

TEST(DecorBuild, PropsStandAgainstTheClosedSides) {
  // A 3 × 3 room; cells are 10 units, so a cell centre is at (c + 0.5) · 10.
  const TestGrid t({"#####",
                    "#...#",
                    "#...#",
                    "#...#",
                    "#####"});
  const struct {
    int64_t c, r;
    uint32_t lo, hi;  // the choice range that picks the prop
    double wx, wy;
    int srcW;  // 16 crate, 47 large item, 24 fitting
    const char* what;
  } cases[] = {
      {1, 1, 0, 4, 12, 12, 16, "up and left closed: a crate in the corner"},
      {1, 1, 5, 6, 12, 12, 47, "up and left closed: a large item in the corner"},
      {1, 1, 7, 9, 15, 10.8, 24, "up closed: a fitting hung above the centre"},
      {3, 3, 0, 9, 38, 38, 16, "down and right closed: a crate in that corner"},
      {2, 3, 0, 9, 25, 38, 16, "only down closed: against it, centred across"},
      {3, 2, 0, 9, 38, 25, 16, "only right closed: against it, centred down"},
  };
  for (const auto& k : cases) {
    const int64_t dungeon = floorWithProp(k.c, k.r, k.lo, k.hi);
    derelictDecor d;
    buildDerelictDecor(t.grid, dungeon, d);
    bool found = false;
    for (const decorProp& p : d.decorProps) {
      if (std::abs(p.wx - k.wx) < 1e-9 && std::abs(p.wy - k.wy) < 1e-9 && p.src.w == k.srcW) {
        found = true;
      }
    }
    EXPECT_TRUE(found) << k.what << " (floor " << dungeon << ")";
  }
  // The open centre cell never gets a prop.
  for (int64_t dungeon = 0; dungeon < 300; ++dungeon) {
    derelictDecor d;
    buildDerelictDecor(t.grid, dungeon, d);
    for (const decorProp& p : d.decorProps) {
      EXPECT_FALSE(p.wx == 25 && p.wy == 25) << "floor " << dungeon;
    }
  }
}

TEST(DecorBuild, SameGridAndFloorGiveTheSameDecor) {
  const TestGrid a(mixedMap()), b(mixedMap());
  derelictDecor x, y, other;
  buildDerelictDecor(a.grid, 7, x);
  buildDerelictDecor(b.grid, 7, y);
  EXPECT_TRUE(sameDecor(x, y));
  EXPECT_FALSE(x.decorProps.empty());
  buildDerelictDecor(a.grid, 8, other);
  EXPECT_FALSE(sameDecor(x, other));
  // A rebuild into a used record replaces what it held.
  buildDerelictDecor(a.grid, 7, other);
  EXPECT_TRUE(sameDecor(x, other));
  // No grid or no cell size: nothing.
  TestGrid flat(mixedMap());
  flat.grid.dgCell = 0;
  buildDerelictDecor(flat.grid, 7, other);
  EXPECT_TRUE(other.decorProps.empty() && other.decorDecals.empty());
}

// ---- The game's copy, regenerated when the grid or the floor changes ----

proto::Welcome welcomeOf(const std::vector<bool>& walk, int64_t cols, int64_t rows) {
  proto::Welcome w;
  w.ID = "me";
  w.Cols = cols;
  w.Rows = rows;
  w.Cell = 40;
  w.WorldW = static_cast<double>(cols) * 40;
  w.WorldH = static_cast<double>(rows) * 40;
  w.Walk = walk;
  return w;
}

TEST(DecorGame, RegeneratedOnlyWhenTheSampledGridOrTheFloorChanges) {
  HeadlessGame h;
  ASSERT_EQ(h.make(), "");
  Game& g = *h.game;
  const TestGrid t(mixedMap());
  const int64_t cols = t.grid.dgCols, rows = t.grid.dgRows;
  derelictDecor& d = g.drawCaches().decor;

  // No grid yet: empty and reset.
  g.rebuildDerelictDecorIfNeeded();
  EXPECT_TRUE(d.decorProps.empty() && d.decorDecals.empty());
  EXPECT_EQ(d.decorSig, 0u);

  g.handleWelcome(welcomeOf(t.walk, cols, rows));
  {
    MutexLock lock(g.mu);
    g.view.dungeon = 3;
  }
  g.rebuildDerelictDecorIfNeeded();
  TestGrid big(mixedMap());
  big.grid.dgCell = 40;
  derelictDecor want;
  buildDerelictDecor(big.grid, 3, want);
  ASSERT_TRUE(sameDecor(d, want));
  EXPECT_NE(d.decorSig, 0u);

  // A marker prop shows whether the next call regenerated the lists.
  const auto mark = [&] { d.decorProps.push_back({-1, -1, {}}); };
  const auto marked = [&] { return !d.decorProps.empty() && d.decorProps.back().wx == -1; };

  mark();
  g.rebuildDerelictDecorIfNeeded();
  EXPECT_TRUE(marked()) << "an unchanged grid is kept";

  g.handleWelcome(welcomeOf(t.walk, cols, rows));
  g.rebuildDerelictDecorIfNeeded();
  EXPECT_TRUE(marked()) << "an identical grid sent again is kept";

  {
    MutexLock lock(g.mu);
    g.view.dungeon = 4;
  }
  g.rebuildDerelictDecorIfNeeded();
  EXPECT_FALSE(marked()) << "a new floor number regenerates";
  buildDerelictDecor(big.grid, 4, want);
  EXPECT_TRUE(sameDecor(d, want));

  // Cell 37 is sampled: (9, 1), walkable in the map. Closing it changes the signature.
  std::vector<bool> changed = t.walk;
  ASSERT_TRUE(changed[37]);
  changed[37] = false;
  mark();
  g.handleWelcome(welcomeOf(changed, cols, rows));
  g.rebuildDerelictDecorIfNeeded();
  EXPECT_FALSE(marked()) << "a changed sampled cell regenerates";

  // The grid taken away (a welcome without one keeps nothing to dress).
  {
    MutexLock lock(g.mu);
    g.world.dgWalk.clear();
  }
  g.rebuildDerelictDecorIfNeeded();
  EXPECT_TRUE(d.decorProps.empty() && d.decorDecals.empty());
  EXPECT_EQ(d.decorSig, 0u);
}

// ---- What a frame gathers for the sort ----

TEST(DecorSort, OnlyPropsNearTheCanvasJoinTheSort) {
  // A large floor of pillared rooms: props everywhere.
  std::vector<std::string> rows;
  for (int r = 0; r < 200; ++r) {
    std::string row;
    for (int c = 0; c < 200; ++c) {
      const bool wall = r == 0 || c == 0 || r == 199 || c == 199 || (r % 4 == 0 && c % 3 == 0);
      row += wall ? '#' : '.';
    }
    rows.push_back(row);
  }
  TestGrid t(rows);
  t.grid.dgCell = 40;
  derelictDecor d;
  buildDerelictDecor(t.grid, 5, d);
  ASSERT_GT(d.decorProps.size(), 2000u);

  const CameraView cams[] = {{4000, 4000, 1.8, 0, 0}, {4000, 4000, 1.8, 30, -25},
                             {150, 100, 1.8, 0, 0}, {7900, 7950, 1.8, 0, 0}, {-5000, 100, 1.8, 0, 0}};
  for (const CameraView& cam : cams) {
    std::vector<decorDepth> got;
    visibleDecorProps(d, cam, 1280, 720, got);
    // Every prop whose foot is on the canvas or within the margin, and no other, in list order.
    const double m = kDecorCullMargin * cam.camZoom;
    std::vector<decorDepth> want;
    for (std::size_t i = 0; i < d.decorProps.size(); ++i) {
      const ScreenPt s = worldToScreen(cam, d.decorProps[i].wx, d.decorProps[i].wy);
      if (s.x >= -m && s.x <= 1280 + m && s.y >= -m && s.y <= 720 + m) {
        want.push_back({d.decorProps[i].wy, static_cast<int64_t>(i)});
      }
    }
    ASSERT_EQ(got.size(), want.size()) << cam.camX << "," << cam.camY;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].di, want[i].di);
      EXPECT_EQ(got[i].y, want[i].y);
    }
    EXPECT_LT(got.size(), 400u);  // a screenful, not the map
  }

  // The gathered props become kind-7 entries carrying their index and depth.
  std::vector<decorDepth> vis;
  visibleDecorProps(d, cams[0], 1280, 720, vis);
  ASSERT_FALSE(vis.empty());
  WorldView view;
  SortSources src;
  src.view = &view;
  src.decor = &vis;
  SortedObjects objects;
  gatherSortables(src, CellBounds{}, objects);
  const std::vector<sortable>& out = objects.list;
  ASSERT_EQ(out.size(), vis.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i].kind, kindDecorProp);
    EXPECT_EQ(out[i].di, vis[i].di);
    EXPECT_EQ(out[i].depth, vis[i].y);
  }
}

// ---- Drawing ----

engine::Image solid(int w, int h, Color c) {
  engine::Image img(w, h);
  img.Fill(c);
  return img;
}

// One decal of the whole 10 × 10 sheet at the world origin, 20 units wide (36 pixels).
derelictDecor oneDecal(float alpha, bool tiles = false) {
  derelictDecor d;
  d.dgCell = 40;
  d.decorDecals.push_back({0, 0, {0, 0, 10, 10}, 20, tiles, alpha});
  d.decalRowStart = {0, 1};
  return d;
}

TEST(DecorDraw, DecalsAreCentredScaledAndTranslucent) {
  const engine::Image sheet = solid(10, 10, {200, 100, 40, 255});
  engine::Image seven(1280, 720), zero(1280, 720), hatch(1280, 720);
  drawDecorDecals(seven, kCam, oneDecal(0.7f), &sheet, nullptr);
  drawDecorDecals(zero, kCam, oneDecal(0), &sheet, nullptr);
  // 0.7 of every channel, premultiplied: 200 · 0.7 = 140, 255 · 0.7 = 178.5.
  const Color at = zero.At(640, 360);
  EXPECT_EQ(at.r, 140);
  EXPECT_EQ(at.g, 70);
  EXPECT_EQ(at.b, 28);
  EXPECT_NEAR(at.a, 178.5, 1);
  EXPECT_EQ(zero.At(640, 360), seven.At(640, 360)) << "alpha 0 draws as 0.7";
  // 36 pixels wide centred on (640, 360): columns 622..657.
  EXPECT_EQ(zero.At(622, 342), at);
  EXPECT_EQ(zero.At(657, 377), at);
  EXPECT_EQ(zero.At(621, 360), Color{});
  EXPECT_EQ(zero.At(640, 378), Color{});
  // A hatch decal draws the hatch image and nothing without it.
  const engine::Image hatchImg = solid(10, 10, {0, 0, 255, 255});
  drawDecorDecals(hatch, kCam, oneDecal(1, true), &sheet, nullptr);
  EXPECT_EQ(hatch.At(640, 360), Color{});
  drawDecorDecals(hatch, kCam, oneDecal(1, true), &sheet, &hatchImg);
  EXPECT_EQ(hatch.At(640, 360), (Color{0, 0, 255, 255}));
}

TEST(DecorDraw, PropStandsOnItsPointOverAShadow) {
  // A 10 × 20 region, drawn 1.6 · 1.8 = 2.88 pixels per sheet pixel: 28.8 × 57.6 pixels with
  // its bottom centre on (640, 360).
  const engine::Image sheet = solid(40, 40, {30, 200, 90, 255});
  engine::Image img(1280, 720);
  drawDecorProp(img, kCam, sheet, {0, 0, {5, 5, 10, 20}});
  EXPECT_EQ(img.At(640, 359), (Color{30, 200, 90, 255}));
  EXPECT_EQ(img.At(627, 303), (Color{30, 200, 90, 255}));
  EXPECT_EQ(img.At(640, 301), Color{});  // above the top
  // Below the foot only the contact shadow, translucent black.
  const Color shadow = img.At(640, 361);
  EXPECT_EQ(shadow.r, 0);
  EXPECT_GT(shadow.a, 0);
  EXPECT_LT(shadow.a, 255);
  // Without the sheet nothing at all.
  engine::Image none(1280, 720);
  drawDecorProp(none, kCam, engine::Image(), {0, 0, {5, 5, 10, 20}});
  EXPECT_EQ(none.At(640, 361), Color{});
}

// ---- The decor scene through the whole frame ----

// A copy of the assets directory, of links to its files, without the decor prop sheet.
std::string assetsWithoutPropSheet() {
  namespace fs = std::filesystem;
  const fs::path from = scenetest::assetsDir();
  const fs::path to = fs::path(VT_TEST_TMP) / "assets-no-decor-props";
  fs::remove_all(to);
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(from)) {
    const fs::path rel = fs::relative(e.path(), from);
    if (e.is_directory()) {
      fs::create_directories(to / rel);
    } else if (rel != fs::path("minifantasy/SpaceDerelict/Props/Props.png")) {
      fs::create_symlink(e.path(), to / rel);
    }
  }
  return to.string();
}

TEST(DecorScene, DungeonFloorDressedWithEveryKind) {
  VT_SKIP_WITHOUT_SCENE_ASSETS();
  const engine::Image dressed = scenetest::renderScene("floor-decor");
  ASSERT_FALSE(dressed.Empty());
  // The same frame without the prop sheet: everything but the hatches is missing there.
  const engine::Image bare =
      scenetest::renderScene("floor-decor", std::nullopt, "-bare", assetsWithoutPropSheet());
  ASSERT_FALSE(bare.Empty());

  // The camera is on the local player at (740, 380), cells are 40 units: cell (c, r) is
  // centred on canvas (640 + 72 (c − 18), 360 + 72 (r − 9)). Points inside each drawing, as
  // the scene's generator lists them (make_decor_scenes.py --list):
  const struct {
    int x, y;
    const char* what;
  } dressedAt[] = {
      {136, 150, "a fitting hung on the wall above cell (11, 7)"},
      {834, 140, "a large item in the corner of cell (21, 7)"},
      {157, 270, "a crate against the right wall of cell (11, 8)"},
      {496, 250, "a marking in the vertical corridor cell (16, 8)"},
      {280, 360, "a marking in the horizontal corridor cell (13, 9)"},
      {1072, 420, "a large item in cell (24, 11)"},
  };
  for (const auto& p : dressedAt) {
    EXPECT_NE(dressed.At(p.x, p.y), bare.At(p.x, p.y)) << p.what;
  }
  // Open floor away from any decor is the same in both.
  EXPECT_EQ(dressed.At(250, 330), bare.At(250, 330));
  EXPECT_EQ(dressed.At(600, 330), bare.At(600, 330));
}

}  // namespace
}  // namespace vantrel::client
