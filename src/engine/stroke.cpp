#include "engine/stroke.h"

#include <cmath>

#include "engine/raster_geom.h"

namespace vantrel::engine {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kMinSegment = 1e-6;

PtD operator+(PtD a, PtD b) { return {a.x + b.x, a.y + b.y}; }
PtD operator-(PtD a, PtD b) { return {a.x - b.x, a.y - b.y}; }
PtD operator*(PtD a, double k) { return {a.x * k, a.y * k}; }
double Dot(PtD a, PtD b) { return a.x * b.x + a.y * b.y; }
double Cross(PtD a, PtD b) { return a.x * b.y - a.y * b.x; }
PtD Normal(PtD u) { return {-u.y, u.x}; }

PtD Direction(PtD a, PtD b) {
  const PtD d = b - a;
  const double len = std::hypot(d.x, d.y);
  return d * (1 / len);
}

class StrokeBuilder {
 public:
  StrokeBuilder(const StrokeOptions& opts, Rasterizer& out, StrokeScratch& scratch)
      : opts_(opts), hw_(0.5 * static_cast<double>(opts.width)), out_(out), poly_(scratch.poly) {}

  // The quadrilateral of the segment a -> b, lengthened by the given amounts at either end.
  static void Quad(PtD a, PtD b, double hw, double extendStart, double extendEnd, Rasterizer& out) {
    const PtD u = Direction(a, b);
    const PtD n = Normal(u) * hw;
    a = a - u * extendStart;
    b = b + u * extendEnd;
    const PtD quad[4] = {a + n, b + n, b - n, a - n};
    out.AddConvex(quad);
  }

  void Contour(const std::vector<PtD>& pts, bool closed) {
    const size_t n = pts.size();
    if (n == 1) {
      DotCap(pts[0]);
      return;
    }
    const bool open = !closed;
    const size_t segs = open ? n - 1 : n;
    for (size_t i = 0; i < segs; ++i) {
      const bool first = open && i == 0, last = open && i == segs - 1;
      const bool square = opts_.cap == LineCap::Square;
      Quad(pts[i], pts[(i + 1) % n], hw_, square && first ? hw_ : 0, square && last ? hw_ : 0, out_);
    }
    for (size_t i = open ? 1 : 0; i < (open ? n - 1 : n); ++i) {
      const PtD& prev = pts[(i + n - 1) % n];
      const PtD& v = pts[i];
      const PtD& next = pts[(i + 1) % n];
      Join(v, Direction(prev, v), Direction(v, next));
    }
    if (open && opts_.cap == LineCap::Round) {
      RoundCap(pts[0], Direction(pts[1], pts[0]));
      RoundCap(pts[n - 1], Direction(pts[n - 2], pts[n - 1]));
    }
  }

 private:
  void DotCap(PtD p) {
    if (opts_.cap == LineCap::Butt) return;
    if (opts_.cap == LineCap::Square) {
      const PtD sq[4] = {{p.x - hw_, p.y - hw_}, {p.x + hw_, p.y - hw_}, {p.x + hw_, p.y + hw_}, {p.x - hw_, p.y + hw_}};
      out_.AddConvex(sq);
      return;
    }
    Fan(p, {1, 0}, {0, 1}, 2 * kPi, false);
  }

  // Half disc on the side of `out` (unit) around the end point p.
  void RoundCap(PtD p, PtD out) { Fan(p, Normal(out), out, kPi, true); }

