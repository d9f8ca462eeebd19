// Small geometry helpers shared by the path builder, the stroker and the shape helpers.
#pragma once

#include <algorithm>
#include <cmath>

namespace vantrel::engine {

// Largest distance, in pixels, between a true circle and the polygon standing in for it.
inline constexpr double kArcTolerance = 0.1;
// Upper bound on the segments of one full turn, whatever the radius.
inline constexpr int kMaxSegmentsPerTurn = 1024;

// Number of line segments for an arc of the given radius and sweep (radians, either sign) so the
// polygon stays within kArcTolerance of the circle. At least 1; 0 for non-finite input.
inline int ArcSegments(double radius, double sweep) {
  constexpr double kTwoPi = 6.283185307179586;
  if (!std::isfinite(radius) || !std::isfinite(sweep)) return 0;
  radius = std::fabs(radius);
  const double turns = std::min(std::fabs(sweep) / kTwoPi, 1.0);
  double perTurn = 8;
  if (radius > kArcTolerance) {
    const double step = 2 * std::acos(1 - kArcTolerance / radius);
    perTurn = std::clamp(std::ceil(kTwoPi / step), 8.0, static_cast<double>(kMaxSegmentsPerTurn));
  }
  return std::max(1, static_cast<int>(std::ceil(perTurn * turns)));
}

}  // namespace vantrel::engine
