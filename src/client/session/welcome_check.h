// What the client accepts of a welcome's world geometry. A server decides the map, but never
// how much the client allocates or how many cells a frame visits: a grid is at most
// kMaxGridCells cells of at least kMinCellSize world units, and its walk list lists every cell.
#pragma once

#include <cstdint>

#include "core/expected.h"
#include "proto/control.h"
#include "proto/limits.h"

namespace vantrel::client {

// The smallest walk-grid cell, in world units. With the camera's zoom this keeps the cells a
// frame visits to a few tens of thousands.
inline constexpr double kMinCellSize = 4;
// The largest walk-grid cell, in world units (far beyond any map a canvas can show).
inline constexpr double kMaxCellSize = 65536;
// The most cells a walk grid may have: 1024 × 1024, as many as a welcome's walk list may hold.
inline constexpr int64_t kMaxGridCells = static_cast<int64_t>(proto::kMaxWalkCells.max);

// Empty when the welcome's geometry can be used; otherwise why not, for the log. A welcome
// without a walk list is fine: nothing then blocks movement and no cell is drawn.
Status checkWelcomeGeometry(const proto::Welcome& m);

}  // namespace vantrel::client
