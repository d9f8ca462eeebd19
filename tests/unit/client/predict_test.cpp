/*
 * Pins how the client moves the local player between server snapshots: where a body may stand on
 * the walk grid, and what one 1/60 s update does to a position. Most movement cases start with the
 * drawn position (x, y) equal to the server's (tx, ty), change the fields under test, call
 * predictLocal once and read the same object back. The expected numbers fix an order inside that
 * call: the server position is extrapolated and the player steps first, then the remaining gap is
 * closed by 12 % or in one jump. Passing a default WalkGrid takes walls out of the picture.
 */
#include "client/world/predict.h"

#include <gtest/gtest.h>

#include <vector>

#include "client/world/world_view.h"

namespace vantrel::client {
namespace {

constexpr double kDt = 1.0 / 60;

// A 10 × 10 grid of 32-unit cells, walkable except column 5 (x 160 to 192).
struct GridFixture : ::testing::Test {
  std::vector<bool> walk;
  WalkGrid grid;

  void SetUp() override {
    walk.assign(100, true);
    // Cells are stored row by row, so column 5 of row r is at index 5 + r * 10.
    for (int r = 0; r < 10; ++r) walk[5 + r * 10] = false;
    // The grid is given the vector's address, so the fixture keeps both together, and a test that
    // resizes the list changes what the grid sees.
    grid = WalkGrid{10, 10, 32, &walk};
  }
};

TEST_F(GridFixture, BodyMustFitOnWalkableCellsInsideTheGrid) {
  struct Case {
    double x, y;
    bool walkable;
    const char* why;
  };
  // The body reaches 14 units each way from its centre. At x = 145.9 its right edge is 159.9,
  // still column 4; at 147 it is 161, in the blocked column 5.
  const Case cases[] = {
      {100, 100, true, "open floor"},
      {145.9, 100, true, "right edge just short of the wall cell"},
      {147, 100, false, "13 units from the wall cell's edge: the half-size is 14"},
      {176, 100, false, "centre on the wall"},
      {206.1, 100, true, "left edge just past the wall"},
      {-10, 100, true, "left of the grid, but -10 and -24 truncate to column 0"},
      {-20, 100, false, "left edge at -34 falls in column -1"},
      {100, -10, true, "above the grid, truncating to row 0"},
      {100, 306, false, "lower edge in row 10, past the grid"},
      {100, 305.9, true, "lower edge in the last row"},
      {310, 100, false, "right edge past the last column"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clientWalkable(grid, c.x, c.y), c.walkable) << c.why << " (" << c.x << ", " << c.y << ")";
  }
}

TEST_F(GridFixture, CellsPastTheEndOfTheListAreNotWalkable) {
  // Row 9 starts at y = 288. A body at 260 ends at 274, in row 8, while one at 280 ends at 294 and
  // needs a cell the list no longer has.
  walk.resize(90);  // the last row is missing from the list
  EXPECT_TRUE(clientWalkable(grid, 100, 260));
  EXPECT_FALSE(clientWalkable(grid, 100, 290));
  EXPECT_FALSE(clientWalkable(grid, 100, 280));  // only the lower edge reaches row 9
}

TEST(WalkGrid, MissingGridBlocksNothing) {
  std::vector<bool> none;
  std::vector<bool> blocked(4, false);
  EXPECT_TRUE(clientWalkable(WalkGrid{}, 50, 50));
  EXPECT_TRUE(clientWalkable(WalkGrid{2, 2, 32, &none}, 50, 50));
  // A cell size of 0 gives no cell to look up, so even an all-blocked list stops nothing. The next
  // line uses the same list with a real cell size to show that it does block.
  EXPECT_TRUE(clientWalkable(WalkGrid{2, 2, 0, &blocked}, 50, 50));
  EXPECT_FALSE(clientWalkable(WalkGrid{2, 2, 32, &blocked}, 20, 20));
}

viewPlayer standing(double x, double y) {
  viewPlayer v;
  v.x = v.tx = x;
  v.y = v.ty = y;
  return v;
}

TEST(PredictLocal, WalkingSpeedDefaultsAndSlowsWhileDowned) {
  struct Case {
    double speed;
    bool downed;
    double perUpdate;  // expected step along x
  };
  // Zero and negative speeds fall back to 150 units per second, 2.5 per update; 240 gives 240 / 60
  // = 4, and a downed player at the default speed covers 1.
  const Case cases[] = {{0, false, 2.5}, {-3, false, 2.5}, {240, false, 4}, {0, true, 1}};
  for (const auto& c : cases) {
    viewPlayer v = standing(100, 100);
    v.snap.Speed = c.speed;
    v.snap.Downed = c.downed;
    v.tx = 100 + c.perUpdate;  // the server agrees, so no pull
    predictLocal(v, 1, 0, WalkGrid{}, kDt);
    EXPECT_NEAR(v.x, 100 + c.perUpdate, 1e-9) << "speed " << c.speed << " downed " << c.downed;
    EXPECT_DOUBLE_EQ(v.y, 100);
  }
}

TEST_F(GridFixture, DiagonalIntoAWallSlidesAlongIt) {
  // A full step would put x at 147.27 and the right edge at 161.27, inside the wall, so x is
  // refused. The axes are tried separately, so y still gets its 1.77.
  viewPlayer v = standing(145.5, 100);
  const double d = 0.7071067811865476;
  v.tx = 145.5;
  v.ty = 100 + d * 2.5;
  predictLocal(v, d, d, grid, kDt);
  EXPECT_DOUBLE_EQ(v.x, 145.5);
  EXPECT_NEAR(v.y, 100 + d * 2.5, 1e-9);

  // Away from the wall both axes move.
  viewPlayer free = standing(100, 100);
  free.tx = free.ty = 100 + d * 2.5;
  predictLocal(free, d, d, grid, kDt);
  EXPECT_NEAR(free.x, 100 + d * 2.5, 1e-9);
  EXPECT_NEAR(free.y, 100 + d * 2.5, 1e-9);
}

TEST(PredictLocal, ServerCorrectionIsGradualUntilTooFar) {
  struct Case {
    double gap;
    bool downed;
    double expectX;
  };
  // A gap of 60 closes by 7.2 in one update. A standing player is still pulled gradually at 70 and
  // jumps at 71; for a downed one the limit lies between 39 and 41.
  const Case cases[] = {
      {60, false, 100 + 60 * 0.12},
      {70, false, 100 + 70 * 0.12},
      {71, false, 171},
      {39, true, 100 + 39 * 0.12},
      {41, true, 141},
  };
  for (const auto& c : cases) {
    viewPlayer v = standing(100, 100);
    v.snap.Downed = c.downed;
    v.tx = 100 + c.gap;
    predictLocal(v, 0, 0, WalkGrid{}, kDt);
    EXPECT_NEAR(v.x, c.expectX, 1e-9) << "gap " << c.gap << " downed " << c.downed;
  }
}

TEST(PredictLocal, DeadPlayerIsHeldAtTheServerPosition) {
  viewPlayer v = standing(100, 100);
  v.snap.Dead = true;
  // The walking animation, its facing and the held direction passed below would each move a living
  // player, so the test shows that death overrides them all.
  v.snap.Anim = 1;
  v.snap.FaceX = 1;
  v.tx = 300;
  v.ty = 40;
  predictLocal(v, 1, 0, WalkGrid{}, kDt);
  EXPECT_EQ(v.x, 300);
  EXPECT_EQ(v.y, 40);
  EXPECT_EQ(v.tx, 300);  // no extrapolation either
}

TEST(PredictLocal, WalkingServerAnimationIsExtrapolatedAlongTheFacing) {
  viewPlayer v = standing(100, 100);
  v.snap.Anim = 1;
  v.snap.FaceX = 0;
  v.snap.FaceY = -1;
  predictLocal(v, 0, 0, WalkGrid{}, kDt);
  EXPECT_NEAR(v.ty, 97.5, 1e-9);
  // The target moves first, from 100 to 97.5, and the player then closes 12 % of that new gap: 0.3
  // units, to 99.7.
  EXPECT_NEAR(v.y, 100 - 2.5 * 0.12, 1e-9);
  EXPECT_DOUBLE_EQ(v.x, 100);
}

TEST(PredictLocal, DownedPlayerTurnsToTheHeldDirection) {
  struct Case {
    double vx, vy;
    uint8_t dir;
  };
  const double d = 0.7071067811865476;
  // Diagonals take the vertical direction: (d, d) gives 0 like straight down, and (-d, -d) gives 1
  // like straight up.
  const Case cases[] = {{1, 0, 3}, {-1, 0, 2}, {0, 1, 0}, {0, -1, 1}, {d, d, 0}, {-d, -d, 1}};
  for (const auto& c : cases) {
    viewPlayer v = standing(100, 100);
    v.snap.Downed = true;
    // 9 is none of the expected directions, so a value left unchanged cannot pass for a correct
    // turn.
    v.snap.Dir = 9;
    predictLocal(v, c.vx, c.vy, WalkGrid{}, kDt);
    EXPECT_EQ(v.snap.Dir, c.dir) << c.vx << ", " << c.vy;
    EXPECT_EQ(v.snap.FaceX, c.vx);
    EXPECT_EQ(v.snap.FaceY, c.vy);
  }
  // Standing still, or walking while not downed, leaves the server's facing alone.
  viewPlayer still = standing(100, 100);
  still.snap.Downed = true;
  still.snap.Dir = 9;
  predictLocal(still, 0, 0, WalkGrid{}, kDt);
  EXPECT_EQ(still.snap.Dir, 9);
  viewPlayer up = standing(100, 100);
  up.snap.Dir = 9;
  predictLocal(up, 1, 0, WalkGrid{}, kDt);
  EXPECT_EQ(up.snap.Dir, 9);
  EXPECT_EQ(up.snap.FaceX, 0);
}

}  // namespace
}  // namespace vantrel::client
