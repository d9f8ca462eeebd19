// How the canvas reaches windows of every size: the letterboxed rectangle and its scaling
// mode, the cursor's way back, and the area-averaging reduction that drops no line.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/present_plan.h"

namespace vantrel::engine {
namespace {

using Mode = PresentPlan::Mode;

TEST(PresentPlan, LetterboxAndModeForEveryKindOfWindow) {
  struct Case {
    int ow, oh;
    PresentPlan want;
  };
  const Case cases[] = {
      {1280, 720, {Mode::Exact, 0, 0, 1280, 720, 1}},
      {2560, 1440, {Mode::Exact, 0, 0, 2560, 1440, 2}},
      {3840, 2160, {Mode::Exact, 0, 0, 3840, 2160, 3}},
      // 2x with bars above and below (a 16:10 screen), and beside (a wide one).
      {2560, 1600, {Mode::Exact, 0, 80, 2560, 1440, 2}},
      {3000, 1440, {Mode::Exact, 220, 0, 2560, 1440, 2}},
      // One spare column: a one-pixel bar, still a whole factor.
      {1281, 720, {Mode::Exact, 0, 0, 1280, 720, 1}},
      // Between whole factors: enlarged by the whole part, then filtered.
      {1920, 1080, {Mode::Sharp, 0, 0, 1920, 1080, 1}},
      {2880, 1620, {Mode::Sharp, 0, 0, 2880, 1620, 2}},
      {1600, 1000, {Mode::Sharp, 0, 50, 1600, 900, 1}},
      // Below 1x: reduced; 1000 x 562 fills the height, the picture is 999 wide.
      {1000, 562, {Mode::Reduce, 0, 0, 999, 562, 0}},
      {640, 480, {Mode::Reduce, 0, 60, 640, 360, 0}},
      {1280, 719, {Mode::Reduce, 1, 0, 1278, 719, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlanPresent(1280, 720, c.ow, c.oh), c.want) << c.ow << "x" << c.oh;
  }
  // Nothing to show on an empty output or from an empty canvas.
  EXPECT_TRUE(PlanPresent(1280, 720, 0, 720).Empty());
  EXPECT_TRUE(PlanPresent(0, 720, 1280, 720).Empty());
  // A tiny window still gets a picture of at least one pixel.
  const PresentPlan tiny = PlanPresent(1280, 720, 3, 1);
  EXPECT_EQ(tiny.mode, Mode::Reduce);
  EXPECT_GE(tiny.w, 1);
  EXPECT_GE(tiny.h, 1);
}

TEST(PresentPlan, EnlargementStaysWithinTheRenderersLargestTexture) {
  // 3.5x on a 4480 x 2520 output: the 3x enlargement (3840 wide) passes a 4096 limit, 4x would not.
  EXPECT_EQ(PlanPresent(1280, 720, 4480, 2520, 4096, 4096).factor, 3);
  EXPECT_EQ(PlanPresent(1280, 720, 4480, 2520, 2048, 2048).factor, 1);
  // An exact whole factor needs no enlargement texture at all.
  EXPECT_EQ(PlanPresent(1280, 720, 5120, 2880, 2048, 2048), (PresentPlan{Mode::Exact, 0, 0, 5120, 2880, 4}));
}

TEST(PresentPlan, CursorMapsBackThroughTheLetterbox) {
  const PresentPlan p = PlanPresent(1280, 720, 2560, 1600);  // 2x, bars of 80 above and below
  int cx = 0, cy = 0;
  OutputToCanvas(p, 1280, 720, 0.5, 80.5, cx, cy);
  EXPECT_EQ(cx, 0);
  EXPECT_EQ(cy, 0);
  OutputToCanvas(p, 1280, 720, 2559.5, 1519.5, cx, cy);
  EXPECT_EQ(cx, 1279);
  EXPECT_EQ(cy, 719);
  OutputToCanvas(p, 1280, 720, 100, 10, cx, cy);  // on the top bar: above the canvas
  EXPECT_LT(cy, 0);
  const PresentPlan r = PlanPresent(1280, 720, 640, 360);  // half size
  OutputToCanvas(r, 1280, 720, 320.5, 180.5, cx, cy);
  EXPECT_EQ(cx, 641);
  EXPECT_EQ(cy, 361);
}

// A canvas of one-pixel white lines on black: every column x with x % period == phase, and
// every such row.
Image lines(int w, int h, int period) {
  Image img(w, h);
  img.Fill({0, 0, 0, 255});
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (x % period == 3 || y % period == 3) img.Set(x, y, {255, 255, 255, 255});
    }
  }
  return img;
}

TEST(AreaReducer, NoLineIsDroppedAtAnySizeBelowTheCanvas) {
  const Image src = lines(1280, 720, 7);
  AreaReducer reducer;
  for (const auto& [dw, dh] : std::vector<std::pair<int, int>>{{999, 562}, {1279, 719}, {853, 480}, {640, 360}, {427, 240}}) {
    Image dst(dw, dh);
    reducer.Reduce(src, dst);
    // Along one row between the horizontal lines, each vertical line shows as a local peak of
    // at least its share of the area: the scale factor, split over at most two pixels.
    // A destination row whose source rows hold no horizontal line.
    int row = -1;
    for (int r = dh / 2; r < dh && row < 0; ++r) {
      const double s0 = static_cast<double>(r) * 720 / dh, s1 = static_cast<double>(r + 1) * 720 / dh;
      bool clear = true;
      for (int sy = static_cast<int>(s0); sy < s1; ++sy) clear = clear && sy % 7 != 3;
      if (clear) row = r;
    }
    ASSERT_GE(row, 0);
    const double scale = static_cast<double>(dw) / 1280;
    for (int x = 3; x < 1280; x += 7) {
      const double a = x * scale, b = (x + 1) * scale;  // where the line lands
      int sum = 0;
      for (int dx = static_cast<int>(a); dx < b && dx < dw; ++dx) sum += dst.At(dx, row).r;
      EXPECT_GE(sum, static_cast<int>(255 * scale) - 3) << dw << "x" << dh << " line at column " << x;
    }
  }
}

TEST(AreaReducer, FlatAreasStayExactAndTheMeanIsKept) {
  Image flat(1280, 720);
  flat.Fill({200, 100, 50, 255});
  Image dst(999, 562);
  AreaReducer reducer;
  reducer.Reduce(flat, dst);
  for (int y = 0; y < 562; y += 37) {
    for (int x = 0; x < 999; x += 41) EXPECT_EQ(dst.At(x, y), (Color{200, 100, 50, 255})) << x << "," << y;
  }
  // The picture's mean brightness is the canvas's (within the rounding of the weights).
  const Image src = lines(1280, 720, 5);
  reducer.Reduce(src, dst);
  auto mean = [](const Image& img) {
    double s = 0;
    for (int y = 0; y < img.Height(); ++y)
      for (int x = 0; x < img.Width(); ++x) s += img.At(x, y).r;
    return s / (static_cast<double>(img.Width()) * img.Height());
  };
  EXPECT_NEAR(mean(dst), mean(src), 1.5);
  // Exactly half size averages each 2 x 2 block.
  Image half(640, 360);
  Image checker(1280, 720);
  for (int y = 0; y < 720; ++y)
    for (int x = 0; x < 1280; ++x) checker.Set(x, y, (x + y) % 2 ? Color{255, 255, 255, 255} : Color{0, 0, 0, 255});
  reducer.Reduce(checker, half);
  EXPECT_EQ(half.At(17, 200), (Color{128, 128, 128, 255}));
  // A destination larger than the source is left alone.
  Image big(1300, 720);
  big.Fill({1, 2, 3, 4});
  reducer.Reduce(flat, big);
  EXPECT_EQ(big.At(0, 0), (Color{1, 2, 3, 4}));
}

}  // namespace
}  // namespace vantrel::engine
