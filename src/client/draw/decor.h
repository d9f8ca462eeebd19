// The derelict decor the client dresses a dungeon map with: floor decals and props along the
// walls, generated from the walk grid and the dungeon number, so every client shows the same.
#pragma once

#include <cstdint>
#include <vector>

#include "client/draw/assets.h"

namespace vantrel::client {

// A flat marking on the floor, centred on (cx, cy) in world units.
struct decorDecal {
  double cx = 0, cy = 0;
  srcRect src;         // region of the prop sheet, or of the hatch image when tilesSrc
  double targetW = 0;  // drawn width in world units; the height follows the region's aspect
  bool tilesSrc = false;
  float alpha = 0;  // opacity; 0 means 0.7
};

// An upright prop standing on the world point (wx, wy), its bottom centre.
struct decorProp {
  double wx = 0, wy = 0;
  srcRect src;  // region of the prop sheet
};

// The decor of the current map and the signature of the grid it was built for (0 when reset).
struct derelictDecor {
  std::vector<decorProp> decorProps;
  std::vector<decorDecal> decorDecals;
  uint64_t decorSig = 0;
};

}  // namespace vantrel::client
