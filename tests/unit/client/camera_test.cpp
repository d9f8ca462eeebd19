// The camera projection, the visible cell range, wall-cell selection, the depth-sorted list of
// a frame and the toast's lifetime.
#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "test_grid.h"
#include "client/draw/camera.h"
#include "client/world/predict.h"

namespace vantrel::client {
namespace {

// World offsets are multiplied by the zoom, then the centre (640, 360) and the shake (3, -4) are
// added. For x = 110 that is (110 - 100) * 2 + 640 + 3 = 663.
TEST(Camera, ProjectsAroundTheCanvasCentreWithShake) {
  const CameraView cam{100, 50, 2, 3, -4};
  const ScreenPt c = worldToScreen(cam, 100, 50);
  EXPECT_DOUBLE_EQ(c.x, 643);
  EXPECT_DOUBLE_EQ(c.y, 356);
  const ScreenPt p = worldToScreen(cam, 110, 40);
  EXPECT_DOUBLE_EQ(p.x, 663);
  EXPECT_DOUBLE_EQ(p.y, 336);
  const GroundRadii g = groundRadii(cam, 10);
  EXPECT_DOUBLE_EQ(g.rx, 20);
  // The vertical radius is 0.66 of the horizontal one, 20 * 0.66, which flattens circles on the
  // ground. Neither radius includes the shake.
  EXPECT_DOUBLE_EQ(g.ry, 13.2);
  EXPECT_DOUBLE_EQ(isoLift(cam), 16);
}

TEST(Camera, VisibleCellBounds) {
  struct Case {
    const char* name;
    CameraView cam;
    double cell;
    CellBounds want;
  };
  // The range has one spare cell on each side. In "middle" the view spans x 644.4 to 1355.6, which
  // is columns 10 to 21, widened to 9 to 22.
  const Case cases[] = {
      // At the origin everything left of and above the map clamps to 0; 640/1.8 = 355.6.
      {"origin", {0, 0, 1.8}, 64, {0, 6, 0, 4}},
      {"middle", {1000, 600, 1.8}, 64, {9, 22, 5, 13}},
      {"far right clamps to the grid", {5000, 600, 1}, 64, {67, 49, 2, 16}},
      {"zero zoom counts as 1", {640, 360, 0}, 64, {0, 21, 0, 12}},
      {"no cell size", {0, 0, 1.8}, 0, {0, -1, 0, -1}},
      {"negative cell size", {0, 0, 1.8}, -5, {0, -1, 0, -1}},
      {"camera not a number", {std::nan(""), 0, 1.8}, 64, {0, -1, 0, -1}},
      {"infinite camera", {0, -HUGE_VAL, 1.8}, 64, {0, -1, 0, -1}},
      {"zoom not a number", {0, 0, std::nan("")}, 64, {0, -1, 0, -1}},
  };
  for (const Case& c : cases) {
    // The grid has 50 columns and 30 rows, and both ends of a range are included. A range with its
    // maximum below its minimum, such as 67 to 49 or 0 to -1, is empty, so a loop over it does
    // nothing.
    const CellBounds b = visibleCellBounds(c.cam, 50, 30, c.cell);
    EXPECT_EQ(b.minCol, c.want.minCol) << c.name;
    EXPECT_EQ(b.maxCol, c.want.maxCol) << c.name;
    EXPECT_EQ(b.minRow, c.want.minRow) << c.name;
    EXPECT_EQ(b.maxRow, c.want.maxRow) << c.name;
  }
}


TEST(Camera, WallCellsBorderWalkableCellsIncludingDiagonals) {
  // Cells are given as column, then row: the dot in the last column is (4, 3).
  const TestGrid g({
      "#####",
      "#.###",
      "#####",
      "####.",
      "#####",
  });
  // Every cell around (1, 1) is a wall cell, the diagonal ones included; (3, 1) is two away.
  EXPECT_TRUE(isWallCell(g.grid, 0, 0));
  EXPECT_TRUE(isWallCell(g.grid, 2, 2));
  EXPECT_TRUE(isWallCell(g.grid, 1, 2));
  EXPECT_FALSE(isWallCell(g.grid, 3, 1));
  EXPECT_FALSE(isWallCell(g.grid, 1, 1)) << "a walkable cell is never a wall";
  // (3, 2) touches (4, 3) only diagonally.
  EXPECT_TRUE(isWallCell(g.grid, 3, 2));
  // Outside the grid nothing is walkable; a missing or short list makes nothing walkable.
  EXPECT_FALSE(cellWalkable(g.grid, -1, 1));
  EXPECT_FALSE(cellWalkable(g.grid, 5, 3));
  WalkGrid none{5, 5, 10, nullptr};
  EXPECT_FALSE(isWallCell(none, 0, 0));
  std::vector<bool> shortList(3, true);
  // The list covers only the first 3 of 25 cells. Cell (2, 0) has index 2 and is read; (3, 0) has
  // index 3, past the end, and counts as not walkable.
  WalkGrid truncated{5, 5, 10, &shortList};
  EXPECT_TRUE(cellWalkable(truncated, 2, 0));
  EXPECT_FALSE(cellWalkable(truncated, 3, 0));
}

// All structures get the same numbers, so the depth shows which field was used: a wall sorts by
// the middle of its ends, (40 + 60) / 2 = 50, and a prop by its Y of 70.
proto::StructureSnap structure(std::string id, bool wall, bool perm) {
  proto::StructureSnap s;
  s.ID = std::move(id);
  s.IsWall = wall;
  s.Permanent = perm;
  s.X = 5;
  s.Y = 70;
  s.Radius = 12;
  s.Prop = "crate";
  s.WallX1 = 0;
  s.WallY1 = 40;
  s.WallX2 = 100;
  s.WallY2 = 60;
  s.Elements = {1, 2};
  return s;
}

TEST(Camera, SortedListKindsAndDepths) {
  WorldView w;
  w.players["a"].y = 15;
  w.players["a"].snap.ID = "a";
  w.enemies["e"].y = 44;
  w.structures["permwall"].snap = structure("permwall", true, true);
  w.structures["spellwall"].snap = structure("spellwall", true, false);
  w.structures["prop"].snap = structure("prop", false, true);
  w.structures["zone"].snap = structure("zone", false, false);
  const TestGrid g({
      "###",
      "#.#",
      "###",
  });
  const std::vector<proto::StationInfo> stations = {{7, 15, 3}};
  const std::vector<decorDepth> decor = {{21, 5}};  // a prop of the decor list that can show
  SortSources src{&w, &g.grid, &stations, &decor};
  SortedObjects objects;
  gatherSortables(src, CellBounds{0, 2, 0, 2}, objects);
  std::vector<sortable>& list = objects.list;

  auto count = [&](int kind) {
    return std::count_if(list.begin(), list.end(), [&](const sortable& s) { return s.kind == kind; });
  };
  ASSERT_EQ(list.size(), 1u + 1 + 3 + 8 + 1 + 1) << "the plain structure is not sorted";
  EXPECT_EQ(count(kindWallCell), 8);
  for (const sortable& s : list) {
    switch (s.kind) {
      case kindPlayer:
        EXPECT_EQ(s.depth, 15);
        ASSERT_LT(s.ref, objects.players.size());
        EXPECT_EQ(objects.players[s.ref].snap.ID, "a");
        break;
      case kindEnemy:
        EXPECT_EQ(s.depth, 44);
        ASSERT_LT(s.ref, objects.enemies.size());
        EXPECT_EQ(objects.enemies[s.ref].y, 44);
        break;
      case kindPermWall:
        EXPECT_EQ(s.depth, 50);
        EXPECT_TRUE(s.capA && s.capB);
        EXPECT_EQ(s.bx, 100);
        break;
      case kindSpellWall:
        EXPECT_EQ(s.depth, 50);
        EXPECT_EQ(s.rr, 2) << "the last element";
        EXPECT_FALSE(s.capA || s.capB);
        break;
      case kindTopProp:
        EXPECT_EQ(s.depth, 70);
        EXPECT_EQ(s.tag, "prop");
        EXPECT_EQ(s.prop, "crate");
        EXPECT_EQ(s.rr, 12);
        break;
      case kindWallCell: EXPECT_EQ(s.depth, s.cy * 10.0); break;
      case kindDecorProp: EXPECT_EQ(s.depth, 21); EXPECT_EQ(s.di, 5); break;
      case kindStation: EXPECT_EQ(s.depth, 15); EXPECT_EQ(s.rr, 3); break;
      default: ADD_FAILURE() << "kind " << s.kind;
    }
  }
  // Wall cells in reading order: rows top to bottom, columns left to right.
  std::vector<std::pair<int64_t, int64_t>> cells;
  for (const sortable& s : list) {
    if (s.kind == kindWallCell) cells.emplace_back(s.cy, s.cx);
  }
  EXPECT_TRUE(std::is_sorted(cells.begin(), cells.end()));

  sortByDepth(objects);
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end(),
                             [](const sortable& a, const sortable& b) { return a.depth < b.depth; }));
  // A character in row 1 (y 15) is drawn after the wall cells of row 1 and before row 2's.
  const auto at = [&](auto pred) {
    return std::find_if(list.begin(), list.end(), pred) - list.begin();
  };
  const auto player = at([](const sortable& s) { return s.kind == kindPlayer; });
  const auto row1 = at([](const sortable& s) { return s.kind == kindWallCell && s.cy == 1; });
  const auto row2 = at([](const sortable& s) { return s.kind == kindWallCell && s.cy == 2; });
  EXPECT_LT(row1, player);
  EXPECT_GT(row2, player);
}

