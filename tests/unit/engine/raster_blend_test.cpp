#include <gtest/gtest.h>

#include <string>

#include "engine/raster.h"
#include "raster_test_support.h"

namespace vantrel::engine {
namespace {

using rastertest::RectPath;

// Colours as text, so a failure shows the channels.
std::string Rgba(Color c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}

// Each case paints a 9 x 2 image: row 0 fully covered, row 1 half covered (coverage 128/255),
// through the rectangle fast path and through the general path fill, which reach the pixels by
// different routes (long runs, short tails, single edge pixels).
TEST(RasterBlendTest, EveryModeFollowsItsFormula) {
  struct Case {
    const char* name;
    BlendMode mode;
    Color dst, color, full, half;
  };
  const Case cases[] = {
      // s + d·(1 − s.a): 60 + 100·135/255 = 112.9; half: 30 + 100·195/255 = 106.5
      {"over", BlendMode::SourceOver, {100, 50, 0, 200}, {60, 30, 90, 120}, {113, 56, 90, 226}, {106, 53, 45, 213}},
      // R above A adds light and clamps: 200 + 100·205/255 = 280
      {"over, R above A", BlendMode::SourceOver, {100, 100, 100, 255}, {200, 0, 0, 50}, {255, 80, 80, 255}, {190, 90, 90, 255}},
      {"over, opaque", BlendMode::SourceOver, {9, 9, 9, 9}, {10, 20, 30, 255}, {10, 20, 30, 255}, {9, 14, 19, 132}},
      {"lighter", BlendMode::Lighter, {100, 200, 50, 100}, {100, 100, 100, 100}, {200, 255, 150, 200}, {150, 250, 100, 150}},
      // colour·d, alpha kept; half: d·127/255 + (colour·d)·128/255
      {"multiply", BlendMode::Multiply, {200, 100, 50, 100}, {128, 255, 0, 255}, {100, 100, 0, 100}, {150, 100, 25, 100}},
      {"copy", BlendMode::Copy, {200, 200, 200, 200}, {10, 20, 30, 40}, {10, 20, 30, 40}, {105, 110, 115, 120}},
      {"copy, transparent", BlendMode::Copy, {200, 200, 200, 200}, {0, 0, 0, 0}, {0, 0, 0, 0}, {100, 100, 100, 100}},
  };
  for (const Case& c : cases) {
    for (bool viaPath : {false, true}) {
      Image img(9, 2);
      img.Fill(c.dst);
      if (viaPath) {
        FillPath(img, RectPath(0, 0, 9, 1.5f), c.color, true, c.mode);
      } else {
        FillRect(img, 0, 0, 9, 1.5f, c.color, true, c.mode);
      }
      for (int x = 0; x < 9; ++x) {
        EXPECT_EQ(Rgba(img.At(x, 0)), Rgba(c.full)) << c.name << " full, pixel " << x << (viaPath ? " (path)" : " (rect)");
        EXPECT_EQ(Rgba(img.At(x, 1)), Rgba(c.half)) << c.name << " half, pixel " << x << (viaPath ? " (path)" : " (rect)");
      }
    }
  }
}

TEST(RasterBlendTest, HalfCoveredPixelGetsHalfTheColour) {
  const Color color{180, 90, 30, 200};
  Image img(4, 1);
  FillPath(img, RectPath(0, 0, 2.5f, 1), color, true);  // pixel 2 is half covered
  const Color half = img.At(2, 0);
  EXPECT_NEAR(half.r, 90, 1);
  EXPECT_NEAR(half.g, 45, 1);
  EXPECT_NEAR(half.b, 15, 1);
  EXPECT_NEAR(half.a, 100, 1);
  EXPECT_EQ(img.At(1, 0), color);
  EXPECT_EQ(img.At(3, 0), Color{});
}

}  // namespace
}  // namespace vantrel::engine
