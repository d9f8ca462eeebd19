#include "client/world/predict.h"

#include <cmath>

#include "client/world/world_view.h"

namespace vantrel::client {

namespace {

constexpr double kBodyHalf = 14;  // half the body's size for wall tests, world units

// The cell index of a coordinate, truncated towards zero; false when it lies outside [0, n).
bool cellIndex(double v, double cell, int64_t n, int64_t& out) {
  const double q = std::trunc(v / cell);
  if (!(q >= 0) || !(q < static_cast<double>(n))) return false;  // also rejects NaN
  out = static_cast<int64_t>(q);
  return true;
}

bool cellWalkable(const WalkGrid& g, double px, double py) {
  int64_t c = 0, r = 0;
  if (!cellIndex(px, g.dgCell, g.dgCols, c) || !cellIndex(py, g.dgCell, g.dgRows, r)) return false;
  const auto size = static_cast<uint64_t>(g.dgWalk->size());
  const auto uc = static_cast<uint64_t>(c), ur = static_cast<uint64_t>(r);
  const auto cols = static_cast<uint64_t>(g.dgCols);
  if (uc >= size || ur > (size - 1 - uc) / cols) return false;  // index past the list's end
  return (*g.dgWalk)[uc + ur * cols];
}

}  // namespace

bool clientWalkable(const WalkGrid& grid, double px, double py) {
  if (grid.dgWalk == nullptr || grid.dgWalk->empty() || grid.dgCell == 0) return true;
  // The centre cell first, then the right, left, lower and upper edges of the body; each edge
  // test keeps the other axis at the centre's cell.
  return cellWalkable(grid, px, py) && cellWalkable(grid, px + kBodyHalf, py) &&
         cellWalkable(grid, px - kBodyHalf, py) && cellWalkable(grid, px, py + kBodyHalf) &&
         cellWalkable(grid, px, py - kBodyHalf);
}

void predictLocal(viewPlayer& v, double locVX, double locVY, const WalkGrid& grid, double dt) {
  auto& s = v.snap;
  if (s.Dead) {
    v.x = v.tx;
    v.y = v.ty;
    return;
  }
  double speed = s.Speed > 0 ? s.Speed : 150;
  if (s.Downed) speed *= 0.4;

  // x first, then y from the possibly moved x: a diagonal push into a wall slides along it.
  const double nx = v.x + locVX * speed * dt;
  if (clientWalkable(grid, nx, v.y)) v.x = nx;
  const double ny = v.y + locVY * speed * dt;
  if (clientWalkable(grid, v.x, ny)) v.y = ny;

  if (s.Downed && (locVX != 0 || locVY != 0)) {
    s.FaceX = locVX;
    s.FaceY = locVY;
    if (std::abs(locVX) > std::abs(locVY)) {
      s.Dir = locVX > 0 ? 3 : 2;
    } else {
      s.Dir = locVY > 0 ? 0 : 1;
    }
  }

  if (s.Anim == 1) {  // walking: the server keeps moving along the facing until it says more
    v.tx += s.FaceX * speed * dt;
    v.ty += s.FaceY * speed * dt;
  }

  const double snapDist = s.Downed ? 40 : 70;
  const double dx = v.x - v.tx, dy = v.y - v.ty;
  const double d = std::sqrt(dx * dx + dy * dy);
  if (d > snapDist) {
    v.x = v.tx;
    v.y = v.ty;
  } else {
    v.x += (v.tx - v.x) * 0.12;
    v.y += (v.ty - v.y) * 0.12;
  }
}

}  // namespace vantrel::client
