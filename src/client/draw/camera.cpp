#include "client/draw/camera.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "client/world/predict.h"

namespace vantrel::client {

ScreenPt worldToScreen(const CameraView& cam, double wx, double wy) {
  return {640 + (wx - cam.camX) * cam.camZoom + cam.shakeOffX,
          360 + (wy - cam.camY) * cam.camZoom + cam.shakeOffY};
}

GroundRadii groundRadii(const CameraView& cam, double r) {
  return {r * cam.camZoom, 0.66 * r * cam.camZoom};
}

CellBounds visibleCellBounds(const CameraView& cam, int64_t dgCols, int64_t dgRows, double dgCell) {
  // The negated test also catches a cell size that is not a number, which a plain `dgCell <= 0`
  // would let through.
  if (!(dgCell > 0)) return {};
  // std::clamp passes a NaN through unchanged, and casting one to an integer is undefined, so such
  // cameras stop here.
  if (!std::isfinite(cam.camX) || !std::isfinite(cam.camY) || !std::isfinite(cam.camZoom)) return {};
  // A zoom of zero would divide by zero below, and a negative one would swap the two ends of each
  // range.
  const double z = cam.camZoom <= 0 ? 1 : cam.camZoom;
  // Truncation toward zero, as a cast does; out-of-range values are clamped first so the cast
  // stays defined.
  auto cell = [dgCell](double w) {
    const double v = std::clamp(w / dgCell, -4e18, 4e18);
    return static_cast<int64_t>(v);
  };
  CellBounds b;
  // With camX 1000, zoom 2 and cells of 32, the left edge is 680, cell 21, so minCol is 20; the
  // right edge is 1320, cell 41, so maxCol is 42. A view well outside the grid ends with max below
  // min, which callers' loops treat as empty.
  b.minCol = std::max<int64_t>(cell(cam.camX - 640 / z) - 1, 0);
  b.maxCol = std::min<int64_t>(cell(cam.camX + 640 / z) + 1, dgCols - 1);
  b.minRow = std::max<int64_t>(cell(cam.camY - 360 / z) - 1, 0);
  b.maxRow = std::min<int64_t>(cell(cam.camY + 360 / z) + 1, dgRows - 1);
  return b;
}

bool cellWalkable(const WalkGrid& grid, int64_t c, int64_t r) {
  if (grid.dgWalk == nullptr || c < 0 || r < 0 || c >= grid.dgCols || r >= grid.dgRows) {
    return false;
  }
  const uint64_t i = static_cast<uint64_t>(c) + static_cast<uint64_t>(r) * static_cast<uint64_t>(grid.dgCols);
  // Cells are stored row by row. The size check covers a list shorter than dgCols times dgRows,
  // whose absent cells count as not walkable.
  return i < grid.dgWalk->size() && (*grid.dgWalk)[i];
}

bool isWallCell(const WalkGrid& grid, int64_t c, int64_t r) {
  if (cellWalkable(grid, c, r)) return false;
  static constexpr int kNeighbours[8][2] = {{0, -1}, {0, 1},  {-1, 0}, {1, 0},
                                            {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  // Neighbours off the grid need no special case, since cellWalkable answers false for them. Solid
  // cells surrounded by solid cells get no block.
  for (const auto& d : kNeighbours) {
    if (cellWalkable(grid, c + d[0], r + d[1])) return true;
  }
  return false;
}

void gatherSortables(const SortSources& src, const CellBounds& cells, SortedObjects& objects) {
  std::vector<sortable>& out = objects.list;
  out.clear();
  objects.players.clear();
  objects.enemies.clear();
  const WorldView& w = *src.view;
  for (const auto& [id, p] : w.players) {
    sortable& s = out.emplace_back();
    s.kind = kindPlayer;
    s.ref = objects.players.size();
    objects.players.push_back(p);
    s.depth = p.y;
  }
  for (const auto& [id, e] : w.enemies) {
    if (src.cam != nullptr) {
      const ScreenPt p = worldToScreen(*src.cam, e.x, e.y);
      // Written so that a position that is not a number is drawn, as it always was.
      if (p.x < -kEnemyCullMargin || p.x > 1280 + kEnemyCullMargin || p.y < -kEnemyCullMargin ||
          p.y > 720 + kEnemyCullMargin) {
        continue;
      }
    }
    sortable& s = out.emplace_back();
    s.kind = kindEnemy;
    s.ref = objects.enemies.size();
    objects.enemies.push_back(e);
    s.depth = e.y;
  }
  for (const auto& [id, st] : w.structures) {
    const proto::StructureSnap& m = st.snap;
    if (m.IsWall) {
      sortable& s = out.emplace_back();
      s.ax = m.WallX1;
      s.ay = m.WallY1;
      s.bx = m.WallX2;
      s.by = m.WallY2;
      s.depth = (m.WallY1 + m.WallY2) / 2;
      if (m.Permanent) {
        s.kind = kindPermWall;
        s.capA = s.capB = true;
      } else {
        s.kind = kindSpellWall;
        s.rr = m.Elements.empty() ? 0 : m.Elements.back();
      }
    } else if (m.Permanent) {
      sortable& s = out.emplace_back();
      s.kind = kindTopProp;
      s.ax = m.X;
      s.ay = m.Y;
      s.rr = m.Radius;
      s.prop = m.Prop;
      s.tag = m.ID;
      s.depth = m.Y;
    }
  }
  // Without a walk list no cell is walkable, so none is a wall.
  if (src.grid != nullptr && src.grid->dgWalk != nullptr && !src.grid->dgWalk->empty()) {
    for (int64_t r = cells.minRow; r <= cells.maxRow; ++r) {
      for (int64_t c = cells.minCol; c <= cells.maxCol; ++c) {
        if (!isWallCell(*src.grid, c, r)) continue;
        sortable& s = out.emplace_back();
        s.kind = kindWallCell;
        s.cx = c;
        s.cy = r;
        s.depth = static_cast<double>(r) * src.grid->dgCell;
      }
    }
  }
  if (src.decor != nullptr) {
    for (const decorDepth& d : *src.decor) {
      sortable& s = out.emplace_back();
      s.kind = kindDecorProp;
      s.di = d.di;
      s.depth = d.y;
    }
  }
  if (src.stations != nullptr) {
    for (const proto::StationInfo& st : *src.stations) {
      sortable& s = out.emplace_back();
      s.kind = kindStation;
      s.ax = st.X;
      s.ay = st.Y;
      s.rr = st.Elem;
      s.depth = st.Y;
    }
  }
}

void sortByDepth(SortedObjects& out) {
  std::vector<sortable>& list = out.list;
  std::vector<SortedObjects::depthKey>& keys = out.keys;
  keys.clear();
  keys.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    // A depth that is not a number would break the order the sort relies on: it goes last.
    sortable& s = list[i];
    if (std::isnan(s.depth)) s.depth = std::numeric_limits<double>::infinity();
    keys.push_back({s.depth, i});
  }
  // The keys compare by depth alone, as the entries always did, so entries of equal depth end
  // up in the order a sort of the entries themselves gives.
  std::sort(keys.begin(), keys.end(),
            [](const SortedObjects::depthKey& a, const SortedObjects::depthKey& b) {
              return a.depth < b.depth;
            });
  std::vector<sortable>& moved = out.moved;
  moved.clear();
  moved.reserve(list.size());
  for (const SortedObjects::depthKey& k : keys) moved.push_back(std::move(list[k.at]));
  list.swap(moved);
  moved.clear();
}

}  // namespace vantrel::client
