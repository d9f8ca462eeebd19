/*
 * Checks the drawing helpers by their results: colours and seeds as values, shapes as point lists,
 * and painted shapes as pixels read back from an in-memory image. Drawing adds to what an image
 * already holds, so a test that reuses one clears it before the next shape it measures. The bar
 * cases need a whole Game, because the bar is drawn by one of its methods and depends on its
 * camera zoom and clock.
 */
#include "client/draw/primitives.h"

#include <gtest/gtest.h>

#include <cmath>

#include "client/shell/game.h"
#include "engine/raster.h"
#include "headless_game.h"

namespace vantrel::client {
namespace {

TEST(Primitives, ParseHexColor) {
  const Color orange{255, 136, 0, 255}, white{255, 255, 255, 255};
  for (const char* t : {"#ff8800", "ff8800", "FF8800"}) EXPECT_EQ(parseHexColor(t), orange) << t;
  // Anything but six hex digits after at most one # gives white. The last two are six characters
  // long and begin with a sign or a space, which the standard number parsers would accept.
  for (const char* t : {"#fff", "", "zz0000", "#", "##ff8800", "ff88001", "+f8800", " ff880"})
    EXPECT_EQ(parseHexColor(t), white) << t;
}

TEST(Primitives, ShadeScalesTruncatesAndCaps) {
  EXPECT_EQ(shade({200, 100, 50, 180}, 1.5), (Color{255, 150, 75, 180}));
  EXPECT_EQ(shade({200, 100, 50, 180}, 0.5), (Color{100, 50, 25, 180}));
  EXPECT_EQ(shade({201, 0, 0, 9}, 0.5).r, 100);
  // 201 * 1.3 = 261.3 is capped at 255, 3.9 is cut to 3 and 9.1 to 9, while alpha stays as it was.
  EXPECT_EQ(shade({201, 3, 7, 9}, 1.3), (Color{255, 3, 9, 9}));
}

TEST(Primitives, HpColorBands) {
  const Color green{110, 229, 123, 255}, yellow{229, 201, 110, 255}, red{255, 75, 75, 255};
  EXPECT_EQ(hpColor(1), green);
  EXPECT_EQ(hpColor(0.51), green);
  // The limits belong to the lower band: exactly 0.5 is already yellow and exactly 0.25 already
  // red.
  EXPECT_EQ(hpColor(0.5), yellow);
  EXPECT_EQ(hpColor(0.26), yellow);
  EXPECT_EQ(hpColor(0.25), red);
  EXPECT_EQ(hpColor(0), red);
}

TEST(Primitives, BlobSeed) {
  EXPECT_EQ(blobSeed(""), 0);
  // Each code point is added to 31 times the running value, so the order of the letters matters.
  EXPECT_EQ(blobSeed("ab"), 97 * 31 + 98);
  EXPECT_EQ(blobSeed("\xff"), 0xFFFD);                   // an invalid byte counts as U+FFFD
  EXPECT_EQ(blobSeed("\xc3\xa9"), 0xE9);                 // é is one code point
  // 500 letters would take an unbounded sum of this kind far past what a double holds exactly, so
  // the result must still be a whole number from 0 to 99999.
  const double long_seed = blobSeed(std::string(500, 'z') + "zone-17");
  EXPECT_GE(long_seed, 0);
  EXPECT_LT(long_seed, 100000);
  EXPECT_EQ(long_seed, std::floor(long_seed));
}

TEST(Primitives, ShapeGenerators) {
  const PointList hex = hexPts(0, 0, 10);
  ASSERT_EQ(hex.size(), 6u);
  bool below = false, above = false;
  for (const Pt& p : hex) {
    EXPECT_GT(std::abs(p.y), 1) << "no corner on the horizontal axis";
    // The flags gather over all corners, so the test does not depend on which corner the list
    // starts with.
    below |= std::abs(p.x) < 1e-5 && std::abs(p.y - 10) < 1e-5;
    above |= std::abs(p.x) < 1e-5 && std::abs(p.y + 10) < 1e-5;
  }
  EXPECT_TRUE(below && above);

  // Index 8 is a quarter turn from index 0: the point moves from the right end, (15, 6), to (5,
  // 10), the lowest one because y grows downwards.
  const Pt e0 = ellipsePoint(0, 5, 6, 10, 4), e8 = ellipsePoint(8, 5, 6, 10, 4);
  EXPECT_FLOAT_EQ(e0.x, 15);
  EXPECT_FLOAT_EQ(e0.y, 6);
  EXPECT_NEAR(e8.x, 5, 1e-5);
  EXPECT_NEAR(e8.y, 10, 1e-5);

  const PointList ch = chamferPts(10, 20, 100, 50, 5);
  // The list runs clockwise from the left end of the top edge. The box spans x 10 to 110 and y 20
  // to 70, and each corner is cut by 5 along both sides.
  const PointList want = {{15, 20}, {105, 20}, {110, 25}, {110, 65}, {105, 70}, {15, 70}, {10, 65}, {10, 25}};
  ASSERT_EQ(ch.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(ch[i].x == want[i].x && ch[i].y == want[i].y) << i;

  const PointList dia = diamondPts(0, 0, 3);
  EXPECT_TRUE(dia[0].y == -3 && dia[1].x == 3 && dia[2].y == 3 && dia[3].x == -3);

  for (double s : {0.0, 1.0, 12345.0, 99999.0}) {
    const PointList blob = zoneBlobPts(100, 50, 40, 20, s);
    ASSERT_EQ(blob.size(), 28u);
    for (size_t i = 0; i < blob.size(); ++i) {
      const double th = i * 2 * M_PI / 28;
      // Dividing by the radii 40 and 20 turns the ellipse into a unit circle, so k is how far the
      // point was pushed in or out. It must stay within 9.5 % for every seed tried.
      const double k = std::hypot((blob[i].x - 100) / 40, (blob[i].y - 50) / 20) /
                       std::hypot(std::cos(th), std::sin(th));
      EXPECT_GE(k, 0.905);
      EXPECT_LE(k, 1.095);
    }
  }
}

// Counts pixels with partial coverage (alpha strictly between 0 and 255) and painted ones.
std::pair<int, int> coverageCounts(const engine::Image& img) {
  int partial = 0, painted = 0;
  for (int y = 0; y < img.Height(); ++y)
    for (int x = 0; x < img.Width(); ++x) {
      const uint8_t a = img.At(x, y).a;
      partial += a > 0 && a < 255;
      painted += a > 0;
    }
  return {partial, painted};
}

TEST(Primitives, PolygonsDrawAsAdvertised) {
  engine::Image img(64, 64);
  // An empty list and a single point enclose no area and must leave the image untouched.
  fillPoly(img, {}, {255, 255, 255, 255});
  strokePoly(img, {}, 3, {255, 255, 255, 255});
  fillPoly(img, {{10, 10}}, {255, 255, 255, 255});
  EXPECT_EQ(coverageCounts(img).second, 0);

  // The corners are fractional so that the edges cut through pixels and any smoothing would show
  // as partial alpha. The same four corners go through fillPoly below, which has to show it.
  fillQuad(img, 3.3f, 2.7f, 50.2f, 9.9f, 44.6f, 58.1f, 6.4f, 40.5f, {255, 255, 255, 255});
  auto [partial, painted] = coverageCounts(img);
  EXPECT_EQ(partial, 0) << "the wall footprint is aliased";
  EXPECT_GT(painted, 1000);

  img.Clear();
  fillPoly(img, {{3.3f, 2.7f}, {50.2f, 9.9f}, {44.6f, 58.1f}, {6.4f, 40.5f}}, {255, 255, 255, 255});
  EXPECT_GT(coverageCounts(img).first, 20) << "polygon fills are anti-aliased";

  // A bevelled outline leaves the outer corner pixel of a square empty.
  img.Clear();
  strokePoly(img, {{20, 20}, {40, 20}, {40, 40}, {20, 40}}, 6, {255, 255, 255, 255});
  // A 6-wide line reaches 3 past the corner at (40, 40), so a pointed join would fill this pixel.
  // The bevel runs from (43, 40) to (40, 43) and passes inside it.
  EXPECT_EQ(img.At(42, 42).a, 0);
  EXPECT_EQ(img.At(30, 20).a, 255);
  EXPECT_EQ(img.At(30, 30).a, 0);
}

TEST(Primitives, EllipseAndOutlines) {
  engine::Image img(100, 100);
  fillEllipse(img, 50, 50, 30, 15, {0, 0, 255, 255});
  EXPECT_EQ(img.At(50, 50), (Color{0, 0, 255, 255}));
  // 20 below the centre is outside the vertical radius of 15, and the next probe, 35 to the right,
  // is outside the horizontal 30.
  EXPECT_EQ(img.At(50, 70).a, 0);
  EXPECT_EQ(img.At(85, 50).a, 0);

  img.Clear();
  drawCircleOutline(img, 50, 50, 30, 2, {255, 0, 0, 255});
  EXPECT_GT(img.At(80, 50).a, 100);
  EXPECT_EQ(img.At(50, 50).a, 0);
  img.Clear();
  strokeEllipse(img, 50, 50, 30, 15, 2, {255, 0, 0, 255});
  EXPECT_GT(img.At(50, 65).a, 100);
  EXPECT_EQ(img.At(50, 50).a, 0);
}

class BarTest : public ::testing::Test {
 protected:
  HeadlessGame headless;  // t = 0: the warning alpha is 80 + 45 = 125; no configuration folder
  std::unique_ptr<Game>& game = headless.game;
  void SetUp() override {
    ASSERT_EQ(headless.make("localhost:7777"), "");
    game->cam.camZoom = 1;
  }
  // Is the warning outline there? It lies on the frame edge at (left - m, top - m).
  bool warning(double fraction) {
    engine::Image img(200, 60);
    game->drawBarStyled(img, {40, 40, 40, 255}, {0, 200, 0, 255}, false, 100, 20, 100, fraction);
    const Color edge = img.At(60, 18);  // the top edge line of the outline, just above the frame
    // The track has red 40 and the fill red 0, so a red above 100 here can only come from the
    // outline.
    return edge.r > 100;
  }
};

TEST_F(BarTest, WarningOutlineOnlyWhenLow) {
  EXPECT_TRUE(warning(0.2));
  EXPECT_FALSE(warning(0));
  // With 0.2 above, this puts the warning limit between 0.2 and 0.28. An empty bar shows no
  // warning.
  EXPECT_FALSE(warning(0.28));
  EXPECT_FALSE(warning(0.9));
}

TEST_F(BarTest, FillFollowsClampedFraction) {
  engine::Image img(200, 60);
  game->drawBarStyled(img, {40, 40, 40, 255}, {0, 200, 0, 255}, false, 100, 20, 100, -1);
  EXPECT_EQ(img.At(52, 23), (Color{40, 40, 40, 255})) << "negative fraction: empty track";
  img.Clear();
  game->drawBarStyled(img, {40, 40, 40, 255}, {0, 200, 0, 255}, true, 100, 20, 100, 0.5);
  // The bar is centred on x = 100 and 100 wide, so it spans 50 to 150 and half of it ends at 100:
  // 70 lies in the fill and 130 in the bare track.
  EXPECT_EQ(img.At(70, 24), (Color{0, 200, 0, 255}));
  EXPECT_EQ(img.At(130, 24), (Color{40, 40, 40, 255}));
  EXPECT_EQ(img.At(70, 27).a, 255);
  EXPECT_EQ(img.At(100, 17).a, 0) << "frame ends 1.2 zoom-units above the top";
}

}  // namespace
}  // namespace vantrel::client
