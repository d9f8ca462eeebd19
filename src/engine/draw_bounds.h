// The destination pixels an image drawing can touch, shared by DrawImage and by code that must
// reproduce its pixels exactly.
#pragma once

#include "engine/image.h"

namespace vantrel::engine {

struct DestBox {
  int x0, y0, x1, y1;  // half-open, inside the destination
};

// Destination pixels whose centres can map inside a sw × sh source drawn through m onto a
// dw × dh destination: the bounding box of the transformed source rectangle, one pixel wider on
// every side against rounding, clipped.
DestBox destinationBox(const GeoM& m, int sw, int sh, int dw, int dh);

}  // namespace vantrel::engine