  // The polygon of the arc p + hw·(cos t·a + sin t·b), t in [0, sweep], plus the centre p when
  // withCentre (a pie) — a and b are orthonormal. The corners between the ends sit just outside
  // the circle so the polygon keeps the area of the true arc; the ends stay exact, where the
  // pie meets the segments.
  void Fan(PtD p, PtD a, PtD b, double sweep, bool withCentre) {
    const int n = ArcSegments(hw_, sweep);
    const double step = sweep / n;
    const double outward = step > 1e-6 ? std::sqrt(step / std::sin(step)) : 1.0;
    poly_.clear();
    if (withCentre) poly_.push_back(p);
    const int last = withCentre ? n : n - 1;
    for (int i = 0; i <= last; ++i) {
      const double t = step * i;
      const double radius = withCentre && (i == 0 || i == n) ? hw_ : hw_ * outward;
      poly_.push_back(p + (a * std::cos(t) + b * std::sin(t)) * radius);
    }
    out_.AddConvex(poly_);
  }

  // Fills the outer side of the corner at v between the incoming direction ua and the
  // outgoing direction ub; the inner side is already covered by the two segments.
  void Join(PtD v, PtD ua, PtD ub) {
    const double cross = Cross(ua, ub), dot = Dot(ua, ub);
    if (std::fabs(cross) < 1e-12 && dot > 0) return;  // straight on
    const double side = cross > 0 ? -1 : 1;
    const PtD a = Normal(ua) * side, b = Normal(ub) * side;
    const PtD oa = v + a * hw_, ob = v + b * hw_;
    switch (opts_.join) {
      case LineJoin::Miter: {
        // Miter length over width is 1 / sin(half the angle between the segments).
        const double cosHalf = std::sqrt(std::max(0.0, 0.5 * (1 + dot)));
        if (cosHalf > 1e-9 && 1 / cosHalf <= static_cast<double>(opts_.miterLimit)) {
          const PtD tip = v + (a + b) * (hw_ / (1 + dot));
          const PtD kite[4] = {v, oa, tip, ob};
          out_.AddConvex(kite);
          return;
        }
        break;
      }
      case LineJoin::Round: {
        // The arc from a to b the short way round; for a full reversal, the way ahead.
        PtD perp = b - a * Dot(a, b);
        const double len = std::hypot(perp.x, perp.y);
        perp = len > 1e-9 ? perp * (1 / len) : ua;
        Fan(v, a, perp, std::acos(std::clamp(Dot(a, b), -1.0, 1.0)), true);
        return;
      }
      case LineJoin::Bevel:
        break;
    }
    const PtD tri[3] = {v, oa, ob};
    out_.AddConvex(tri);
  }

  const StrokeOptions& opts_;
  double hw_;
  Rasterizer& out_;
  std::vector<PtD>& poly_;
};

}  // namespace

void AddStroke(const Path& path, const StrokeOptions& opts, Rasterizer& out, StrokeScratch& scratch) {
  const double width = opts.width;
  if (!std::isfinite(width) || width <= 0) return;
  StrokeBuilder builder(opts, out, scratch);
  for (const Path::Contour& c : path.Contours()) {
    std::vector<PtD>& pts = scratch.pts;
    pts.clear();
    for (const Pt& p : c.pts) {
      const PtD q{p.x, p.y};
      if (!std::isfinite(q.x) || !std::isfinite(q.y)) {
        out.AddEdge(q.x, q.y, q.x, q.y);  // poisons the shape: nothing is drawn
        return;
      }
      if (!pts.empty() && std::hypot(q.x - pts.back().x, q.y - pts.back().y) <= kMinSegment) continue;
      pts.push_back(q);
    }
    if (c.closed && pts.size() > 1 &&
        std::hypot(pts.back().x - pts.front().x, pts.back().y - pts.front().y) <= kMinSegment) {
      pts.pop_back();
    }
    if (pts.empty()) continue;
    builder.Contour(pts, c.closed);
  }
}

void AddStrokeSegment(PtD a, PtD b, double width, Rasterizer& out) {
  if (!std::isfinite(width) || width <= 0) return;
  if (std::hypot(b.x - a.x, b.y - a.y) <= kMinSegment) return;
  StrokeBuilder::Quad(a, b, 0.5 * width, 0, 0, out);
}

}  // namespace vantrel::engine
