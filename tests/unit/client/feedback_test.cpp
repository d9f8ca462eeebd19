// Combat feedback: floating numbers, the low-health frame, pickups, drops and the failure text.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "client/draw/feedback.h"
#include "engine/image.h"
#include "engine/text.h"

namespace vantrel::client {
namespace {

using engine::Color;

constexpr Color kBlack{0, 0, 0, 255};

// The tests share the embedded font and a default camera. A snapshot at world (0, 0) is drawn
// around pixel (640, 360), and one world unit is 1.8 pixels.
struct Feedback : ::testing::Test {
  std::shared_ptr<engine::Font> font = engine::Font::FromMemory(engine::EmbeddedFontData()).value();
  CameraView cam;  // the world origin at the canvas centre, zoom 1.8

  static engine::Image canvas() {
    engine::Image img(1280, 720);
    img.Fill(kBlack);
    return img;
  }
  // The box is half-open, so x1 and y1 are excluded. It is clipped to 1280 × 720, so a box
  // reaching past the edge never reads outside the image.
  template <class Pred>
  static int count(const engine::Image& img, int x0, int y0, int x1, int y1, Pred pred) {
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, 720); ++y) {
      for (int x = std::max(x0, 0); x < std::min(x1, 1280); ++x) n += pred(img.At(x, y)) ? 1 : 0;
    }
    return n;
  }
};

TEST(FeedbackLooks, NumbersPopHoldAndFade) {
  struct Case {
    bool crit;
    double p, q, e;
  };
  // For a plain number q climbs from 0 to 1 while p goes to 0.12, holds until 0.55, then falls to
  // 0 at p = 1; at 0.6 it is 1 − 0.05 / 0.45 ≈ 0.889. Meanwhile e starts at 0.55, rests at 1 and
  // grows by 0.35 per unit of p past 0.55. A critical number rests at 1.15 instead.
  const Case cases[] = {
      {false, 0.0, 0.0, 0.55},  {false, 0.1, 0.1 / 0.12, 0.55 + 0.55 * 0.1 / 0.12},
      {false, 0.5, 1.0, 1.0},   {false, 0.6, 1 - 0.05 / 0.45, 1 + 0.35 * 0.05},
      {true, 0.06, 0.5, 1.05},  {true, 0.5, 1.0, 1.15},
      {false, 1.0, 0.0, 1 + 0.35 * 0.45},
  };
  for (const Case& c : cases) {
    const FloatNumLook l = floatNumLook(c.crit, c.p);
    EXPECT_NEAR(l.q, c.q, 1e-9) << c.crit << " " << c.p;
    EXPECT_NEAR(l.e, c.e, 1e-9) << c.crit << " " << c.p;
  }
}

