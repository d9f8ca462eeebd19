#include "engine/path.h"

#include <cmath>
#include <limits>

#include "engine/raster_geom.h"

namespace vantrel::engine {

void Path::StartContour(Pt first) {
  // Room for a typical shape (the 33 points of a circle) in one allocation.
  constexpr size_t kTypicalPoints = 40;
  Contour& c = contours_.emplace_back();
  c.pts.reserve(kTypicalPoints);
  c.pts.push_back(first);
}

void Path::MoveTo(float x, float y) {
  // A MoveTo right after another one just moves the pen: no empty contour is left behind.
  if (!needNew_ && !contours_.empty() && contours_.back().pts.size() == 1 &&
      !contours_.back().closed) {
    contours_.back().pts[0] = {x, y};
    return;
  }
  StartContour(Pt{x, y});
  needNew_ = false;
}

void Path::LineTo(float x, float y) {
  if (needNew_) {
    if (!contours_.empty() && contours_.back().closed) {
      // The pen sits at the first point of the contour just closed.
      StartContour(contours_.back().pts.front());
    } else {
      StartContour(Pt{x, y});
      needNew_ = false;
      return;
    }
    needNew_ = false;
  }
  contours_.back().pts.push_back({x, y});
}

void Path::Close() {
  if (needNew_ || contours_.empty()) return;
  contours_.back().closed = true;
  needNew_ = true;
}

void Path::Arc(float cx, float cy, float r, float a0, float a1) {
  constexpr double kTwoPi = 6.283185307179586;
  if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(r) || !std::isfinite(a0) ||
      !std::isfinite(a1)) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    LineTo(nan, nan);
    return;
  }
  if (r < 0) return;
  if (r == 0) {
    LineTo(cx, cy);
    return;
  }
  double sweep = static_cast<double>(a1) - a0;
  if (std::fabs(sweep) > kTwoPi) sweep = std::copysign(kTwoPi, sweep);
  const int n = ArcSegments(r, sweep);
  for (int i = 0; i <= n; ++i) {
    const double a = a0 + sweep * i / n;
    LineTo(static_cast<float>(cx + r * std::cos(a)), static_cast<float>(cy + r * std::sin(a)));
  }
}

}  // namespace vantrel::engine
