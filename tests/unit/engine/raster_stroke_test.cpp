#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

StrokeOptions Options(float width, LineCap cap, LineJoin join, float miterLimit = 10) {
  StrokeOptions o;
  o.width = width;
  o.cap = cap;
  o.join = join;
  o.miterLimit = miterLimit;
  return o;
}

// A right-angle corner at (15, 15), 4 pixels wide: the miter fills the square [15, 17]², a bevel
// cuts it along x + y = 32, which leaves the pixel [16, 17]² wholly outside.
TEST(RasterStrokeTest, MiterLimitDecidesBetweenMiterAndBevel) {
  struct Case {
    LineJoin join;
    float limit;
    int cornerAlpha;  // -1: partly covered
  };
  const Case cases[] = {
      {LineJoin::Miter, 10, 255},   {LineJoin::Miter, 1.42f, 255},  // a right angle's ratio is 1.414
      {LineJoin::Miter, 1.41f, 0},  {LineJoin::Miter, 0, 0},  // a limit of 0 bevels every corner
      {LineJoin::Miter, NAN, 0},    {LineJoin::Bevel, 10, 0},
      {LineJoin::Round, 10, -1},
  };
  for (bool aa : {true, false}) {
    for (const Case& c : cases) {
      Path p;
      p.MoveTo(3, 15);
      p.LineTo(15, 15);
      p.LineTo(15, 3);
      Image img(20, 20);
      StrokePath(img, p, Options(4, LineCap::Butt, c.join, c.limit), kWhite, aa);
      const int corner = img.At(16, 16).a;
      if (c.cornerAlpha >= 0) {
        EXPECT_EQ(corner, c.cornerAlpha) << "join " << int(c.join) << " limit " << c.limit << " aa " << aa;
      } else if (aa) {
        EXPECT_GT(corner, 0);
        EXPECT_LT(corner, 255);
      }
      // The corner pixel inside the bevel, and the body of both segments, are always covered.
      EXPECT_EQ(img.At(15, 15).a, 255);
      EXPECT_EQ(img.At(8, 14).a, 255);
      EXPECT_EQ(img.At(16, 8).a, 255);
      EXPECT_EQ(img.At(8, 17).a, 0);
    }
  }
}

// A horizontal segment (4, 10) -> (12, 10), 4 wide: what lies beyond its end at x = 12.
TEST(RasterStrokeTest, CapsShapeTheEnds) {
  struct Case {
    LineCap cap;
    int beyondEnd[3];  // alpha of pixels (12, 9), (13, 9), (14, 9); -1: partly covered
    int beforeStart;   // alpha of pixel (3, 9)
  };
  const Case cases[] = {
      {LineCap::Butt, {0, 0, 0}, 0},
      {LineCap::Square, {255, 255, 0}, 255},
      {LineCap::Round, {255, -1, 0}, 255},
  };
  for (const Case& c : cases) {
    Path p;
    p.MoveTo(4, 10);
    p.LineTo(12, 10);
    Image img(18, 18);
    StrokePath(img, p, Options(4, c.cap, LineJoin::Miter), kWhite, true);
    MaybeDump(img, "cap_" + std::to_string(int(c.cap)));
    for (int i = 0; i < 3; ++i) {
      const int a = img.At(12 + i, 9).a;
      if (c.beyondEnd[i] >= 0) {
        EXPECT_EQ(a, c.beyondEnd[i]) << "cap " << int(c.cap) << " pixel " << 12 + i;
      } else {
        EXPECT_GT(a, 0) << "cap " << int(c.cap);
        EXPECT_LT(a, 255) << "cap " << int(c.cap);
      }
    }
    EXPECT_EQ(img.At(3, 9).a, c.beforeStart) << "cap " << int(c.cap);
    EXPECT_EQ(img.At(3, 10).a, c.beforeStart) << "cap " << int(c.cap);
    EXPECT_EQ(img.At(8, 8).a, 255);
    EXPECT_EQ(img.At(8, 12).a, 0);
  }
}

