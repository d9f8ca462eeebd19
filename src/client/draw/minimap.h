// The minimap panel in the top-right corner of the game screen.
#pragma once

#include <cstdint>

#include "engine/image.h"

namespace vantrel::client {

// What the minimap keeps between frames: its cell layer, redrawn only when the grid or the
// cleared rooms change.
struct minimapCache {
  engine::Image cells;
  uint64_t key = 0;
};

}  // namespace vantrel::client
