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

// Each case paints a 2-row image: row 0 fully covered, row 1 half covered (coverage 128/255),
// through the rectangle fast path and through the general path fill, 13 and 150 pixels wide,
// which reach the pixels by different routes (long runs, short tails, single edge pixels).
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
    for (int width : {13, 150}) {
      for (bool viaPath : {false, true}) {
        Image img(width, 2);
        img.Fill(c.dst);
        const float w = static_cast<float>(width);
        if (viaPath) {
          FillPath(img, RectPath(0, 0, w, 1.5f), c.color, true, c.mode);
        } else {
          FillRect(img, 0, 0, w, 1.5f, c.color, true, c.mode);
        }
        const char* route = viaPath ? " (path)" : " (rect)";
        for (int x = 0; x < width; ++x) {
          ASSERT_EQ(Rgba(img.At(x, 0)), Rgba(c.full)) << c.name << " full, pixel " << x << route;
          ASSERT_EQ(Rgba(img.At(x, 1)), Rgba(c.half)) << c.name << " half, pixel " << x << route;
        }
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

// Pixels next to a shape's edges may be read and written back while its edge pixels are
// painted: they must come back unchanged, whatever they hold.
TEST(RasterBlendTest, PixelsTheShapeDoesNotCoverStayAsTheyWere) {
  for (int width : {21, 150}) {
    Image background(width, 20);
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < width; ++x) {
        const uint8_t a = static_cast<uint8_t>(40 + (x * 7 + y * 13) % 200);
        background.Set(x, y, Color{static_cast<uint8_t>(a * 3 / 4), static_cast<uint8_t>(a / 3), a, a});
      }
    }
    for (BlendMode mode : {BlendMode::SourceOver, BlendMode::Lighter, BlendMode::Multiply, BlendMode::Copy}) {
      Image img = background.Clone();
      Image coverage(width, 20);
      const Path shape = RectPath(3.3f, 2.6f, width - 5.7f, 17.2f);
      FillPath(img, shape, Color{90, 20, 200, 160}, true, mode);
      FillPath(coverage, shape, Color{255, 255, 255, 255}, true);
      for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < width; ++x) {
          if (coverage.At(x, y).a == 0) {
            ASSERT_EQ(Rgba(img.At(x, y)), Rgba(background.At(x, y))) << "mode " << int(mode) << " pixel " << x << "," << y;
          } else {
            ASSERT_NE(Rgba(img.At(x, y)), Rgba(background.At(x, y))) << "mode " << int(mode) << " pixel " << x << "," << y;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace vantrel::engine
