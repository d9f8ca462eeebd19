// Filling and stroking paths, and the shape helpers every drawing layer uses.
//
// Anti-alias on: each pixel gets the exact area of it the shape covers (non-zero rule).
// Anti-alias off: a pixel is painted exactly when its centre is inside the shape.
// The colour is premultiplied and used as the paint's colour scale; R, G or B above A adds light.
// Degenerate input (empty paths, zero or negative sizes, NaN or infinite coordinates) draws
// nothing and never crashes; a non-finite coordinate anywhere in a path skips the whole draw.
// Shapes are clipped to the destination (a sub-image is drawn only inside its view), so far-off
// coordinates cost nothing.
//
// Each thread keeps one set of scratch buffers for these calls, reused from shape to shape
// (they hold no state between calls: every call starts afresh). Calls on different threads are
// independent; drawing into the same image from two threads at once is not supported.
#pragma once

#include <span>

#include "engine/image.h"
#include "engine/path.h"

namespace vantrel::engine {

void FillPath(Image& dst, const Path& path, Color color, bool antialias,
              BlendMode blend = BlendMode::SourceOver);
void StrokePath(Image& dst, const Path& path, const StrokeOptions& stroke, Color color,
                bool antialias, BlendMode blend = BlendMode::SourceOver);

// Filled axis-aligned rectangle (x, y, w, h); nothing unless w > 0 and h > 0.
void FillRect(Image& dst, float x, float y, float w, float h, Color color, bool antialias,
              BlendMode blend = BlendMode::SourceOver);

// The aliased FillRect of each colour in turn (source-over) over one rectangle, row by row: a
// row gets every colour while it is in cache. The pixels are those of the fills one after the
// other; washes over the whole canvas cost one pass instead of one each.
void FillRectStack(Image& dst, float x, float y, float w, float h, std::span<const Color> colors);
// Filled circle of radius r around (cx, cy), as a polygon fine enough for the radius.
void FillCircle(Image& dst, float cx, float cy, float r, Color color, bool antialias,
                BlendMode blend = BlendMode::SourceOver);
// Line segment of the given width with butt caps; nothing when it has no length.
void StrokeLine(Image& dst, float x0, float y0, float x1, float y1, float width, Color color,
                bool antialias, BlendMode blend = BlendMode::SourceOver);
// Rectangle outline centred on the edges of (x, y, w, h), square (mitred) corners; nothing
// unless w > 0 and h > 0. An outline wider than the rectangle fills it.
void StrokeRect(Image& dst, float x, float y, float w, float h, float width, Color color,
                bool antialias, BlendMode blend = BlendMode::SourceOver);
// Circle outline centred on the circle of radius r (> 0); wider than the diameter, a disc.
void StrokeCircle(Image& dst, float cx, float cy, float r, float width, Color color,
                  bool antialias, BlendMode blend = BlendMode::SourceOver);

}  // namespace vantrel::engine