TEST(RasterStrokeTest, OnlyClosedContoursJoinTheirClosingCorner) {
  for (bool closed : {true, false}) {
    Path p;
    p.MoveTo(4, 4);
    p.LineTo(12, 4);
    p.LineTo(12, 12);
    p.LineTo(4, 12);
    if (closed) {
      p.Close();
    } else {
      p.LineTo(4, 4);
    }
    Image img(16, 16);
    StrokePath(img, p, Options(2, LineCap::Butt, LineJoin::Miter), kWhite, true);
    EXPECT_EQ(img.At(3, 3).a, closed ? 255 : 0);
    EXPECT_EQ(img.At(12, 3).a, 255);  // an inner corner of both
    EXPECT_EQ(img.At(8, 8).a, 0);
  }
}

// The pieces of a stroke overlap at joins and crossings; under the non-zero rule they are one
// shape, so a translucent stroke is not darker where it crosses itself.
TEST(RasterStrokeTest, SelfOverlapsArePaintedOnce) {
  const Color translucent{0, 50, 90, 128};
  for (LineJoin join : {LineJoin::Miter, LineJoin::Bevel, LineJoin::Round}) {
    Path p;
    p.MoveTo(2, 2);
    p.LineTo(18, 18);
    p.LineTo(18, 2);
    p.LineTo(2, 18);
    p.LineTo(10, 4);  // a sharp turn back over the strokes
    Image img(20, 20);
    StrokePath(img, p, Options(3, LineCap::Round, join), translucent, true);
    MaybeDump(img, "self_overlap_" + std::to_string(int(join)));
    EXPECT_EQ(img.At(10, 10), translucent);  // where the diagonals cross
    EXPECT_EQ(img.At(17, 10), translucent);  // inside one stroke
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 20; ++x) ASSERT_LE(img.At(x, y).a, translucent.a) << x << "," << y;
    }
  }
}

