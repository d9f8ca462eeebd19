// The stroker: turns the outline of a path into fill geometry.
#pragma once

#include <vector>

#include "engine/path.h"
#include "engine/raster_scan.h"

namespace vantrel::engine {

// Reusable working memory of the stroker (no state carries over between calls).
struct StrokeScratch {
  std::vector<PtD> pts;
  std::vector<PtD> poly;
};

// Adds to out the stroke of every contour of path as convex pieces (one quadrilateral per
// segment, one piece per join and per round cap) whose non-zero union is the stroke:
//  - segments shorter than a millionth of a pixel are dropped before anything else;
//  - an open contour gets caps at both ends, a closed one a join at every corner;
//  - a miter whose length over the width exceeds opts.miterLimit (always, for a limit of 0)
//    becomes a bevel;
//  - a contour that shrinks to a single point draws a dot with round or square caps and
//    nothing with butt caps.
// Draws nothing for a width that is not finite and positive.
void AddStroke(const Path& path, const StrokeOptions& opts, Rasterizer& out, StrokeScratch& scratch);

// Adds one segment of the given width with butt caps (nothing when it has no length).
void AddStrokeSegment(PtD a, PtD b, double width, Rasterizer& out);

}  // namespace vantrel::engine
