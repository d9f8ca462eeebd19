// The minimap panel.
#include "client/draw/minimap.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>

#include "client/draw/fx_layer.h"
#include "client/draw/primitives.h"
#include "client/draw/props.h"
#include "client/shell/game.h"
#include "engine/raster.h"

namespace vantrel::client {
namespace {

// The map area: 214 × 116 pixels from (1044, 84).
constexpr double kAreaX = 1044, kAreaY = 84, kAreaW = 214, kAreaH = 116;
// Opaque, so squares that overlap when the map is scaled very small still give one even colour.
constexpr Color kCellColor{46, 54, 70, 255};

// Folds v into the running hash h. Shifted copies of h take part, so the order of the calls
// counts, and the unsigned arithmetic may wrap.
uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h * 0xFF51AFD7ED558CCDull;
}

// Cells of the grid that have a flag: at most cols · rows, and no more than the list holds.
size_t cellCount(const minimapGrid& g) {
  const auto n = static_cast<uint64_t>(g.walk.size());
  if (g.cols <= 0 || g.rows <= 0) return 0;
  const auto cols = static_cast<uint64_t>(g.cols), rows = static_cast<uint64_t>(g.rows);
  // Dividing instead of multiplying first keeps cols · rows from overflowing. With 10 flags and 4
  // columns, 3 rows exceed 10 / 4 = 2, so the count is 10 and the last row is cut short; 2 rows
  // give 8.
  return static_cast<size_t>(rows > n / cols ? n : cols * rows);
}

// Calls f(cx, cy) for the centre of every walkable cell, row-major.
template <class F>
void forEachWalkableCentre(const minimapGrid& g, F&& f) {
  // When cols is zero or negative n is 0, so the loop body, which divides by cols, never runs.
  const size_t n = cellCount(g);
  const auto cols = static_cast<size_t>(g.cols);
  for (size_t i = 0; i < n; ++i) {
    if (!g.walk[i]) continue;
    const auto col = static_cast<double>(i % cols), row = static_cast<double>(i / cols);
    // With 4 columns and a cell of 100, index 6 is column 2 of row 1 and its centre is (250, 150).
    f((col + 0.5) * g.cell, (row + 0.5) * g.cell);
  }
}

void drawCellSquare(engine::Image& dst, const minimapLayout& l, double cx, double cy) {
  // World to canvas: scale by k, then shift by the origin. drawOverCells maps its positions the
  // same way, so both line up.
  const double px = l.ox + cx * l.k, py = l.oy + cy * l.k;
  engine::FillRect(dst, static_cast<float>(px - l.m / 2), static_cast<float>(py - l.m / 2),
                   static_cast<float>(l.m), static_cast<float>(l.m), kCellColor, false);
}

// Used by the cached and the uncached path alike, so both paint the same squares.
void drawCells(engine::Image& dst, const minimapGrid& g, const minimapLayout& l) {
  forEachWalkableCentre(g, [&](double cx, double cy) { drawCellSquare(dst, l, cx, cy); });
}

// The panel under the cells: the cut-corner box, its outline and the accent line on top.
void drawPanelBox(engine::Image& dst) {
  // The box surrounds the map area with a border of 8 pixels, and its corners are cut by the same
  // 8. These coordinates are written out, so they must be changed together with kAreaX, kAreaY,
  // kAreaW and kAreaH.
  const PointList outline = {{1044, 76},  {1258, 76},  {1266, 84},  {1266, 200},
                             {1258, 208}, {1044, 208}, {1036, 200}, {1036, 84}};
  fillPoly(dst, outline, {8, 10, 18, 204});
  strokePoly(dst, outline, 1.5f, {74, 82, 104, 255});
  engine::FillRect(dst, 1046, 80, 210, 2, {108, 231, 255, 85}, false);
}

// Everything above the cells: cleared rooms, markers, the boss and the local player.
void drawOverCells(engine::Image& dst, const minimapLayout& l, const minimapFrame& f) {
  auto mapX = [&](double x) { return l.ox + x * l.k; };
  auto mapY = [&](double y) { return l.oy + y * l.k; };
  for (const proto::RoomRect& r : f.rooms) {
    engine::FillRect(dst, static_cast<float>(mapX(r.X)), static_cast<float>(mapY(r.Y)),
                     static_cast<float>(r.W * l.k), static_cast<float>(r.H * l.k),
                     {58, 122, 66, 154}, false);
  }
  for (const marker& mk : f.markers) {
    engine::FillCircle(dst, static_cast<float>(mapX(mk.x)), static_cast<float>(mapY(mk.y)),
                       mk.big ? 3.5f : 2.0f, mk.col, false);
  }
  if (f.bossOnFloor) {
    const auto p = static_cast<float>(0.6 + 0.4 * std::sin(4 * f.t));
    const double a = mapX(f.bossX), b = mapY(f.bossY);
    Color ring{154, 68, 68, 136}, diamond{154, 68, 68, 204};
    if (f.bossAlive) {
      ring = {255, 106, 106, static_cast<uint8_t>(120 + 100 * p)};
      diamond = {255, 58, 58, 255};
    }
    drawCircleOutline(dst, a, b, 6 + 2 * static_cast<double>(p), 1.5f, ring);
    const auto fa = static_cast<float>(a), fb = static_cast<float>(b);
    fillPoly(dst, diamondPts(fa, fb, 4.2f), diamond);
    fillPoly(dst, diamondPts(fa, static_cast<float>(b - 1), 1.8f), {255, 224, 224, 255});
  }
  if (f.me) {
    const auto x = static_cast<float>(mapX(f.me->first)), y = static_cast<float>(mapY(f.me->second));
    engine::FillCircle(dst, x, y, 3, {255, 255, 255, 255}, false);
    engine::FillCircle(dst, x, y, 1.6f, {73, 200, 94, 255}, false);
  }
}

}  // namespace

