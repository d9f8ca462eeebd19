#include "engine/raster.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/raster_geom.h"
#include "engine/raster_scan.h"
#include "engine/span_writer.h"
#include "engine/stroke.h"

namespace vantrel::engine {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Working memory of the drawing calls of one thread. It holds buffers only: each draw starts
// with Reset() and leaves the accumulators zeroed, so no draw sees anything of the one before;
// keeping the buffers just spares an allocation per shape.
struct DrawScratch {
  Rasterizer raster;
  StrokeScratch stroke;
};
thread_local DrawScratch tScratch;

bool Finite(double a, double b, double c, double d) {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

bool FinitePath(const Path& path) {
  for (const Path::Contour& c : path.Contours()) {
    for (const Pt& p : c.pts) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    }
  }
  return true;
}

// The corners of the unit polygon of n sides, at angles kTwoPi·k/n for k = 0..n, and the
// radius factor that gives it the circle's area; made once per side count and thread.
struct UnitCircle {
  std::vector<double> cos, sin;
  double areaScale = 1;
};

const UnitCircle& unitCircle(int n) {
  thread_local std::vector<UnitCircle> tables;
  if (tables.size() <= static_cast<size_t>(n)) tables.resize(static_cast<size_t>(n) + 1);
  UnitCircle& u = tables[static_cast<size_t>(n)];
  if (u.cos.empty()) {
    const double step = kTwoPi / n;
    u.areaScale = std::sqrt(step / std::sin(step));
    for (int k = 0; k <= n; ++k) {
      const double a = kTwoPi * k / n;
      u.cos.push_back(std::cos(a));
      u.sin.push_back(std::sin(a));
    }
  }
  return u;
}

// A circle as a polygon of n sides starting at angle 0, clockwise on screen, or anticlockwise
// when reversed (to cut a hole under the non-zero rule). The corners sit just outside the circle
// so the polygon has the circle's area: its edges stray to both sides by half the tolerance.
void AddCircle(Rasterizer& r, double cx, double cy, double radius, int n, bool reversed) {
  if (n < 1 || n > kMaxSegmentsPerTurn) return;
  const UnitCircle& u = unitCircle(n);
  radius *= u.areaScale;
  double px = cx + radius, py = cy;
  for (int i = 1; i <= n; ++i) {
    const size_t k = static_cast<size_t>(reversed ? n - i : i);
    const double x = i == n ? cx + radius : cx + radius * u.cos[k];
    const double y = i == n ? cy : cy + radius * u.sin[k];
    r.AddEdge(px, py, x, y);
    px = x;
    py = y;
  }
}

void AddRect(Rasterizer& r, double x0, double y0, double x1, double y1, bool reversed) {
  const PtD pts[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  if (!reversed) {
    r.AddPolygon(pts);
    return;
  }
  const PtD rev[4] = {pts[3], pts[2], pts[1], pts[0]};
  r.AddPolygon(rev);
}

// The pixels of an aliased rectangle from (x0, y0) to (x1, y1): those whose centres lie in
// [x0, x1) x [y0, y1), within a width x height image; empty when c1 <= c0 or r1 <= r0.
struct PixelBox {
  int c0, c1, r0, r1;
};
PixelBox pixelsOf(double x0, double y0, double x1, double y1, double width, double height) {
  PixelBox b{static_cast<int>(std::clamp(std::ceil(x0 - 0.5), 0.0, width)),
             static_cast<int>(std::clamp(std::ceil(x1 - 0.5), 0.0, width)),
             static_cast<int>(std::clamp(std::ceil(y0 - 0.5), 0.0, height)),
             static_cast<int>(std::clamp(std::ceil(y1 - 0.5), 0.0, height))};
  if (b.c1 <= b.c0) b.r1 = b.r0;
  return b;
}

uint8_t CoverageByte(double c) { return static_cast<uint8_t>(std::min(255.0, c * 255 + 0.5)); }

}  // namespace

void FillPath(Image& dst, const Path& path, Color color, bool antialias, BlendMode blend) {
  PixelSpanWriter out(dst, color, blend);
  if (dst.Empty() || path.Empty() || out.NoOp()) return;
  Rasterizer& r = tScratch.raster;
  r.Reset();
  for (const Path::Contour& c : path.Contours()) r.AddPolygon(c.pts);
  r.Fill(dst.Width(), dst.Height(), antialias, out);
}

void StrokePath(Image& dst, const Path& path, const StrokeOptions& stroke, Color color, bool antialias,
                BlendMode blend) {
  PixelSpanWriter out(dst, color, blend);
  if (dst.Empty() || path.Empty() || out.NoOp() || !FinitePath(path)) return;
  Rasterizer& r = tScratch.raster;
  r.Reset();
  AddStroke(path, stroke, r, tScratch.stroke);
  r.Fill(dst.Width(), dst.Height(), antialias, out);
}

void FillRect(Image& dst, float x, float y, float w, float h, Color color, bool antialias, BlendMode blend) {
  PixelSpanWriter out(dst, color, blend);
  if (dst.Empty() || out.NoOp() || !Finite(x, y, w, h) || !(w > 0) || !(h > 0)) return;
  const double width = dst.Width(), height = dst.Height();
  double x0 = x, y0 = y, x1 = static_cast<double>(x) + w, y1 = static_cast<double>(y) + h;
  if (!antialias) {
    const PixelBox b = pixelsOf(x0, y0, x1, y1, width, height);
    for (int row = b.r0; row < b.r1; ++row) out.SolidSpan(row, b.c0, b.c1 - b.c0, 255);
    return;
  }
  x0 = std::clamp(x0, 0.0, width);
  x1 = std::clamp(x1, 0.0, width);
  y0 = std::clamp(y0, 0.0, height);
  y1 = std::clamp(y1, 0.0, height);
  if (!(x0 < x1) || !(y0 < y1)) return;
  // Coverage of a pixel is its covered width times its covered height.
  const int ix0 = static_cast<int>(std::floor(x0)), ix1 = static_cast<int>(std::ceil(x1));
  const int iy0 = static_cast<int>(std::floor(y0)), iy1 = static_cast<int>(std::ceil(y1));
  const bool oneColumn = ix1 - ix0 == 1;
  const double left = oneColumn ? x1 - x0 : ix0 + 1 - x0;
  const double right = x1 - (ix1 - 1);
  for (int row = iy0; row < iy1; ++row) {
    const double v = std::min<double>(row + 1, y1) - std::max<double>(row, y0);
    out.SolidSpan(row, ix0, 1, CoverageByte(left * v));
    if (oneColumn) continue;
    if (ix1 - ix0 > 2) out.SolidSpan(row, ix0 + 1, ix1 - ix0 - 2, CoverageByte(v));
    out.SolidSpan(row, ix1 - 1, 1, CoverageByte(right * v));
  }
}

void FillRectStack(Image& dst, float x, float y, float w, float h, std::span<const Color> colors) {
  if (dst.Empty() || !Finite(x, y, w, h) || !(w > 0) || !(h > 0)) return;
  std::vector<PixelSpanWriter> outs;
  outs.reserve(colors.size());
  for (const Color& c : colors) {
    PixelSpanWriter out(dst, c, BlendMode::SourceOver);
    if (!out.NoOp()) outs.push_back(out);
  }
  const PixelBox b = pixelsOf(x, y, static_cast<double>(x) + w, static_cast<double>(y) + h, dst.Width(),
                              dst.Height());
  for (int row = b.r0; row < b.r1; ++row) {
    for (PixelSpanWriter& out : outs) out.SolidSpan(row, b.c0, b.c1 - b.c0, 255);
  }
}

void FillCircle(Image& dst, float cx, float cy, float r, Color color, bool antialias, BlendMode blend) {
  PixelSpanWriter out(dst, color, blend);
  if (dst.Empty() || out.NoOp() || !Finite(cx, cy, r, 0) || !(r > 0)) return;
  Rasterizer& ras = tScratch.raster;
  ras.Reset();
  AddCircle(ras, cx, cy, r, ArcSegments(r, kTwoPi), false);
  ras.Fill(dst.Width(), dst.Height(), antialias, out);
}

void StrokeLine(Image& dst, float x0, float y0, float x1, float y1, float width, Color color, bool antialias,
                BlendMode blend) {
  PixelSpanWriter out(dst, color, blend);
  if (dst.Empty() || out.NoOp() || !Finite(x0, y0, x1, y1) || !Finite(width, 0, 0, 0)) return;
  Rasterizer& r = tScratch.raster;
  r.Reset();
  AddStrokeSegment({x0, y0}, {x1, y1}, width, r);
  r.Fill(dst.Width(), dst.Height(), antialias, out);
}

void StrokeRect(Image& dst, float x, float y, float w, float h, float width, Color color, bool antialias,
                BlendMode blend) {
  PixelSpanWriter out(dst, color, blend);
  if (dst.Empty() || out.NoOp() || !Finite(x, y, w, h) || !Finite(width, 0, 0, 0)) return;
  if (!(w > 0) || !(h > 0) || !(width > 0)) return;
  const double hw = 0.5 * width;
  const double x0 = x, y0 = y, x1 = static_cast<double>(x) + w, y1 = static_cast<double>(y) + h;
  Rasterizer& r = tScratch.raster;
  r.Reset();
  AddRect(r, x0 - hw, y0 - hw, x1 + hw, y1 + hw, false);
  if (x1 - x0 > 2 * hw && y1 - y0 > 2 * hw) AddRect(r, x0 + hw, y0 + hw, x1 - hw, y1 - hw, true);
  r.Fill(dst.Width(), dst.Height(), antialias, out);
}

void StrokeCircle(Image& dst, float cx, float cy, float r, float width, Color color, bool antialias,
                  BlendMode blend) {
  PixelSpanWriter out(dst, color, blend);
  if (dst.Empty() || out.NoOp() || !Finite(cx, cy, r, width) || !(r > 0) || !(width > 0)) return;
  const double hw = 0.5 * width, outer = r + hw, inner = r - hw;
  const int n = ArcSegments(outer, kTwoPi);
  Rasterizer& ras = tScratch.raster;
  ras.Reset();
  AddCircle(ras, cx, cy, outer, n, false);
  if (inner > 0) AddCircle(ras, cx, cy, inner, n, true);
  ras.Fill(dst.Width(), dst.Height(), antialias, out);
}

}  // namespace vantrel::engine