TEST(Camera, EnemiesFarOffTheCanvasAreLeftOutOfTheSort) {
  WorldView w;
  // With the camera at (0, 0) and zoom 2, the canvas spans x -320..320 and y -180..180, and an
  // enemy may stand 256 units (512 px) beyond it.
  const std::pair<double, double> kept[] = {{0, 0}, {-575, 0}, {575, 435}, {0, -435}};
  const std::pair<double, double> left[] = {{-577, 0}, {577, 0}, {0, 437}, {1e300, 0}, {-HUGE_VAL, 0}};
  auto place = [&w](const std::string& id, std::pair<double, double> at) {
    w.enemies[id].x = at.first;
    w.enemies[id].y = at.second;
  };
  for (std::size_t i = 0; i < std::size(kept); ++i) place("kept" + std::to_string(i), kept[i]);
  for (std::size_t i = 0; i < std::size(left); ++i) place("left" + std::to_string(i), left[i]);
  const CameraView cam{0, 0, 2};
  SortSources src{&w};
  src.cam = &cam;
  SortedObjects objects;
  gatherSortables(src, CellBounds{}, objects);
  EXPECT_EQ(objects.list.size(), std::size(kept));
  EXPECT_EQ(objects.enemies.size(), std::size(kept));
  src.cam = nullptr;
  gatherSortables(src, CellBounds{}, objects);
  EXPECT_EQ(objects.list.size(), std::size(kept) + std::size(left)) << "without a camera every enemy is sorted";
}