// Fits the bounding box of the walkable centres, not of the whole grid, into the map area, so
// empty borders of the grid take no space.
minimapLayout minimapLayoutOf(const minimapGrid& g) {
  minimapLayout l;
  // Starting from infinities lets the first centre set all four bounds.
  double minX = std::numeric_limits<double>::infinity(), maxX = -minX;
  double minY = minX, maxY = -minX;
  forEachWalkableCentre(g, [&](double cx, double cy) {
    l.ok = true;
    minX = std::min(minX, cx);
    maxX = std::max(maxX, cx);
    minY = std::min(minY, cy);
    maxY = std::max(maxY, cy);
  });
  // Without a walkable cell the bounds are still infinite, so the layout is returned with ok unset
  // and callers draw nothing.
  if (!l.ok) return l;
  l.minX = minX, l.maxX = maxX, l.minY = minY, l.maxY = maxY;
  // A single row or column of cells has no extent, and the minimum of 1 avoids dividing by zero
  // below.
  const double w = std::max(maxX - minX, 1.0), h = std::max(maxY - minY, 1.0);
  // The smaller scale fits both directions, and the spare room is split evenly. Centres spanning x
  // 100 to 2100 and y 100 to 1100 give k = 0.107, ox = 1033.3 and oy = 77.8, so x fills 1044 to
  // 1258 and y starts at 88.5.
  l.k = std::min(kAreaW / w, kAreaH / h);
  l.ox = kAreaX + (kAreaW - w * l.k) / 2 - minX * l.k;
  l.oy = kAreaY + (kAreaH - h * l.k) / 2 - minY * l.k;
  // Neighbouring squares touch at this side, and the lower limit keeps cells visible on very large
  // grids.
  l.m = std::max(g.cell * l.k, 1.5);
  return l;
}

// Covers everything the cached cells depend on. The canvas size belongs to it because
// rebuildMinimapCells clips the picture to the canvas.
uint64_t minimapGridKey(int64_t cols, int64_t rows, double cell, const std::vector<bool>& walk,
                        int canvasW, int canvasH) {
  uint64_t h = mix(0, static_cast<uint64_t>(cols));
  h = mix(h, static_cast<uint64_t>(rows));
  h = mix(h, std::bit_cast<uint64_t>(cell));
  h = mix(h, walk.size());
  h = mix(h, std::hash<std::vector<bool>>{}(walk));
  h = mix(h, static_cast<uint64_t>(static_cast<uint32_t>(canvasW)));
  return mix(h, static_cast<uint64_t>(static_cast<uint32_t>(canvasH)));
}

void rebuildMinimapCells(minimapCache& cache, int canvasW, int canvasH) {
  ++cache.rebuilds;
  // Set even if no cell turns out to be walkable; otherwise drawMinimap would rebuild on every
  // frame for such a grid.
  cache.built = true;
  cache.layout = minimapLayoutOf(cache.grid);
  // The old picture and its offset are dropped before the early returns, so neither outlives the
  // grid it was made from.
  cache.cells = engine::Image();
  cache.cellsX = cache.cellsY = 0;
  const minimapLayout& l = cache.layout;
  if (!l.ok) return;
  // The squares reach half a side beyond the outermost centres; a pixel of margin covers the
  // rounding of their edges. Only what lands on the canvas is kept.
  const double half = l.m / 2 + 1;
  const double left = std::floor(l.ox + l.minX * l.k - half);
  const double top = std::floor(l.oy + l.minY * l.k - half);
  const double right = std::ceil(l.ox + l.maxX * l.k + half);
  const double bottom = std::ceil(l.oy + l.maxY * l.k + half);
  // Clamped while still a double, since converting a value outside the range of int is undefined.
  const int x0 = static_cast<int>(std::clamp(left, 0.0, static_cast<double>(canvasW)));
  const int y0 = static_cast<int>(std::clamp(top, 0.0, static_cast<double>(canvasH)));
  const int x1 = static_cast<int>(std::clamp(right, 0.0, static_cast<double>(canvasW)));
  const int y1 = static_cast<int>(std::clamp(bottom, 0.0, static_cast<double>(canvasH)));
  // The cells lie wholly off the canvas. The layout stays valid, so the panel and its markers are
  // still drawn, just without cells.
  if (x1 <= x0 || y1 <= y0) return;
  // Drawn at the canvas's own coordinates, so every square covers exactly the pixels it covers
  // when drawn on the canvas, then cut out.
  engine::Image full(x1, y1);
  drawCells(full, cache.grid, l);
  cache.cells = full.SubImage(x0, y0, x1 - x0, y1 - y0).Clone();
  // Where the cut-out's top left pixel belongs on the canvas; drawMinimapPanel moves the picture
  // back there.
  cache.cellsX = x0;
  cache.cellsY = y0;
}

