// Drawing primitives every screen uses: polygons, cut-corner panels, ellipses, outlines,
// hexagons, diamonds, zone outlines, and the colour helpers. Coordinates are canvas pixels;
// colours are premultiplied. None of them reports an error; odd input draws nothing.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "engine/image.h"
#include "engine/path.h"
#include "engine/raster.h"

namespace vantrel::client {

using Color = engine::Color;
using Pt = engine::Pt;
using PointList = std::vector<Pt>;

// An anti-aliased filled circle and an anti-aliased segment of width w, from positions in double
// (canvas pixels worked out from world units), drawn in float as the engine does.
inline void fillCircle(engine::Image& dst, double cx, double cy, double r, Color c) {
  engine::FillCircle(dst, static_cast<float>(cx), static_cast<float>(cy), static_cast<float>(r), c,
                     true);
}
inline void strokeLine(engine::Image& dst, double x0, double y0, double x1, double y1, double w, Color c) {
  engine::StrokeLine(dst, static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1),
                     static_cast<float>(y1), static_cast<float>(w), c, true);
}

// The closed quadrilateral through the four corners, filled without anti-aliasing.
void fillQuad(engine::Image& dst, float x0, float y0, float x1, float y1, float x2, float y2,
              float x3, float y3, Color c);

// Point i of the 32-step ellipse: angle i/32 of a turn, cos/sin in double rounded to float,
// the multiply-add in float.
Pt ellipsePoint(int i, float cx, float cy, float rx, float ry);
void fillEllipse(engine::Image& dst, float cx, float cy, float rx, float ry, Color c);
// 32 separate anti-aliased segments, not one joined path.
void strokeEllipse(engine::Image& dst, float cx, float cy, float rx, float ry, float width, Color c);
void drawCircleOutline(engine::Image& dst, double cx, double cy, double r, float width, Color c);

// A closed path through the points; an empty list gives an empty path.
engine::Path polyPath(const PointList& pts);
void fillPoly(engine::Image& dst, const PointList& pts, Color c);
// Butt caps, every corner bevelled.
void strokePoly(engine::Image& dst, const PointList& pts, float width, Color c);

// Regular hexagon with corners straight above and below the centre.
PointList hexPts(float cx, float cy, float r);
// The rectangle (x, y, w, h) with its corners cut by c, clockwise from the top edge.
PointList chamferPts(float x, float y, float w, float h, float c);
PointList diamondPts(float cx, float cy, float r);

Color hpColor(double f);
// R, G and B times f, capped at 255 and truncated; A unchanged.
Color shade(Color c, double f);
// Six hex digits with an optional leading "#"; opaque white when the text does not parse.
Color parseHexColor(std::string_view text);
// Decodes one code point of UTF-8 text at s[i] (i < s.size()), advancing i; a byte that does not
// begin a well-formed sequence reads as U+FFFD, one byte long.
char32_t nextCodePoint(std::string_view s, size_t& i);
// A stable phase in [0, 100000) derived from the text's code points.
double blobSeed(std::string_view text);
// 28 points of a gently wobbling closed outline around (cx, cy).
PointList zoneBlobPts(double cx, double cy, double rx, double ry, double s);

}  // namespace vantrel::client