// 1e300 / 64 fits no integer type, and converting such a value directly is undefined in C++. The
// outcome wanted here is an empty range in both directions.
TEST(Camera, NoCellIsVisibleFarBeyondTheMap) {
  const CellBounds b = visibleCellBounds({1e300, -1e300, 1.8}, 50, 30, 64);
  EXPECT_LT(b.maxCol, b.minCol);
  EXPECT_LT(b.maxRow, b.minRow);
}

TEST(Camera, PositionsThatAreNotNumbersSortLast) {
  SortedObjects objects;
  std::vector<sortable>& list = objects.list;
  list.resize(5);
  const double depths[] = {3, std::nan(""), -HUGE_VAL, 1, std::nan("")};
  for (std::size_t i = 0; i < list.size(); ++i) {
    list[i].depth = depths[i];
    list[i].cx = static_cast<int64_t>(i);
  }
  sortByDepth(objects);
  EXPECT_EQ(list[0].cx, 2);
  EXPECT_EQ(list[1].cx, 3);
  EXPECT_EQ(list[2].cx, 0);
  EXPECT_TRUE(std::isinf(list[3].depth) && std::isinf(list[4].depth));
}

TEST(Camera, EqualDepthsKeepTheOrderASortOfTheEntriesGives) {
  // Wall cells of one row, props on one line and characters side by side share a depth: the
  // frame draws them in the order sorting the whole entries by depth always gave.
  SortedObjects objects;
  for (int i = 0; i < 300; ++i) {
    sortable& s = objects.list.emplace_back();
    s.cx = i;
    s.depth = i % 11 == 0 ? std::nan("") : (i * 7919) % 13;
  }
  std::vector<sortable> expected = objects.list;
  for (sortable& s : expected) {
    if (std::isnan(s.depth)) s.depth = HUGE_VAL;
  }
  std::sort(expected.begin(), expected.end(),
            [](const sortable& a, const sortable& b) { return a.depth < b.depth; });
  sortByDepth(objects);
  ASSERT_EQ(objects.list.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(objects.list[i].cx, expected[i].cx) << "at " << i;
  }
}

TEST(Camera, NoGridGivesNoWallCells) {
  WorldView w;
  SortedObjects objects;
  objects.list.resize(3);
  objects.enemies.resize(2);
  gatherSortables(SortSources{&w, nullptr, nullptr, nullptr}, CellBounds{0, 9, 0, 9}, objects);
  EXPECT_TRUE(objects.list.empty()) << "the list is cleared";
  EXPECT_TRUE(objects.enemies.empty());
}

}  // namespace
}  // namespace vantrel::client