// Expects rebuildMinimapCells to have run for the current grid, and draws nothing before that or
// when no cell is walkable.
void drawMinimapPanel(engine::Image& dst, const minimapCache& cache, const minimapFrame& f) {
  if (!cache.built || !cache.layout.ok) return;
  drawPanelBox(dst);
  if (!cache.cells.Empty()) {
    engine::DrawImageOptions op;
    op.geom.Translate(cache.cellsX, cache.cellsY);
    engine::DrawImage(dst, cache.cells, op);
  }
  drawOverCells(dst, cache.layout, f);
}

// Paints the same three layers in the same order, but works out the layout and draws every cell on
// each call.
void drawMinimapUncached(engine::Image& dst, const minimapGrid& g, const minimapFrame& f) {
  const minimapLayout l = minimapLayoutOf(g);
  if (!l.ok) return;
  drawPanelBox(dst);
  drawCells(dst, g, l);
  drawOverCells(dst, l, f);
}

void Game::drawMinimap(engine::Image& dst) {
  minimapCache& cache = drawCaches().minimap;
  minimapFrame& f = cache.frame;
  bool gridChanged = false;
  {
    MutexLock lock(mu);
    if (world.dgWalk.empty() || world.dgCols <= 0 || world.dgRows <= 0) return;
    const uint64_t key = minimapGridKey(world.dgCols, world.dgRows, world.dgCell, world.dgWalk,
                                        dst.Width(), dst.Height());
    if (!cache.built || key != cache.key) {
      gridChanged = true;
      cache.key = key;
      cache.grid.cols = world.dgCols;
      cache.grid.rows = world.dgRows;
      cache.grid.cell = world.dgCell;
      cache.grid.walk = world.dgWalk;
    }
    f.markers.clear();
    for (const auto& [id, e] : view.enemies) {
      if (e.snap.Kind != 5 && e.snap.HP > 0) f.markers.push_back({e.x, e.y, {255, 77, 58, 255}, false});
    }
    for (const proto::VendorInfo& v : shop.vendors) {
      f.markers.push_back({v.X, v.Y, {255, 215, 74, 255}, false});
    }
    for (const proto::StationInfo& s : world.stations) {
      f.markers.push_back({s.X, s.Y, {154, 108, 255, 255}, false});
    }
    const viewPlayer* me = localPlayer();
    for (const auto& [id, s] : view.structures) {
      if (s.snap.Prop == "gate") {
        f.markers.push_back({s.snap.X, s.snap.Y, {106, 224, 138, 255}, true});
      } else if (s.snap.Prop == "portal") {
        const bool done = me != nullptr &&
                          portalIndexDone(me->snap.PortalsDone, portalIndexFromID(s.snap.ID));
        f.markers.push_back({s.snap.X, s.snap.Y,
                             done ? Color{95, 224, 110, 255} : Color{60, 214, 255, 255}, true});
      }
    }
    for (const auto& [id, p] : view.players) {
      if (id != myID) f.markers.push_back({p.x, p.y, {122, 201, 138, 255}, false});
    }
    f.rooms = view.clearedRooms;
    f.bossOnFloor = view.bossOnFloor;
    f.bossAlive = view.bossAlive;
    f.bossX = view.bossX;
    f.bossY = view.bossY;
    f.me.reset();
    if (me != nullptr) f.me.emplace(me->x, me->y);
  }
  // The boss ring pulses on the wall clock, as every other pulse of the game screen does: the
  // menu clock stands still while the game screen is shown, which would freeze it.
  f.t = clock.Seconds();
  if (gridChanged) rebuildMinimapCells(cache, dst.Width(), dst.Height());
  drawMinimapPanel(dst, cache, f);
}

}  // namespace vantrel::client