double DistanceToSegment(double px, double py, Pt a, Pt b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  const double t = len2 > 0 ? std::clamp(((px - a.x) * dx + (py - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
  return std::hypot(px - a.x - t * dx, py - a.y - t * dy);
}

// With round joins and caps a stroke is every point within half the width of the polyline, all
// painted once however often the pieces overlap (random zigzags turn sharply and cross).
TEST(RasterStrokeTest, RoundStrokeCoversWhatLiesWithinHalfTheWidth) {
  const Color translucent{30, 60, 10, 100};
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> coord(-2, 26), width(1, 7);
  for (int t = 0; t < 30; ++t) {
    std::vector<Pt> pts;
    for (int i = 0; i < 6; ++i) pts.push_back({coord(rng), coord(rng)});
    Path p;
    p.MoveTo(pts[0].x, pts[0].y);
    for (size_t i = 1; i < pts.size(); ++i) p.LineTo(pts[i].x, pts[i].y);
    const double hw = width(rng) / 2;
    Image img(24, 24);
    StrokePath(img, p, Options(static_cast<float>(2 * hw), LineCap::Round, LineJoin::Round), translucent, true);
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 24; ++x) {
        double d = 1e9;
        for (size_t i = 1; i < pts.size(); ++i) d = std::min(d, DistanceToSegment(x + 0.5, y + 0.5, pts[i - 1], pts[i]));
        // A pixel is wholly inside within 0.71 of its centre, wholly outside beyond it.
        if (d < hw - 0.72) {
          ASSERT_EQ(img.At(x, y), translucent) << "stroke " << t << " pixel " << x << "," << y;
        } else if (d > hw + 0.72) {
          ASSERT_EQ(img.At(x, y), Color{}) << "stroke " << t << " pixel " << x << "," << y;
        }
      }
    }
  }
}

TEST(RasterStrokeTest, ZeroLengthSegmentsAreSkipped) {
  Path plain, repeated;
  plain.MoveTo(4, 4);
  plain.LineTo(12, 4);
  plain.LineTo(12, 12);
  repeated.MoveTo(4, 4);
  repeated.LineTo(4, 4);
  repeated.LineTo(12, 4);
  repeated.LineTo(12, 4);
  repeated.LineTo(12, 4.0000001f);
  repeated.LineTo(12, 12);
  repeated.LineTo(12, 12);
  for (LineJoin join : {LineJoin::Miter, LineJoin::Round}) {
    Image a(16, 16), b(16, 16);
    const StrokeOptions o = Options(3, LineCap::Square, join);
    StrokePath(a, plain, o, kWhite, true);
    StrokePath(b, repeated, o, kWhite, true);
    EXPECT_EQ(a.ReadPixels(), b.ReadPixels());
  }
  // A contour with no length at all: a dot for round and square caps, nothing for butt caps.
  struct Case {
    LineCap cap;
    int area;  // in pixels, 3 wide
  };
  for (const Case& c : {Case{LineCap::Butt, 0}, Case{LineCap::Square, 9}, Case{LineCap::Round, 7}}) {
    Path dot;
    dot.MoveTo(8, 8);
    dot.LineTo(8, 8);
    Image img(16, 16);
    StrokePath(img, dot, Options(3, c.cap, LineJoin::Miter), kWhite, true);
    EXPECT_NEAR(AlphaSum(img) / 255.0, c.area, 0.1) << "cap " << int(c.cap);
  }
}

TEST(RasterStrokeTest, UnusableStrokesDrawNothing) {
  Path p = Polygon({{2, 2}, {10, 2}, {10, 10}});
  Path lone;
  lone.MoveTo(5, 5);
  for (float width : {0.0f, -2.0f, NAN, INFINITY}) {
    Image img(12, 12);
    StrokePath(img, p, Options(width, LineCap::Round, LineJoin::Round), kWhite, true);
    StrokeLine(img, 1, 1, 10, 10, width, kWhite, true);
    StrokeRect(img, 2, 2, 5, 5, width, kWhite, false);
    StrokeCircle(img, 6, 6, 4, width, kWhite, true);
    EXPECT_TRUE(AllTransparent(img)) << "width " << width;
  }
  Image img(12, 12);
  StrokePath(img, lone, Options(3, LineCap::Butt, LineJoin::Miter), kWhite, true);
  StrokeLine(img, 5, 5, 5, 5, 3, kWhite, true);
  StrokeLine(img, 5, NAN, 8, 5, 3, kWhite, true);
  StrokeRect(img, 2, 2, -5, 5, 1, kWhite, true);
  StrokeRect(img, 2, 2, 5, 0, 1, kWhite, true);
  StrokeCircle(img, 6, 6, 0, 2, kWhite, true);
  StrokeCircle(img, 6, 6, -3, 2, kWhite, true);
  EXPECT_TRUE(AllTransparent(img));
}

TEST(RasterStrokeTest, StrokeLineIsAButtEndedBar) {
  Image img(16, 16);
  StrokeLine(img, 2, 8, 14, 8, 2, kWhite, true);
  for (int x = 0; x < 16; ++x) {
    const int want = x >= 2 && x < 14 ? 255 : 0;
    EXPECT_EQ(img.At(x, 7).a, want) << x;
    EXPECT_EQ(img.At(x, 8).a, want) << x;
    EXPECT_EQ(img.At(x, 6).a, 0) << x;
    EXPECT_EQ(img.At(x, 9).a, 0) << x;
  }
  // A slanted line covers its length times its width.
  Image slanted(32, 32);
  StrokeLine(slanted, 3.2f, 4.7f, 27.5f, 22.1f, 1.5f, kWhite, true);
  MaybeDump(slanted, "line_slanted");
  const double area = std::hypot(27.5 - 3.2, 22.1 - 4.7) * 1.5;
  EXPECT_NEAR(AlphaSum(slanted) / 255.0, area, 0.01 * area);
}

TEST(RasterStrokeTest, StrokeRectIsCentredOnTheEdgesWithSquareCorners) {
  for (bool aa : {true, false}) {
    Image img(16, 16);
    StrokeRect(img, 4, 4, 8, 8, 2, kWhite, aa);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const bool outer = x >= 3 && x < 13 && y >= 3 && y < 13;
        const bool inner = x >= 5 && x < 11 && y >= 5 && y < 11;
        ASSERT_EQ(img.At(x, y).a, outer && !inner ? 255 : 0) << x << "," << y << " aa " << aa;
      }
    }
  }
  // Wider than the rectangle: the outline closes into a filled block.
  Image block(16, 16);
  StrokeRect(block, 6, 6, 2, 2, 4, kWhite, true);
  EXPECT_EQ(AlphaSum(block), 36 * 255);
}

