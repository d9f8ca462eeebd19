/*
 * Checks filled shapes pixel by pixel against references that do not come from the rasteriser.
 * Antialiased fills are held to the exact clipped area from PixelArea, aliased fills to the
 * winding number at the pixel centre from Winding, both for random shapes from fixed seeds. Other
 * tests draw one shape in two ways, such as whole and in pieces, clipped and unclipped, or by
 * rectangle call and by path, and require the same pixels. The tests rely on a new Image being
 * fully transparent, so a pixel that should stay unpainted is expected to read alpha 0 or equal
 * Color{}.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

#include "engine/raster.h"
#include "raster_test_support.h"

namespace vantrel::engine {
namespace {

using rastertest::AllTransparent;
using rastertest::AlphaSum;
using rastertest::kWhite;
using rastertest::MaybeDump;
using rastertest::Polygon;
using rastertest::RectPath;

// Area of the convex polygon pts inside the unit pixel (px, py), by clipping it to the pixel.
double PixelArea(std::vector<Pt> pts, int px, int py) {
  struct Plane {
    double nx, ny, d;  // keeps points with nx·x + ny·y <= d
  };
  // The four sides of the pixel as half-planes. The left side x >= px is written as -x <= -px, so
  // one comparison serves all four.
  const Plane planes[4] = {{-1, 0, -static_cast<double>(px)}, {1, 0, px + 1.0}, {0, -1, -static_cast<double>(py)},
                           {0, 1, py + 1.0}};
  std::vector<std::pair<double, double>> poly;
  for (const Pt& p : pts) poly.emplace_back(p.x, p.y);
  // Clips against one side at a time, each pass working on the result of the last. Every pass
  // leaves a convex polygon or nothing; an empty one skips the inner loop, so the modulo never
  // sees size 0.
  for (const Plane& pl : planes) {
    std::vector<std::pair<double, double>> next;
    for (size_t i = 0; i < poly.size(); ++i) {
      const auto a = poly[i], b = poly[(i + 1) % poly.size()];
      const double da = pl.nx * a.first + pl.ny * a.second - pl.d;
      const double db = pl.nx * b.first + pl.ny * b.second - pl.d;
      // A corner exactly on the plane (da == 0) is kept here, so the crossing test below need not
      // supply it.
      if (da <= 0) next.push_back(a);
      // Signs that differ mean the edge a-b crosses the plane. When one end lies on the plane this
      // can add that corner a second time, which is harmless because a repeated corner adds
      // nothing to the area. With da = -1 and db = 3, t is 0.25, a quarter of the way from a to b.
      if ((da < 0) != (db < 0) && da != db) {
        const double t = da / (da - db);
        next.emplace_back(a.first + t * (b.first - a.first), a.second + t * (b.second - a.second));
      }
    }
    poly = std::move(next);
  }
  // Shoelace formula: the cross products of successive corners sum to twice the signed area. The
  // sign depends on whether the corners run clockwise or not, and random triangles do both, hence
  // the fabs at the end.
  double area = 0;
  for (size_t i = 0; i < poly.size(); ++i) {
    const auto a = poly[i], b = poly[(i + 1) % poly.size()];
    area += a.first * b.second - b.first * a.second;
  }
  return std::fabs(area) / 2;
}

// Non-zero winding at (x, y); an edge spans [top, bottom) and a point on an edge is right of it.
int Winding(const std::vector<Pt>& pts, double x, double y) {
  int w = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    double x0 = pts[i].x, y0 = pts[i].y, x1 = pts[(i + 1) % pts.size()].x, y1 = pts[(i + 1) % pts.size()].y;
    int dir = 1;
    // Orders the ends so that y0 is the smaller, and keeps the original direction in dir. Without
    // it, half of the edges would fail the range test below.
    if (y0 > y1) {
      std::swap(x0, x1);
      std::swap(y0, y1);
      dir = -1;
    }
    // Horizontal edges have y0 == y1 and are dropped here, which also keeps the division below
    // from having a zero divisor. The half-open range counts a vertex shared by two edges running
    // the same way vertically once, not twice.
    if (!(y0 <= y && y < y1)) continue;
    const double xc = x0 + (x1 - x0) * ((y - y0) / (y1 - y0));
    // Only edges at or left of the point count, as if a ray were cast from it towards smaller x.
    if (xc <= x) w += dir;
  }
  return w;
}

// Needs at least one point. Close adds the edge from the last point back to the first, the same
// edge that the references above reach through their modulo.
Path PathOf(const std::vector<Pt>& pts) {
  Path p;
  p.MoveTo(pts[0].x, pts[0].y);
  for (size_t i = 1; i < pts.size(); ++i) p.LineTo(pts[i].x, pts[i].y);
  p.Close();
  return p;
}

TEST(RasterFillTest, AntialiasedCoverageIsTheCoveredArea) {
  struct Case {
    const char* name;
    Path path;
    int x, y, alpha;
  };
  // The alphas are covered area times 255: half a pixel is 127.5, a quarter 63.75. For the
  // triangle with long side x + y = 4, the side runs corner to corner through pixel (1, 2), while
  // pixel (1, 1) only touches it at its corner (2, 2) and so is full.
  const Case cases[] = {
      {"half pixel at a vertical edge", RectPath(2, 2, 4.5f, 6), 4, 3, 128},
      {"inside", RectPath(2, 2, 4.5f, 6), 3, 3, 255},
      {"just outside", RectPath(2, 2, 4.5f, 6), 5, 3, 0},
      {"quarter at a corner", RectPath(2.5f, 2.5f, 5, 5), 2, 2, 64},
      {"quarter-wide sliver", RectPath(3, 1, 3.25f, 9), 3, 4, 64},
      {"pixel cut along its diagonal", Polygon({{0, 0}, {4, 0}, {0, 4}}), 1, 2, 128},
      {"diagonal edge, full side", Polygon({{0, 0}, {4, 0}, {0, 4}}), 1, 1, 255},
  };
  for (const Case& c : cases) {
    Image img(10, 10);
    FillPath(img, c.path, kWhite, true);
    EXPECT_NEAR(img.At(c.x, c.y).a, c.alpha, 1) << c.name;
    // Coverage must scale the colour channels together with alpha, so white at half coverage has
    // red at half too.
    EXPECT_EQ(img.At(c.x, c.y).r, img.At(c.x, c.y).a) << c.name;
  }
}

// Canvas widths for the randomised shapes: narrow shapes and wide ones are swept differently.
constexpr int kCanvasWidths[] = {24, 160};

TEST(RasterFillTest, AntialiasedTrianglesMatchTheirExactArea) {
  std::mt19937 rng(7);
  for (int width : kCanvasWidths) {
    // The ranges reach 4 pixels past the canvas on each side (the height is 24), so many triangles
    // are cut by a border.
    std::uniform_real_distribution<float> ux(-4, width + 4.0f), uy(-4, 28);
    for (int t = 0; t < 40; ++t) {
      // Braced initialisers are evaluated left to right, so each x is drawn from rng before its y
      // and the corners come in order. Passing the calls as function arguments would leave that
      // order open.
      const std::vector<Pt> tri = {{ux(rng), uy(rng)}, {ux(rng), uy(rng)}, {ux(rng), uy(rng)}};
      Image img(width, 24);
      FillPath(img, PathOf(tri), kWhite, true);
      for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < width; ++x) {
          // The expected value is not rounded, so the tolerance of 1 has to hold the rounding to a
          // whole alpha, up to 0.5, plus the rasteriser's own error.
          const double want = 255 * PixelArea(tri, x, y);
          ASSERT_NEAR(img.At(x, y).a, want, 1.0) << "triangle " << t << " pixel " << x << "," << y;
        }
      }
    }
  }
}

TEST(RasterFillTest, PixelAlignedSquareHasCrispEdges) {
  for (bool aa : {true, false}) {
    Image img(12, 12);
    FillPath(img, RectPath(3, 2, 9, 10), kWhite, aa);
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 12; ++x) {
        const bool inside = x >= 3 && x < 9 && y >= 2 && y < 10;
        ASSERT_EQ(img.At(x, y).a, inside ? 255 : 0) << x << "," << y << " aa " << aa;
      }
    }
  }
}

TEST(RasterFillTest, AliasedFillPaintsPixelsWhoseCentreIsInside) {
  struct Case {
    float x0, x1;
    int first, last;  // painted columns, inclusive; last < first for none
  };
  // Width does not decide, centres do. 1.5 to 1.5001 is almost nothing but holds the centre 1.5
  // and paints column 1; 1.6 to 2.4 falls between the centres 1.5 and 2.5 and paints none.
  const Case cases[] = {
      {0.4f, 2.6f, 0, 2},  {0.5f, 2.5f, 0, 1},  // a centre on the left edge is in, on the right edge out
      {0.6f, 2.4f, 1, 1},  {1.5f, 1.5001f, 1, 1}, {1.6f, 2.4f, 2, 1}, {-3, 0.5f, 0, -1},
  };
  for (const Case& c : cases) {
    Image img(6, 3);
    FillPath(img, RectPath(c.x0, 0, c.x1, 3), kWhite, false);
    for (int x = 0; x < 6; ++x) {
      EXPECT_EQ(img.At(x, 1).a, x >= c.first && x <= c.last ? 255 : 0) << c.x0 << ".." << c.x1 << " column " << x;
    }
  }
}

TEST(RasterFillTest, AliasedPolygonsFollowTheNonZeroRuleAtPixelCentres) {
  std::mt19937 rng(11);
  for (int width : kCanvasWidths) {
    std::uniform_real_distribution<float> ux(-4, width + 4.0f), uy(-4, 28);
    for (int t = 0; t < 40; ++t) {
      // Random seven-point polygons cross themselves, so windings of 2 and -1 show up too.
      std::vector<Pt> pts;
      for (int i = 0; i < 7; ++i) pts.push_back({ux(rng), uy(rng)});
      Image img(width, 24);
      FillPath(img, PathOf(pts), kWhite, false);
      for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < width; ++x) {
          // The match is exact, with no tolerance, so Winding has to use the same tie rule as the
          // rasteriser for points on an edge.
          const bool inside = Winding(pts, x + 0.5, y + 0.5) != 0;
          ASSERT_EQ(img.At(x, y).a, inside ? 255 : 0) << "polygon " << t << " pixel " << x << "," << y;
        }
      }
    }
  }
}

// Four triangles from the corners of a square to one interior point tile the square: drawn one
// by one, the coverage of every pixel must add up to the square's own.
TEST(RasterFillTest, TrianglesMeetingAtAPointCoverEveryPixelOnce) {
  struct Square {
    float x0, y0, x1, y1;
  };
  std::mt19937 rng(3);
  for (bool aa : {true, false}) {
    // Half-integer corners put the square's diagonals through pixel centres, to exercise the
    // tie rule with aliasing.
    for (const Square& sq : {Square{1.3f, 2.1f, 14.6f, 13.8f}, Square{2.5f, 2.5f, 12.5f, 12.5f},
                             Square{0.7f, 1.2f, 94.4f, 14.9f}}) {
      // The first meeting point is the middle of the square, where all four inner edges lie on the
      // diagonals. For the square from 2.5 to 12.5 it is (7.5, 7.5), itself a pixel centre.
      std::vector<Pt> centres = {{0.5f * (sq.x0 + sq.x1), 0.5f * (sq.y0 + sq.y1)}};
      // Staying 0.1 inside the square keeps each of the four triangles from collapsing to a line.
      std::uniform_real_distribution<float> ux(sq.x0 + 0.1f, sq.x1 - 0.1f), uy(sq.y0 + 0.1f, sq.y1 - 0.1f);
      for (int i = 0; i < 6; ++i) centres.push_back({ux(rng), uy(rng)});
      for (const Pt& p : centres) {
        const Pt corners[4] = {{sq.x0, sq.y0}, {sq.x1, sq.y0}, {sq.x1, sq.y1}, {sq.x0, sq.y1}};
        // Leaves an empty column to the right of the square: x1 = 14.6 gives a width of 16, and
        // the square ends in column 14.
        const int w = static_cast<int>(sq.x1) + 2;
        // Each triangle gets its own image, because on a shared one a pixel painted white twice
        // would look the same as one painted once.
        Image parts[4] = {Image(w, 16), Image(w, 16), Image(w, 16), Image(w, 16)};
        for (int k = 0; k < 4; ++k) FillPath(parts[k], Polygon({corners[k], corners[(k + 1) % 4], p}), kWhite, aa);
        Image whole(w, 16);
        FillPath(whole, RectPath(sq.x0, sq.y0, sq.x1, sq.y1), kWhite, aa);
        for (int y = 0; y < 16; ++y) {
          for (int x = 0; x < w; ++x) {
            int sum = 0;
            for (const Image& part : parts) {
              if (!aa) {
                ASSERT_TRUE(part.At(x, y).a == 0 || part.At(x, y).a == 255);
              }
              sum += part.At(x, y).a;
            }
            // Each triangle rounds its own coverage; only the pixel holding the meeting point
            // can collect four roundings.
            const bool meeting = x == static_cast<int>(p.x) && y == static_cast<int>(p.y);
            const int tolerance = !aa ? 0 : meeting ? 2 : 1;
            ASSERT_NEAR(sum, whole.At(x, y).a, tolerance)
                << "aa " << aa << " point " << p.x << "," << p.y << " pixel " << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(RasterFillTest, OverlappingContoursUnderTheNonZeroRule) {
  // A second coat of a translucent colour would change the pixel, where opaque white would hide
  // it.
  const Color translucent{60, 0, 0, 120};
  for (bool aa : {true, false}) {
    // Same direction: the overlap is painted once, like the rest.
    Path same = RectPath(1, 1, 6, 6);
    same.MoveTo(4, 4);
    same.LineTo(9, 4);
    same.LineTo(9, 9);
    same.LineTo(4, 9);
    same.Close();
    Image a(10, 10);
    FillPath(a, same, translucent, aa);
    EXPECT_EQ(a.At(5, 5), translucent);
    EXPECT_EQ(a.At(2, 2), translucent);
    EXPECT_EQ(a.At(8, 8), translucent);
    // Opposite direction: the overlap is a hole.
    Path opposite = RectPath(1, 1, 6, 6);
    opposite.MoveTo(4, 4);
    opposite.LineTo(4, 9);
    opposite.LineTo(9, 9);
    opposite.LineTo(9, 4);
    opposite.Close();
    Image b(10, 10);
    FillPath(b, opposite, translucent, aa);
    // The windings +1 and -1 cancel to 0 in the overlap, so it stays unpainted.
    EXPECT_EQ(b.At(5, 5), Color{});
    EXPECT_EQ(b.At(2, 2), translucent);
    EXPECT_EQ(b.At(8, 8), translucent);
  }
}

// A shape cut by the canvas border looks exactly like the same part of it on a larger canvas.
TEST(RasterFillTest, ClippingAtTheBordersKeepsTheVisiblePart) {
  // Reaches past the left, top, right and bottom of the small canvas, so all four borders cut it.
  const std::vector<Pt> shape = {{-7.3f, -5.1f}, {11.2f, 3.7f}, {21.9f, 24.4f}, {3.1f, 19.2f}, {-9.5f, 12.6f}};
  for (float scale : {1.0f, 7.0f}) {
    for (bool aa : {true, false}) {
      const int side = static_cast<int>(12 * scale);
      Image small(side, side);
      std::vector<Pt> scaled = shape;
      for (Pt& p : scaled) {
        p.x *= scale;
        p.y *= scale;
      }
      FillPath(small, PathOf(scaled), kWhite, aa);
      // Shifting by whole pixels keeps where each vertex lies within its pixel, apart from float
      // rounding. The large canvas holds the moved shape entirely: at scale 7 it spans from 33.5
      // to about 271 on a side of 384.
      std::vector<Pt> moved = scaled;
      for (Pt& p : moved) {
        p.x += 100;
        p.y += 100;
      }
      Image big(side + 300, side + 300);
      FillPath(big, PathOf(moved), kWhite, aa);
      for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
          ASSERT_EQ(small.At(x, y), big.At(x + 100, y + 100)) << x << "," << y << " aa " << aa << " scale " << scale;
        }
      }
    }
  }
}

TEST(RasterFillTest, SubImageIsDrawnOnlyInsideItsView) {
  Image parent(16, 16);
  Image view = parent.SubImage(4, 5, 7, 6);
  // Radius 6 around (3, 3) overruns the 7 by 6 view on every side, so a fill that clipped to the
  // parent instead would paint outside it. The view shares the parent's pixels, which is why the
  // result is read from the parent.
  FillCircle(view, 3, 3, 6, kWhite, true);
  Image alone(7, 6);
  FillCircle(alone, 3, 3, 6, kWhite, true);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const bool inView = x >= 4 && x < 11 && y >= 5 && y < 11;
      ASSERT_EQ(parent.At(x, y), inView ? alone.At(x - 4, y - 5) : Color{}) << x << "," << y;
    }
  }
}

TEST(RasterFillTest, FarOffCoordinatesAreClipped) {
  Image img(8, 8);
  FillPath(img, RectPath(-1e30f, -1e30f, 1e30f, 1e30f), kWhite, true);
  EXPECT_EQ(AlphaSum(img), 64 * 255);
  Image line(8, 8);
  StrokeLine(line, -1e20f, 4, 1e20f, 4, 2, kWhite, true);
  EXPECT_EQ(line.At(0, 3).a, 255);
  EXPECT_EQ(line.At(7, 4).a, 255);
  EXPECT_EQ(line.At(4, 2).a, 0);
  Image off(8, 8);
  FillPath(off, Polygon({{1e30f, 1e30f}, {3e30f, 1e30f}, {2e30f, 3e30f}}), kWhite, true);
  FillPath(off, Polygon({{-1e9f, 0}, {-1e9f + 5, 3}, {-1e9f, 6}}), kWhite, false);
  EXPECT_TRUE(AllTransparent(off));
}

TEST(RasterFillTest, DegenerateInputDrawsNothing) {
  const float nan = NAN, inf = INFINITY;
  Path empty;
  Path single;
  single.MoveTo(3, 3);
  Path flat = Polygon({{1, 1}, {6, 6}});
  // The first contour is a sound rectangle; only the second has a NaN. One non-finite point must
  // void the whole path, not just its own contour.
  Path poisoned = RectPath(1, 1, 6, 6);
  poisoned.MoveTo(2, 2);
  poisoned.LineTo(nan, 4);
  poisoned.LineTo(5, 5);
  Path infinite = Polygon({{1, 1}, {inf, 1}, {1, 6}});
  // The lambdas that capture do so by reference, so the paths above must outlive this table.
  const std::vector<std::pair<const char*, std::function<void(Image&)>>> draws = {
      {"empty path", [&](Image& d) { FillPath(d, empty, kWhite, true); }},
      {"one point", [&](Image& d) { FillPath(d, single, kWhite, true); }},
      {"no area", [&](Image& d) { FillPath(d, flat, kWhite, false); }},
      {"NaN point", [&](Image& d) { FillPath(d, poisoned, kWhite, true); }},
      {"infinite point", [&](Image& d) { FillPath(d, infinite, kWhite, false); }},
      {"rect of zero width", [](Image& d) { FillRect(d, 1, 1, 0, 5, kWhite, true); }},
      {"rect of negative height", [](Image& d) { FillRect(d, 1, 6, 5, -5, kWhite, false); }},
      {"rect with NaN", [&](Image& d) { FillRect(d, nan, 1, 5, 5, kWhite, true); }},
      {"rect with infinite size", [&](Image& d) { FillRect(d, 1, 1, inf, 5, kWhite, true); }},
      {"circle of radius 0", [](Image& d) { FillCircle(d, 4, 4, 0, kWhite, true); }},
      {"circle of negative radius", [](Image& d) { FillCircle(d, 4, 4, -3, kWhite, true); }},
      {"circle at NaN", [&](Image& d) { FillCircle(d, nan, 4, 3, kWhite, true); }},
      {"transparent colour", [](Image& d) { FillRect(d, 0, 0, 8, 8, Color{}, true); }},
  };
  for (const auto& [name, draw] : draws) {
    // A fresh image for each case, so paint from one cannot fail the next.
    Image img(8, 8);
    draw(img);
    EXPECT_TRUE(AllTransparent(img)) << name;
  }
  // An image of size 0 takes every call without effect.
  Image none;
  FillPath(none, RectPath(0, 0, 4, 4), kWhite, true);
  FillRect(none, 0, 0, 4, 4, kWhite, false);
  FillCircle(none, 2, 2, 2, kWhite, true);
  EXPECT_TRUE(none.Empty());
}

TEST(RasterFillTest, FillRectMatchesTheRectanglePath) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> pos(-6, 20), size(0.05f, 14);
  for (int t = 0; t < 60; ++t) {
    // FillRect takes a width and height, RectPath the opposite corner, hence x + w and y + h
    // below. The aliased comparison is exact, so both have to place that far edge on the same side
    // of every pixel centre.
    const float x = pos(rng), y = pos(rng), w = size(rng), h = size(rng);
    for (bool aa : {true, false}) {
      Image fast(16, 16), general(16, 16);
      FillRect(fast, x, y, w, h, kWhite, aa);
      FillPath(general, RectPath(x, y, x + w, y + h), kWhite, aa);
      for (int py = 0; py < 16; ++py) {
        for (int px = 0; px < 16; ++px) {
          ASSERT_NEAR(fast.At(px, py).a, general.At(px, py).a, aa ? 1 : 0)
              << "rect " << x << "," << y << " " << w << "x" << h << " aa " << aa << " pixel " << px << "," << py;
        }
      }
    }
  }
}

TEST(RasterFillTest, CircleCoversItsAreaAndStaysRound) {
  Image img(64, 64);
  FillCircle(img, 31.3f, 30.8f, 20, kWhite, true);
  MaybeDump(img, "fill_circle");
  // The area is pi times 20 squared, about 1257 pixels, and the 0.5 percent allowed is about 6 of
  // them.
  EXPECT_NEAR(AlphaSum(img) / 255.0, std::numbers::pi * 400, 0.005 * std::numbers::pi * 400);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const double d = std::hypot(x + 0.5 - 31.3, y + 0.5 - 30.8);
      // A pixel's corners lie up to 0.71 from its centre, so within 19.2 of the middle the pixel
      // ends before 19.91. The remaining 0.09 leaves room for a circle drawn as a polygon; 20.8
      // mirrors this outside.
      if (d < 19.2) {
        ASSERT_EQ(img.At(x, y).a, 255) << x << "," << y;
      }
      if (d > 20.8) {
        ASSERT_EQ(img.At(x, y).a, 0) << x << "," << y;
      }
    }
  }
}

// The drawing scratch memory is shared by all draws of a thread: nothing of one shape may leak
// into the next.
TEST(RasterFillTest, ADrawDoesNotDependOnTheDrawsBefore) {
  auto draw = [](Image& img) {
    FillPath(img, Polygon({{2.2f, 1.7f}, {13.1f, 4.4f}, {6.6f, 14.9f}}), Color{20, 40, 60, 200}, true);
  };
  Image first(16, 16);
  draw(first);
  // The draws in between differ from the triangle in canvas size, in aliasing and in how far they
  // reach off the canvas, so leftover state of any of these kinds can show up in the second image.
  Image other(300, 200);
  FillCircle(other, 150, 100, 140, kWhite, true);
  StrokeCircle(other, 40, 40, 30, 5, kWhite, false);
  FillPath(other, Polygon({{0, 0}, {1e6f, 10}, {10, 1e6f}}), kWhite, true);
  Image second(16, 16);
  draw(second);
  EXPECT_EQ(first.ReadPixels(), second.ReadPixels());
}

}  // namespace
}  // namespace vantrel::engine

namespace vantrel::engine {
namespace {

// A stack of washes over one rectangle leaves the pixels the fills leave one after the other:
// translucent, opaque and transparent colours, fractional and clipped rectangles.
TEST(RasterFillTest, StackedWashesMatchSuccessiveFills) {
  struct Rect {
    float x, y, w, h;
  };
  // The third rectangle covers the whole canvas and overhangs it on all sides. The last, from 5 to
  // 5.3, misses the centre at 5.5 and must paint nothing.
  const Rect rects[] = {{0, 0, 40, 30}, {3.4f, 2.6f, 20.2f, 11.5f}, {-10, -5, 80, 60}, {5, 5, 0.3f, 10}};
  // Colours are applied first to last. An empty stack must leave the image as it was.
  const std::vector<Color> stacks[] = {
      {{180, 20, 20, 120}, {255, 205, 90, 110}},
      {{10, 20, 30, 255}, {0, 0, 0, 0}, {40, 90, 0, 60}},
      {{200, 0, 0, 50}},
      {},
  };
  for (const Rect& r : rects) {
    for (const std::vector<Color>& stack : stacks) {
      Image base(40, 30);
      for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
          // Gives neighbouring pixels different values, so a wash blended from the wrong pixel
          // shows. The largest values are 39 * 6 = 234, 29 * 8 = 232 and 100 + 39 + 29 = 168, so
          // none overflows a byte.
          base.Set(x, y, {static_cast<uint8_t>(x * 6), static_cast<uint8_t>(y * 8), 70, static_cast<uint8_t>(100 + x + y)});
        }
      }
      Image oneByOne = base.Clone(), stacked = base.Clone();
      // FillRectStack takes no antialiasing flag; it has to agree with the aliased fill, byte for
      // byte.
      for (const Color& c : stack) FillRect(oneByOne, r.x, r.y, r.w, r.h, c, false);
      FillRectStack(stacked, r.x, r.y, r.w, r.h, stack);
      EXPECT_EQ(stacked.ReadPixels(), oneByOne.ReadPixels())
          << "rect " << r.x << "," << r.y << " " << r.w << "x" << r.h << ", " << stack.size() << " colours";
    }
  }
}

}  // namespace
}  // namespace vantrel::engine
