// The lightmap multiplied over the world, the drifting motes and the vignette.
#pragma once

#include <vector>

#include "engine/image.h"

namespace vantrel::client {

// One light: world position, world radius and colour multipliers (normally 0..1, may exceed 1).
struct lightSrc {
  double x = 0, y = 0, radius = 0;
  double cr = 0, cg = 0, cb = 0;
};

// A dust mote drifting around its home position.
struct mote {
  double bx = 0, by = 0;  // home, world units
  double phase = 0;       // radians
  double spd = 0;         // angular speed factor
  double orbit = 0;       // drift radius, world units
};

// What the lighting keeps between frames, made on first use.
struct lightingCache {
  engine::Image lightmap;
  std::vector<mote> motes;
};

}  // namespace vantrel::client
