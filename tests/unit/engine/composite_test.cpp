/*
 * Checks how images are drawn onto each other, from geometry to the rounding of single bytes. Most
 * tests draw a small source, often with a distinct colour in each pixel, through a transform and
 * compare every destination pixel with a value computed by hand. Others run the same input through
 * two routes, such as the axis-aligned and the general path or the vector and the plain row loops,
 * and demand identical bytes. Colours are premultiplied, and channels brighter than their alpha
 * are used on purpose, since blending must clamp them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "engine/composite_blend.h"
#include "engine/image.h"

namespace vantrel::engine {
namespace {

Color C(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return Color{r, g, b, a}; }

// A distinct opaque colour per source pixel, so a probe tells which pixel was sampled.
Color Tag(int x, int y) { return C(static_cast<uint8_t>(10 + x), static_cast<uint8_t>(100 + y), 0, 255); }

// Tags are opaque with red at least 10, so a drawn pixel can never be mistaken for an untouched
// one, which is all zeros.
Image Tagged(int w, int h) {
  Image img(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) img.Set(x, y, Tag(x, y));
  }
  return img;
}

// Copy writes the sampled pixel unchanged, so the destination shows directly which source pixel
// was chosen.
DrawImageOptions Copy(GeoM g) {
  DrawImageOptions o;
  o.geom = g;
  o.blend = BlendMode::Copy;
  return o;
}

TEST(DrawImage, PixelCentresPickTheSourcePixel) {
  const Image src = Tagged(4, 1);
  struct Case {
    const char* name;
    double sx, tx;
    std::vector<int> expected;  // source column per destination column, -1 untouched
  };
  // Column x samples floor((x + 0.5 − tx) / sx). At half size column 0 gives 0.5 / 0.5 = 1, hence
  // the odd columns. A shift of 0.6 puts column 0 at −0.1, outside the source. With −1.5 and 6
  // column 1 gives −4.5 / −1.5 = 3, repeating source column 3.
  const Case cases[] = {
      {"identity", 1, 0, {0, 1, 2, 3, -1, -1}},
      {"half size samples odd columns", 0.5, 0, {1, 3, -1, -1, -1, -1}},
      {"double size", 2, 0, {0, 0, 1, 1, 2, 2}},
      {"shift below half a pixel keeps columns", 1, 0.4, {0, 1, 2, 3, -1, -1}},
      {"shift above half a pixel moves them", 1, 0.6, {-1, 0, 1, 2, 3, -1}},
      {"mirror", -1, 4, {3, 2, 1, 0, -1, -1}},
      {"mirror doubled", -1.5, 6, {3, 3, 2, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    Image dst(6, 1);
    GeoM g;
    // The scale comes first, so tx is in destination pixels and is not scaled.
    g.Scale(c.sx, 1);
    g.Translate(c.tx, 0);
    DrawImage(dst, src, Copy(g));
    for (int x = 0; x < 6; ++x) {
      const Color want = c.expected[x] < 0 ? Color{} : Tag(c.expected[x], 0);
      EXPECT_EQ(dst.At(x, 0), want) << c.name << " at column " << x;
    }
  }
}

TEST(DrawImage, ScaledRowsAndColumnsMapTogether) {
  const Image src = Tagged(2, 2);
  Image dst(7, 7);
  GeoM g;
  g.Scale(3, -3);
  g.Translate(1, 6);  // rows mirrored, then moved so the image spans rows 0..5
  DrawImage(dst, src, Copy(g));
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 7; ++x) {
      const bool inside = x >= 1 && y < 6;
      // Row 0 has its centre at (0.5 − 6) / −3 = 1.83, which is source row 1: the bottom row comes
      // out on top.
      const Color want = inside ? Tag((x - 1) / 3, 1 - y / 3) : Color{};
      EXPECT_EQ(dst.At(x, y), want) << x << "," << y;
    }
  }
}

// Magnified, shrunk and mirrored images through the axis-aligned path (which gathers the
// source pixels of a row in groups) give the pixels of the general path, pixel by pixel: the
// general path is taken by a shear too small to move any sample point.
TEST(DrawImage, AxisAlignedDrawsMatchTheGeneralPath) {
  Image src(29, 11);
  for (int y = 0; y < 11; ++y) {
    for (int x = 0; x < 29; ++x) {
      // Every third column is opaque and the others are translucent to varying degrees. In column
      // 28 the sum 60 + 196 = 256 wraps to 0, which adds a column with zero alpha.
      const auto a = static_cast<uint8_t>(x % 3 == 0 ? 255 : 60 + 7 * x);
      // The remainder by a + 1 keeps red and green at or below the alpha, as premultiplied colours
      // require.
      src.Set(x, y, C(static_cast<uint8_t>(x * 7 % (a + 1)), static_cast<uint8_t>(y * 20 % (a + 1)), 9, a));
    }
  }
  const double scales[][2] = {{1.8, 1.8}, {1.37, 2.71}, {2.71, 0.63}, {0.63, 1.3}, {-1.8, 1.8}, {3.9, -1.1}};
  const ColorScale colours[] = {{1, 1, 1, 1}, {0.7f, 0.8f, 0.9f, 1}};
  for (const auto& [sx, sy] : scales) {
    for (const ColorScale& cs : colours) {
      DrawImageOptions o;
      o.geom.Scale(sx, sy);
      // Mirrored images extend to the left of or above the origin, so they get a larger shift to
      // bring them back onto the canvas. The odd fractions keep sample points away from pixel
      // borders, where the two paths could legitimately round differently.
      o.geom.Translate(sx < 0 ? 61.3137 : 3.3137, sy < 0 ? 30.2071 : 2.2071);
      o.colorScale = cs;
      Image fast(72, 36), general(72, 36);
      // An opaque background makes the translucent source pixels blend, so the comparison covers
      // blending as well as sampling.
      fast.Fill(C(40, 50, 60, 255));
      general.Fill(C(40, 50, 60, 255));
      DrawImage(fast, src, o);
      // Any nonzero shear term selects the general path, while 1e-300 times a pixel coordinate
      // vanishes when added to an ordinary double.
      o.geom.c = 1e-300;
      // Without this check the test could compare the fast path with itself and pass for nothing.
      ASSERT_FALSE(o.geom.IsAxisAligned());
      DrawImage(general, src, o);
      EXPECT_EQ(fast.ReadPixels(), general.ReadPixels()) << "scale " << sx << " x " << sy;
    }
  }
}

TEST(DrawImage, RotationTakesTheGeneralPath) {
  const Image src = Tagged(3, 2);
  Image dst(4, 4);
  GeoM g;
  g.Rotate(std::numbers::pi / 2);  // (x, y) -> (-y, x)
  // The rotation leaves the image at x −2 to 0, and the shift moves it into columns 0 and 1. The 3
  // × 2 source now covers two columns and three rows.
  g.Translate(2, 0);
  DrawImage(dst, src, Copy(g));
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const bool inside = x < 2 && y < 3;
      // Undoing the transform gives source x = y and source y = 2 − x. The centre of (0, 0) maps
      // to (0.5, 1.5), which is column 0 of row 1.
      EXPECT_EQ(dst.At(x, y), inside ? Tag(y, 1 - x) : Color{}) << x << "," << y;
    }
  }
}

TEST(DrawImage, ColourScaleClampsAndRounds) {
  Image src(1, 1);
  src.Set(0, 0, C(100, 50, 20, 100));
  struct Case {
    ColorScale cs;
    Color want;
  };
  // Each channel is scaled and limited to 0..255 by itself. In the first row red becomes 300 and
  // is cut to 255 although alpha is only 50, so colours are not held to the new alpha. NaN and
  // negative factors give 0, and huge or infinite ones give 255.
  const Case cases[] = {
      {{3, 2, 1, 0.5f}, C(255, 100, 20, 50)},
      {{0.5f, 0.25f, 0.025f, 1}, C(50, 13, 1, 100)},  // 12.5 and 0.5 round up
      {{NAN, -1, 1e30f, INFINITY}, C(0, 0, 255, 255)},
  };
  for (const Case& c : cases) {
    Image dst(1, 1);
    DrawImageOptions o;
    o.colorScale = c.cs;
    o.blend = BlendMode::Copy;
    DrawImage(dst, src, o);
    EXPECT_EQ(dst.At(0, 0), c.want) << c.cs.r << " " << c.cs.g << " " << c.cs.b << " " << c.cs.a;
  }
}

TEST(DrawImage, BlendModesOnKnownPixels) {
  struct Case {
    BlendMode mode;
    Color s, d, want;
  };
  // Lighter adds and clamps: 128 + 200 gives 255. Multiply scales the destination colour by the
  // source colour, 200 × 128 / 255 = 100.4, and the destination alpha is unchanged in both of its
  // rows, even for a source with alpha 0.
  const Case cases[] = {
      // d·(255 − 128)/255: 200 → 99.6, 100 → 49.8, 50 → 24.9, 255 → 127
      {BlendMode::SourceOver, C(128, 64, 0, 128), C(200, 100, 50, 255), C(228, 114, 25, 255)},
      {BlendMode::SourceOver, C(200, 0, 0, 100), C(255, 0, 0, 255), C(255, 0, 0, 255)},  // adds light, clamps
      {BlendMode::SourceOver, C(0, 0, 0, 0), C(1, 2, 3, 4), C(1, 2, 3, 4)},
      {BlendMode::SourceOver, C(9, 8, 7, 255), C(1, 2, 3, 4), C(9, 8, 7, 255)},
      {BlendMode::Lighter, C(128, 64, 0, 128), C(200, 100, 50, 255), C(255, 164, 50, 255)},
      {BlendMode::Multiply, C(128, 64, 0, 128), C(200, 100, 50, 255), C(100, 25, 0, 255)},
      {BlendMode::Multiply, C(255, 255, 255, 0), C(10, 20, 30, 40), C(10, 20, 30, 40)},
      {BlendMode::Copy, C(128, 64, 0, 128), C(200, 100, 50, 255), C(128, 64, 0, 128)},
  };
  for (const Case& c : cases) {
    // A row of 7 pixels exercises both the 4-wide loop and the tail.
    Image src(7, 1), dst(7, 1);
    src.Fill(c.s);
    dst.Fill(c.d);
    DrawImageOptions o;
    o.blend = c.mode;
    DrawImage(dst, src, o);
    for (int x = 0; x < 7; ++x) {
      EXPECT_EQ(dst.At(x, 0), c.want) << "mode " << int(c.mode) << " column " << x;
    }
  }
}

TEST(DrawImage, CopyReplacesOnlyDrawnPixels) {
  Image src(2, 2);
  // A fully transparent source would leave no trace under SourceOver; under Copy it erases what it
  // covers, and only that.
  src.Fill(C(0, 0, 0, 0));
  Image dst(4, 4);
  dst.Fill(C(50, 50, 50, 255));
  GeoM g;
  g.Translate(1, 1);
  DrawImage(dst, src, Copy(g));
  EXPECT_EQ(dst.At(1, 1), Color{});
  EXPECT_EQ(dst.At(2, 2), Color{});
  EXPECT_EQ(dst.At(0, 0), C(50, 50, 50, 255));
  EXPECT_EQ(dst.At(3, 3), C(50, 50, 50, 255));
}

TEST(DrawImage, SubImagesBoundReadsAndWrites) {
  // The source view is the inner 2×2 of a 4×4 atlas whose border is a marker colour.
  Image atlas(4, 4);
  atlas.Fill(C(255, 0, 255, 255));
  Image inner = atlas.SubImage(1, 1, 2, 2);
  // The view shares its pixels with the atlas, so this fills the centre of the atlas and leaves
  // the marker border around it.
  inner.Fill(C(0, 200, 0, 255));

  Image canvas(12, 12);
  Image view = canvas.SubImage(2, 2, 5, 5);
  // Angle 0 uses the axis-aligned path and 0.4 the general one, so the clipping of both is tested.
  for (double angle : {0.0, 0.4}) {
    canvas.Clear();
    GeoM g;
    g.Scale(4, 4);
    g.Rotate(angle);
    g.Translate(-1, -1);  // spills over the view's top-left and, scaled, past its bottom-right
    DrawImage(view, inner, DrawImageOptions{g, {}, BlendMode::SourceOver});
    int drawn = 0;
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 12; ++x) {
        const Color c = canvas.At(x, y);
        EXPECT_NE(c, C(255, 0, 255, 255)) << "sampled outside the source view at " << x << "," << y;
        const bool inView = x >= 2 && x < 7 && y >= 2 && y < 7;
        if (!inView) {
          EXPECT_EQ(c, Color{}) << "wrote outside the destination view at " << x << "," << y;
        }
        drawn += c == C(0, 200, 0, 255);
      }
    }
    // The checks above would also pass if nothing were drawn, so a minimum of green pixels is
    // required; the whole view has 25.
    EXPECT_GT(drawn, 10) << "angle " << angle;
  }
}

TEST(DrawImage, DrawingOntoSharedPixelsReadsTheOriginal) {
  const Image original = Tagged(9, 5);
  struct Case {
    const char* name;
    int sx, sy, sw, sh;  // source view
    double tx, ty;
    BlendMode mode;
  };
  const Case cases[] = {
      {"shifted right, blended", 0, 0, 9, 5, 1, 0, BlendMode::SourceOver},
      {"shifted left, copied", 0, 0, 9, 5, -1, 0, BlendMode::Copy},
      {"shifted down, copied", 0, 0, 9, 5, 0, 1, BlendMode::Copy},
      {"sub-image onto its parent", 1, 1, 6, 3, 2, 1, BlendMode::Lighter},
  };
  for (const Case& c : cases) {
    Image img = original.Clone();
    Image expected = original.Clone();
    DrawImageOptions o;
    o.geom.Translate(c.tx, c.ty);
    o.blend = c.mode;
    // The reference draws from an image that shares no pixels with its target, so the source
    // cannot change during the draw.
    DrawImage(expected, original.SubImage(c.sx, c.sy, c.sw, c.sh), o);
    // Source and target are the same memory here. Drawn in place, a shift to the right would read
    // pixels it had just written and smear the first column across the row.
    DrawImage(img, img.SubImage(c.sx, c.sy, c.sw, c.sh), o);
    EXPECT_EQ(img.ReadPixels(), expected.ReadPixels()) << c.name;
  }
}

TEST(DrawImage, DegenerateInputDrawsNothing) {
  const Image src = Tagged(3, 3);
  GeoM nan;
  nan.Translate(NAN, 0);
  GeoM inf;
  inf.Scale(INFINITY, 1);
  GeoM flat;
  flat.Scale(0, 2);
  GeoM farAway;
  farAway.Translate(1e300, -1e300);
  // A zero scale cannot be inverted to find source pixels, and 1e300 is finite but far outside the
  // range of an int, so it has to be clipped before any conversion.
  for (const GeoM& g : {nan, inf, flat, farAway}) {
    Image dst(4, 4);
    DrawImage(dst, src, Copy(g));
    // 4 × 4 pixels of four bytes each make 64 zeros.
    EXPECT_EQ(dst.ReadPixels(), std::vector<uint8_t>(64, 0));
  }
  Image dst(4, 4);
  DrawImage(dst, Image(), Copy(GeoM{}));
  EXPECT_EQ(dst.ReadPixels(), std::vector<uint8_t>(64, 0));
  Image none;
  DrawImage(none, src, Copy(GeoM{}));  // must not crash
}

TEST(DrawImage, HugeScaleStaysInsideTheDestination) {
  Image src(1, 1);
  src.Fill(C(1, 2, 3, 255));
  Image dst(5, 3);
  GeoM g;
  g.Scale(1e12, 1e12);
  // The single source pixel now spans −5e11 to 5e11, which covers the destination many times over.
  // Its corners do not fit in 32 bits, so they must be clipped to the image while still floating
  // point.
  g.Translate(-5e11, -5e11);
  DrawImage(dst, src, Copy(g));
  EXPECT_EQ(dst.At(0, 0), C(1, 2, 3, 255));
  EXPECT_EQ(dst.At(4, 2), C(1, 2, 3, 255));
}

// The SIMD row loops must give the same bytes as the plain loops for every mode and scale,
// including the all-transparent and all-opaque shortcuts and the tails.
TEST(BlendRow, VectorLoopsMatchThePlainLoops) {
  // The fixed seed repeats the same rows on every run, so a failure can be reproduced.
  std::mt19937 rng(7);
  auto randomRow = [&](int n) {
    std::vector<uint8_t> px(static_cast<size_t>(n) * 4);
    // One row in four is fully transparent and one in four fully opaque on average, because
    // independent random alphas would almost never produce a long uniform run and the shortcuts
    // would go untested.
    const int kind = static_cast<int>(rng() % 4);
    for (int i = 0; i < n; ++i) {
      const uint8_t a = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<uint8_t>(rng());
      for (int c = 0; c < 3; ++c) {
        // Mostly valid premultiplied colours, sometimes brighter than their alpha.
        px[i * 4 + c] = rng() % 8 == 0 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(rng() % (a + 1u));
      }
      px[i * 4 + 3] = a;
    }
    return px;
  };
  // The last set mixes clamping, zero, NaN and a factor above 255, where float conversion in
  // vector and plain code is most likely to disagree.
  const ColorScale scales[] = {{1, 1, 1, 1}, {0.3f, 0.7f, 1.9f, 0.5f}, {4, 0, NAN, 255.5f}};
  for (int round = 0; round < 300; ++round) {
    // Lengths from 1 to 37 include rows shorter than one vector step and every possible remainder
    // after the last full step.
    const int n = 1 + static_cast<int>(rng() % 37);
    const std::vector<uint8_t> src = randomRow(n), dst = randomRow(n);
    for (const ColorScale& cs : scales) {
      std::vector<uint8_t> fast(src.size()), plain(src.size());
      ScaleRow(fast.data(), src.data(), n, cs);
      scalar::ScaleRow(plain.data(), src.data(), n, cs);
      ASSERT_EQ(fast, plain) << "scale, n=" << n;
    }
    for (BlendMode mode : {BlendMode::SourceOver, BlendMode::Lighter, BlendMode::Multiply, BlendMode::Copy}) {
      // Blending overwrites the destination, so each route gets its own copy of it for each mode.
      std::vector<uint8_t> fast = dst, plain = dst;
      BlendRow(fast.data(), src.data(), n, mode);
      scalar::BlendRow(plain.data(), src.data(), n, mode);
      ASSERT_EQ(fast, plain) << "mode " << int(mode) << ", n=" << n;
    }
  }
}

TEST(BlendRow, Div255RoundsToNearestEverywhere) {
  // 255 × 255 is the largest product of two channels, so this loop covers every input that
  // multiplying two bytes can give.
  for (uint32_t x = 0; x <= 255u * 255u; ++x) {
    // The right side is x / 255 + 1/2 rounded down: 127 gives 509 / 510 = 0 and 128 gives 511 /
    // 510 = 1. An exact tie cannot occur because 255 is odd.
    ASSERT_EQ(Div255(x), (2 * x + 255) / 510) << x;
  }
}

TEST(BlendSolidRow, MatchesBlendingAFilledRow) {
  std::vector<uint8_t> a(150 * 4, 60), b(150 * 4, 60);
  const Color c = C(30, 20, 10, 128);
  // 150 is not a multiple of four, so the solid fill has to handle a tail as well.
  BlendSolidRow(a.data(), c, 150, BlendMode::SourceOver);
  std::vector<uint8_t> row;
  for (int i = 0; i < 150; ++i) row.insert(row.end(), {c.r, c.g, c.b, c.a});
  // The reference is the plain loop on a row that repeats the colour, so the shortcut is not
  // checked against another vector loop.
  scalar::BlendRow(b.data(), row.data(), 150, BlendMode::SourceOver);
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace vantrel::engine
