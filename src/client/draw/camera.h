// The camera projection every world-space drawing uses, the visible cell range, and the
// depth-sorted list of upright world objects a game frame draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/shell/clock.h"
#include "client/world/world_view.h"
#include "proto/control.h"

namespace vantrel::client {

struct WalkGrid;

// The camera as one frame sees it: the world point (camX, camY) is drawn at the canvas centre
// (640, 360), camZoom canvas pixels per world unit, plus this frame's shake offset in pixels.
struct CameraView {
  double camX = 0, camY = 0;
  double camZoom = 1.8;
  double shakeOffX = 0, shakeOffY = 0;
};

// A point on the canvas, in pixels.
struct ScreenPt {
  double x = 0, y = 0;
};

// World point → canvas point: 640 + (wx − camX)·camZoom + shakeOffX, likewise for y.
ScreenPt worldToScreen(const CameraView& cam, double wx, double wy);
// Canvas pixels per world unit.
inline double camScale(const CameraView& cam) { return cam.camZoom; }

// Canvas radii of the flattened ground ellipse standing for a circle of world radius r.
struct GroundRadii {
  double rx = 0, ry = 0;
};
GroundRadii groundRadii(const CameraView& cam, double r);
// How far above its ground point an airborne thing is drawn, in canvas pixels.
inline double isoLift(const CameraView& cam) { return 8 * camScale(cam); }

// An inclusive range of grid cells; empty when max < min.
struct CellBounds {
  int64_t minCol = 0, maxCol = -1, minRow = 0, maxRow = -1;
};
// The cells the canvas shows plus one cell of margin, clamped to the grid; empty without a
// positive cell size or with a camera that is not finite.
CellBounds visibleCellBounds(const CameraView& cam, int64_t dgCols, int64_t dgRows, double dgCell);

// Whether cell (c, r) is walkable for drawing: the list is present, the cell lies inside the
// grid and its flag is set. Unlike movement, a missing list makes nothing walkable.
bool cellWalkable(const WalkGrid& grid, int64_t c, int64_t r);
// A non-walkable cell with at least one walkable cell among its 8 neighbours: the cells that
// get a wall block.
bool isWallCell(const WalkGrid& grid, int64_t c, int64_t r);

// One upright world object of a frame. Which fields are set depends on the kind. The entries
// stay small, so gathering and sorting thousands of them copies little: a player's or an
// enemy's record lives in SortedObjects beside the list.
struct sortable {
  int kind = 0;
  std::size_t ref = 0;  // kinds 0 and 1: the index of the record in players or enemies
  double ax = 0, ay = 0;  // anchor, or first wall end
  double bx = 0, by = 0;  // second wall end
  double rr = 0;          // prop radius (kind 3), element (kinds 4 and 5)
  int64_t cx = 0, cy = 0;  // wall cell (kind 6)
  int64_t di = 0;          // decor prop index (kind 7)
  bool capA = false, capB = false;
  std::string prop;  // kind 3
  std::string tag;   // kind 3
  double depth = 0;  // world y; smaller is drawn first
};

enum sortKind : int {
  kindPlayer = 0,
  kindEnemy = 1,
  kindPermWall = 2,
  kindTopProp = 3,
  kindStation = 4,
  kindSpellWall = 5,
  kindWallCell = 6,
  kindDecorProp = 7,
};

// A decor prop that joins the sort: its depth (world y) and its index into the decor's list.
struct decorDepth {
  double y = 0;
  int64_t di = 0;
};

// The world state the sorted list is built from; all borrowed, read under the caller's lock.
struct SortSources {
  const WorldView* view = nullptr;                         // required
  const WalkGrid* grid = nullptr;                          // optional: no wall cells
  const std::vector<proto::StationInfo>* stations = nullptr;  // optional
  // The decor props that can show this frame; optional. Only these are sorted, so the cost
  // follows the screen, not the number of props on the map.
  const std::vector<decorDepth>* decor = nullptr;
  // The frame's camera; optional. With it, enemies standing so far off the canvas that nothing
  // of them could show (kEnemyCullMargin pixels beyond its edges) are left out, so the sort and
  // the drawing follow the screen, not the size of the horde.
  const CameraView* cam = nullptr;
};

// How far beyond the canvas edge an enemy's ground point may lie and still be drawn: more than
// the widest thing an enemy draws (the boss sprite and its label) reaches from it.
inline constexpr double kEnemyCullMargin = 512;

// The upright objects of one frame with the copies of the players and enemies they refer to,
// taken under the caller's lock; kept between frames for the capacity of its lists.
struct SortedObjects {
  std::vector<sortable> list;
  std::vector<viewPlayer> players;
  std::vector<viewEnemy> enemies;
  // Scratch of the sort.
  struct depthKey {
    double depth = 0;
    std::size_t at = 0;
  };
  std::vector<depthKey> keys;
  std::vector<sortable> moved;
};

// Fills `out` (cleared first, capacity kept) with the frame's upright objects: players,
// enemies, structures, wall cells of `cells` (rows top to bottom, columns left to right),
// decor props, stations. Structures that are neither walls nor permanent are left out.
void gatherSortables(const SortSources& src, const CellBounds& cells, SortedObjects& out);
// Sorts out.list by depth, ascending; entries of equal depth keep no defined order. A depth
// that is not a number becomes +infinity first (drawn last). Only (depth, index) keys are
// sorted; each entry is then moved once into its place.
void sortByDepth(SortedObjects& out);

}  // namespace vantrel::client
