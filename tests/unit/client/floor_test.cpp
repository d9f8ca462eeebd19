// Tileset bands and variants, tiles per cell, the brightness of floor and wall cells, the cell
// image caches and the permanent wall band.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_grid.h"
#include "client/draw/assets.h"
#include "client/draw/floor.h"
#include "client/world/predict.h"

namespace vantrel::client {
namespace {

// The cases fit a band of floor / 3, wrapped at 3: floor 7 gives 2, floor 9 wraps to 0 and floor
// 12 gives 1. Zero and negative floors stay in band 0. The variant runs the other way, as 2 −
// band.
TEST(Floor, BandAndVariantFollowTheFloorNumber) {
  const struct {
    int64_t dungeon;
    int band, variant;
  } cases[] = {{-4, 0, 2}, {0, 0, 2}, {2, 0, 2}, {3, 1, 1}, {5, 1, 1},
               {7, 2, 0},  {9, 0, 2}, {12, 1, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(derelictBand(c.dungeon), c.band) << c.dungeon;
    EXPECT_EQ(derelictVariant(derelictBand(c.dungeon)), c.variant) << c.dungeon;
  }
}

TEST(Floor, TilesPerCell) {
  // The count is the cell size over 1.6 tile widths: 40 / 25.6 = 1.5625. A tile size of 0 must be
  // caught before that division.
  EXPECT_EQ(derelictTilesPerCell(40, 16), 2);  // 1.5625 rounds to 2
  EXPECT_EQ(derelictTilesPerCell(12, 16), 1);  // 0.47 rounds to 0, raised to 1
  EXPECT_EQ(derelictTilesPerCell(40, 0), 1);
  EXPECT_EQ(derelictTilesPerCell(64, 16), 3);  // 2.5: halves round away from zero
  EXPECT_EQ(derelictTilesPerCell(0, 16), 1);
  // A huge cell is drawn from a mosaic of at most kMaxCellImageSide pixels, scaled up.
  EXPECT_EQ(derelictTilesPerCell(65536, 16), 64);
  // The limit has to apply before the conversion to int, since 1e300 does not fit one. 64 tiles of
  // 16 pixels make 1024; a 4000-pixel tile exceeds the limit alone, yet one is still used.
  EXPECT_EQ(derelictTilesPerCell(1e300, 16), 64);
  EXPECT_EQ(derelictTilesPerCell(1e300, 4000), 1);
}

TEST(Floor, FloorCellsDarkenAlongTheirEdges) {
  const TestGrid g({
      "...#",
      "....",
      "#...",
  });
  EXPECT_DOUBLE_EQ(floorBrightness(g.grid, 0, 0), 1 - 0.07 * 2) << "two outside neighbours";
  // The wall at (0, 2) touches this cell only diagonally, so it does not darken it.
  EXPECT_DOUBLE_EQ(floorBrightness(g.grid, 1, 1), 1.0);
  EXPECT_DOUBLE_EQ(floorBrightness(g.grid, 2, 0), 1 - 0.07 * 2) << "outside above, wall right";
  const TestGrid lone({
      "###",
      "#.#",
      "###",
  });
  // Walls on all four sides give the darkest floor, 1 − 4 × 0.07 = 0.72.
  EXPECT_NEAR(floorBrightness(lone.grid, 1, 1), 0.72, 1e-12);
}

TEST(Floor, WallBlocksAreLitFromBelowThenFromTheSides) {
  const TestGrid g({
      "#.##.",
      ".#.#.",
      "##.##",
  });
  // Light from below is tested first, so the open cell on the left does not pull this block down
  // to 0.82.
  EXPECT_DOUBLE_EQ(wallBrightness(g.grid, 2, 0), 1.0) << "walkable below and to the left";
  EXPECT_DOUBLE_EQ(wallBrightness(g.grid, 1, 1), 0.82) << "walkable on both sides";
  EXPECT_DOUBLE_EQ(wallBrightness(g.grid, 3, 1), 0.82) << "walkable to the left";
  EXPECT_DOUBLE_EQ(wallBrightness(g.grid, 3, 0), 0.82) << "walkable to the right";
  EXPECT_DOUBLE_EQ(wallBrightness(g.grid, 0, 2), 0.62) << "walkable only above";
  const TestGrid diagonal({
      "##",
      "#.",
  });
  // An open diagonal neighbour adds no light: the block keeps the same 0.62 as one open only
  // above.
  EXPECT_DOUBLE_EQ(wallBrightness(diagonal.grid, 0, 0), 0.62);
}

engine::Image solid(int w, int h, engine::Color c) {
  engine::Image img(w, h);
  img.Fill(c);
  return img;
}

TEST(Floor, CellImagesAreComposedOncePerVariant) {
  derelictCellCache cache;
  engine::Image tile = solid(16, 16, {200, 0, 0, 255});
  tile.Set(0, 0, {0, 0, 255, 255});
  // The cache owns the image and hands out a pointer to it, so the pointer must not outlive the
  // cache.
  const engine::Image* a = cache.ensureDerelictFloorCell(1, tile, 16, 40);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Width(), 32);  // 2 × 2 tiles
  EXPECT_EQ(a->At(16, 16), (engine::Color{0, 0, 255, 255})) << "each tile placed unscaled";
  EXPECT_EQ(a->At(17, 16), (engine::Color{200, 0, 0, 255}));
  // The slot is kept: another cell size or tile does not rebuild it.
  EXPECT_EQ(cache.ensureDerelictFloorCell(1, solid(8, 8, {}), 8, 400), a);
  // The same pointer alone would not rule out a rebuild in place; the unchanged width does.
  EXPECT_EQ(a->Width(), 32);
  // Variants run from 0 to 2, so 3 has no slot and gives null.
  EXPECT_EQ(cache.ensureDerelictFloorCell(3, tile, 16, 40), nullptr);

  const engine::Image wallTile = solid(16, 24, {0, 90, 0, 255});
  // 64 / 25.6 = 2.5 rounds to three tiles across, so the image is 48 pixels wide. It is square
  // even though the tile is 24 high.
  const engine::Image* w = cache.ensureDerelictWallCell(0, wallTile, 16, 24, 64);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Width(), 48);
  EXPECT_EQ(w->Height(), 48);
  EXPECT_EQ(w->At(47, 47), (engine::Color{0, 90, 0, 255})) << "the last row is cut, not left empty";

