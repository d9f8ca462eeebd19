// Painting an 8-bit coverage mask (a glyph bitmap) onto an image with a premultiplied colour.
#pragma once

#include <cstdint>

#include "engine/image.h"

namespace vantrel::engine {

// Rows of coverage values, 0 (untouched) to 255 (fully covered).
struct CoverageMask {
  const uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes from one row to the next
};

// Paints mask with its top-left pixel at (x, y) of dst, clipped to dst. Each pixel becomes
// lerp(d, blend(colour, d), coverage): SourceOver and Lighter blend colour × coverage, Copy
// mixes colour and d by coverage, Multiply mixes d and colour·d by coverage and keeps d's alpha.
// Results are clamped to 0..255.
void BlendCoverage(Image& dst, const CoverageMask& mask, int x, int y, Color color,
                   BlendMode blend);

}  // namespace vantrel::engine
