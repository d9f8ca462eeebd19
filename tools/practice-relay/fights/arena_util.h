// Small helpers shared by the arena's source files.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vantrel::relay::arena_detail {

template <typename T>
inline void pushBounded(std::vector<T>& list, T item, size_t max) {
  if (list.size() >= max) list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - max + 1));
  list.push_back(std::move(item));
}

inline double dist(double x1, double y1, double x2, double y2) { return std::hypot(x2 - x1, y2 - y1); }

// Distance from (px, py) to the segment from (x1, y1) to (x2, y2).
inline double segmentDist(double px, double py, double x1, double y1, double x2, double y2) {
  const double vx = x2 - x1, vy = y2 - y1;
  const double len2 = vx * vx + vy * vy;
  double t = len2 > 0 ? ((px - x1) * vx + (py - y1) * vy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return dist(px, py, x1 + t * vx, y1 + t * vy);
}

inline std::string nextId(const char* prefix, uint64_t& nextID) { return prefix + std::to_string(++nextID); }

}  // namespace vantrel::relay::arena_detail