  EXPECT_EQ(cache.ensureDerelictHatch(3, nullptr), nullptr);
  DerelictTiles sheet;
  sheet.Img = solid(400, 1032, {1, 2, 3, 255});
  // The sheet's 1032 rows hold three strips of 344, and index 1 reads the second, so this marked
  // pixel at (162, 618) must become the hatch's top left corner.
  sheet.Img.Set(162, 274 + 344, {9, 9, 9, 255});
  EXPECT_EQ(cache.ensureDerelictHatch(-1, &sheet), nullptr);
  const engine::Image* h = cache.ensureDerelictHatch(1, &sheet);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->Width(), 36);
  EXPECT_EQ(h->At(0, 0), (engine::Color{9, 9, 9, 255}));
  EXPECT_EQ(h->At(35, 35), (engine::Color{1, 2, 3, 255}));
}

TEST(Floor, CellImagesCoverTheirCellAtTheirBrightness) {
  engine::Image canvas(200, 200);
  const engine::Image cell = solid(32, 32, {200, 100, 50, 255});
  // Cell (1, 0) of 20-unit cells at zoom 2, camera so that the world origin is at (0, 0).
  const CameraView cam{320, 180, 2, 0, 0};
  // The 32-pixel image is stretched to 20 × 2 = 40 pixels, covering x 40 to 79 and y 0 to 39.
  // Brightness 0.5 halves the colour channels but leaves alpha at 255.
  drawCellImage(canvas, cam, cell, 20, 1, 0, 0.5);
  EXPECT_EQ(canvas.At(40, 0), (engine::Color{100, 50, 25, 255}));
  EXPECT_EQ(canvas.At(79, 39), (engine::Color{100, 50, 25, 255}));
  EXPECT_EQ(canvas.At(39, 0).a, 0);
  EXPECT_EQ(canvas.At(80, 0).a, 0);
  EXPECT_EQ(canvas.At(40, 40).a, 0);
}

TEST(Floor, PermanentWallIsAFlatBand) {
  const CameraView cam{640, 360, 1, 0, 0};  // world = canvas
  engine::Image canvas(100, 100);
  drawIsoWallPiece(canvas, cam, 10, 50, 90, 50, 16);
  // A thickness of 16 reaches 8 to each side of y = 50, so rows 43 and 56 are inside while 40 and
  // 59 are outside.
  EXPECT_EQ(canvas.At(50, 43), (engine::Color{80, 86, 102, 255}));
  EXPECT_EQ(canvas.At(50, 56), (engine::Color{80, 86, 102, 255}));
  EXPECT_EQ(canvas.At(50, 40).a, 0);
  EXPECT_EQ(canvas.At(50, 59).a, 0);
  // A round cap of radius 8 at x = 10 would reach x = 2 and cover this probe.
  EXPECT_EQ(canvas.At(5, 50).a, 0) << "no end caps";
  engine::Image empty(20, 20);
  drawIsoWallPiece(empty, cam, 10, 10, 10, 10, 16);
  EXPECT_EQ(empty.At(10, 10).a, 0) << "a segment of no length draws nothing";
}

TEST(Floor, ClearedRoomsPulseBetweenTheirAlphas) {
  const CameraView cam{640, 360, 1, 0, 0};
  engine::Image canvas(60, 60);
  drawClearedRoomRects(canvas, cam, {{10, 10, 40, 40}}, 0);
  // e = 0.85: fill alpha trunc(36.5) = 36, outline alpha trunc(75.5) = 75.
  EXPECT_EQ(canvas.At(30, 30), (engine::Color{58, 122, 66, 36}));
  // The outline's 75 lies over the fill's 36: 75 + 36 × (1 − 75 / 255) ≈ 100.
  EXPECT_NEAR(canvas.At(10, 30).a, 100, 1) << "the outline over the fill";
  EXPECT_EQ(canvas.At(5, 5).a, 0);
}

}  // namespace
}  // namespace vantrel::client