TEST(FeedbackLooks, LowHealthBandAndColours) {
  struct Case {
    LowHPInput me;
    std::optional<double> band;
  };
  // The band thins linearly from 140 at no health to 90 at 32 percent: 16 of 100 is halfway, so
  // 140 − 25 = 115. One point more than 32 gives no band. With a maximum of 0 the ratio is 5 / 1,
  // far over the limit.
  const Case cases[] = {
      {{32, 100}, 90.0},
      {{33, 100}, std::nullopt},
      {{0, 100}, 140.0},
      {{16, 100}, 115.0},
      {{0, 100, true, false}, std::nullopt},   // dead
      {{0, 100, false, true}, std::nullopt},   // downed
      {{0, 1}, 140.0},                          // a maximum below 2 divides by 1
      {{5, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = lowHPBand(c.me);
    // A mismatch has to end the test here, because the code below dereferences c.band after
    // checking only got.
    ASSERT_EQ(got.has_value(), c.band.has_value()) << c.me.hp << "/" << c.me.maxHP;
    if (got) {
      EXPECT_NEAR(*got, *c.band, 1e-9) << c.me.hp << "/" << c.me.maxHP;
    }
  }

  EXPECT_EQ(dodgeVariantColor(1), (Color{176, 128, 255, 255}));
  EXPECT_EQ(dodgeVariantColor(2), (Color{96, 240, 224, 255}));
  EXPECT_EQ(dodgeVariantColor(7), (Color{255, 204, 102, 255}));
  EXPECT_EQ(rarityColor(0), (Color{168, 168, 176, 255}));
  EXPECT_EQ(rarityColor(3), (Color{255, 160, 58, 255}));
  EXPECT_EQ(rarityColor(9), (Color{168, 168, 176, 255}));
  EXPECT_EQ(rarityLabel(0), "");
  EXPECT_EQ(rarityLabel(2), "Epic");
  EXPECT_EQ(rarityLabel(9), "");
}

TEST_F(Feedback, LowHealthFrameFramesTheCanvas) {
  engine::Image img = canvas();
  drawLowHPOverlay(img, LowHPInput{0, 100}, 0);  // bands 140 thick; alpha 78 × 0.55 → 42
  const Color red{144, 8, 8, 255};
  // The top band covers rows 0 to 139 and the bottom one starts at 720 − 140 = 580. The side
  // probes use y 300, between the two, so only a side band can colour them.
  EXPECT_EQ(img.At(640, 139), red);
  EXPECT_EQ(img.At(640, 140), kBlack);
  EXPECT_EQ(img.At(640, 580), red);
  EXPECT_EQ(img.At(76, 300), red);  // left band 0.55 × 140 = 77 wide
  EXPECT_EQ(img.At(77, 300), kBlack);
  EXPECT_EQ(img.At(1279 - 76, 300), red);
  img = canvas();
  drawLowHPOverlay(img, LowHPInput{0, 100, false, true}, 0);
  drawLowHPOverlay(img, std::nullopt, 0);
  EXPECT_EQ(img.At(640, 10), kBlack) << "never while downed, nor without a player";
}

TEST_F(Feedback, DropsAndPickups) {
  // At t = 0 and x = 0 the gem floats 12 × zoom above its point: (640, 360 − 21.6).
  proto::ItemDropSnap drop;
  drop.Rarity = 2;
  engine::Image img = canvas();
  drawItemDrops(img, *font, cam, {drop}, 0);
  const double a = 8 * 1.8;
  // The probe lies below the gem's centre: 338.4 + 8.64 = 347.04, so row 347.
  EXPECT_EQ(img.At(640, static_cast<int>(360 - 21.6 + 0.6 * a)), rarityColor(2)) << "the gem";
  EXPECT_GT(count(img, 540, 280, 740, 320, [](Color c) { return c.r > 150 && c.b > 150; }), 0)
      << "the epic label";

  // The slot plays no part; a common drop has neither label nor ring.
  drop.Slot = 3;
  engine::Image again = canvas();
  drawItemDrops(again, *font, cam, {drop}, 0);
  for (int y = 250; y < 420; y += 3) {
    for (int x = 560; x < 720; x += 3) ASSERT_EQ(img.At(x, y), again.At(x, y)) << x << "," << y;
  }
  drop.Rarity = 0;
  img = canvas();
  drawItemDrops(img, *font, cam, {drop}, 0);
  EXPECT_EQ(count(img, 540, 280, 740, 314, [](Color c) { return c != kBlack; }), 0)
      << "no label above a common gem";
  const double ring = 1.15 * (14 * 1.8);  // the epic ring's radius at t = 0 (pulse 0.75 + 0)
  // 28.98 × 0.75 ≈ 21.7, so the probe is pixel (663, 360), level with the drop's point and not
  // with the raised gem.
  EXPECT_EQ(img.At(static_cast<int>(640 + ring * 0.75 + 2), 360), kBlack) << "no ring";

  proto::DodgePickupSnap pickup;
  pickup.Variant = 7;
  img = canvas();
  drawDodgePickups(img, *font, cam, {pickup}, 0);
  EXPECT_EQ(img.At(640, static_cast<int>(360 - 14 * 1.8 + 3)), (Color{255, 204, 102, 255}))
      << "an amber orb";

  // Far off the canvas nothing is drawn.
  drop.X = pickup.X = 1e6;
  img = canvas();
  drawItemDrops(img, *font, cam, {drop}, 0);
  drawDodgePickups(img, *font, cam, {pickup}, 0);
  EXPECT_EQ(count(img, 0, 0, 1280, 720, [](Color c) { return c != kBlack; }), 0);
}

TEST_F(Feedback, NumbersRiseInTheirColourAndExpire) {
  const TimePoint born = TimePoint{} + std::chrono::hours(10);
  floatNum n;
  n.amt = 88;
  n.r = 255;
  n.life = 0.85;
  n.born = born;
  const auto red = [](Color c) { return c.r > 200 && c.g < 60 && c.b < 60; };
  engine::Image img = canvas();
  // At 400 ms the number is past its pop and not yet fading, so its red is at full strength for
  // the colour test.
  drawFloatNums(img, *font, cam, {n}, born + std::chrono::milliseconds(400));
  // Risen 42 × 0.4 × 1.8 ≈ 30 pixels above the centre.
  EXPECT_GT(count(img, 600, 320, 680, 360, red), 10);
  // Text still centred on its point would spill below row 360, so an empty lower box shows that it
  // rose.
  EXPECT_EQ(count(img, 600, 360, 680, 420, red), 0);

  img = canvas();
  // The age equals the life exactly, which pins the boundary: the number is already gone at 0.85
  // s, not one frame later.
  drawFloatNums(img, *font, cam, {n}, born + std::chrono::milliseconds(850));
  EXPECT_EQ(count(img, 0, 0, 1280, 720, [](Color c) { return c != kBlack; }), 0) << "gone at its life";
}

TEST_F(Feedback, AmountsBeyondTheLargestShownDrawAsItWithTheirSign) {
  const TimePoint born = TimePoint{} + std::chrono::hours(10);
  const TimePoint now = born + std::chrono::milliseconds(400);
  auto draw = [&](double amt) {
    floatNum n;
    n.amt = amt;
    n.r = 255;
    n.life = 0.85;
    n.born = born;
    engine::Image img = canvas();
    drawFloatNums(img, *font, cam, {n}, now);
    return img.ReadPixels();
  };
  const auto most = draw(999'999'999'999'999), least = draw(-999'999'999'999'999);
  EXPECT_NE(most, least);
  struct Case {
    double amt;
    bool negative;
  } cases[] = {{1e15, false}, {1e300, false}, {INFINITY, false}, {-1e300, true}, {-INFINITY, true}};
  for (const Case& c : cases) EXPECT_EQ(draw(c.amt), c.negative ? least : most) << c.amt;
  EXPECT_NE(draw(123'456'789), most) << "a real amount is drawn as itself";

  // 512 huge numbers all show the largest amount: one short text, laid out once.
  std::vector<floatNum> nums;
  for (int i = 0; i < static_cast<int>(kMaxDrawnNumbers); ++i) {
    floatNum n;
    n.x = (i % 40) * 5.0;
    n.y = (i / 40) * 5.0;
    n.amt = 1e300 * (1 + i * 1e-3);
    n.life = 0.85;
    n.born = born;
    nums.push_back(n);
  }
  auto fresh = engine::Font::FromMemory(engine::EmbeddedFontData()).value();
  engine::Image img = canvas();
  drawFloatNums(img, *fresh, cam, nums, now);
  drawFloatNums(img, *fresh, cam, nums, now);
  EXPECT_EQ(fresh->Stats().shaped, 1u);
}

TEST_F(Feedback, FailureTextIsDrawnAroundItsPoint) {
  engine::Image img = canvas();
  // A constant in place of the random source makes the drawn text the same on every run.
  drawFailureText(img, *font, 640, 300, 0, [] { return 0.5; });
  EXPECT_GT(count(img, 440, 280, 840, 340, [](Color c) { return c.r > 200; }), 50);
  EXPECT_EQ(count(img, 0, 400, 1280, 720, [](Color c) { return c != kBlack; }), 0);
}

}  // namespace
}  // namespace vantrel::client