TEST(RasterStrokeTest, StrokeCircleIsARing) {
  Image img(48, 48);
  StrokeCircle(img, 24, 24, 15, 3, kWhite, true);
  MaybeDump(img, "stroke_circle");
  const double area = std::numbers::pi * (16.5 * 16.5 - 13.5 * 13.5);
  EXPECT_NEAR(AlphaSum(img) / 255.0, area, 0.01 * area);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 48; ++x) {
      const double d = std::hypot(x + 0.5 - 24, y + 0.5 - 24);
      const int a = img.At(x, y).a;
      if (d < 12.7 || d > 17.3) {
        ASSERT_EQ(a, 0) << x << "," << y;
      }
      if (d > 14.3 && d < 15.7) {
        ASSERT_EQ(a, 255) << x << "," << y;
      }
    }
  }
  // Thicker than its diameter: a disc.
  Image disc(48, 48);
  StrokeCircle(disc, 24, 24, 2, 10, kWhite, true);
  EXPECT_EQ(disc.At(24, 24).a, 255);
}

TEST(RasterStrokeTest, AliasedStrokesHaveNoPartialPixels) {
  Path p;
  p.MoveTo(3.3f, 17.1f);
  p.LineTo(9.8f, 2.6f);
  p.LineTo(17.2f, 15.4f);
  Image img(20, 20);
  StrokePath(img, p, Options(2.5f, LineCap::Round, LineJoin::Round), kWhite, false);
  int painted = 0;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      const int a = img.At(x, y).a;
      ASSERT_TRUE(a == 0 || a == 255) << x << "," << y;
      painted += a == 255;
    }
  }
  EXPECT_GT(painted, 60);
}

// Not a check but a sheet to look at (VT_DUMP=1): joins, caps and helpers side by side.
TEST(RasterStrokeTest, ShapeSheetDrawsEveryPieceInItsBox) {
  Image img(200, 120);
  img.Fill(Color{16, 14, 24, 255});
  const LineJoin joins[3] = {LineJoin::Miter, LineJoin::Bevel, LineJoin::Round};
  const LineCap caps[3] = {LineCap::Butt, LineCap::Square, LineCap::Round};
  for (int i = 0; i < 3; ++i) {
    Path zig;
    zig.MoveTo(10 + 64 * i, 50);
    zig.LineTo(30 + 64 * i, 12);
    zig.LineTo(42 + 64 * i, 45);
    zig.LineTo(56 + 64 * i, 20);
    StrokePath(img, zig, Options(6, caps[i], joins[i]), Color{230, 190, 90, 255}, true);
  }
  FillCircle(img, 30, 90, 20, Color{40, 120, 160, 180}, true);
  StrokeCircle(img, 90, 90, 18, 2.2f, Color{200, 60, 60, 255}, true);
  StrokeRect(img, 130, 72, 50, 34, 3, Color{110, 229, 123, 255}, false);
  StrokeLine(img, 128, 110, 186, 70, 2, Color{255, 255, 255, 200}, true);
  MaybeDump(img, "shape_sheet");
  // Nothing strays into the background strip between the rows of shapes.
  for (int x = 0; x < 200; ++x) ASSERT_EQ(img.At(x, 62), (Color{16, 14, 24, 255})) << x;
}

}  // namespace
}  // namespace vantrel::engine
