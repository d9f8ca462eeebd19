#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engine/path.h"

namespace vantrel::engine {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

TEST(PathTest, ContoursFollowMoveLineAndClose) {
  Path p;
  EXPECT_TRUE(p.Empty());
  p.LineTo(1, 2);  // no MoveTo yet: starts a contour at the point
  p.LineTo(3, 4);
  p.MoveTo(9, 9);
  p.MoveTo(5, 5);  // a second MoveTo only moves the pen
  p.LineTo(6, 5);
  p.LineTo(6, 6);
  p.Close();
  p.Close();       // closing twice changes nothing
  p.LineTo(0, 7);  // after a close, the pen is back at the closed contour's start
  ASSERT_EQ(p.Contours().size(), 3u);
  const auto& c = p.Contours();
  EXPECT_EQ(c[0].pts.size(), 2u);
  EXPECT_FALSE(c[0].closed);
  ASSERT_EQ(c[1].pts.size(), 3u);
  EXPECT_EQ(c[1].pts[0].x, 5);
  EXPECT_TRUE(c[1].closed);
  ASSERT_EQ(c[2].pts.size(), 2u);
  EXPECT_EQ(c[2].pts[0].x, 5);
  EXPECT_EQ(c[2].pts[0].y, 5);
  EXPECT_EQ(c[2].pts[1].y, 7);
  EXPECT_FALSE(c[2].closed);
}

TEST(PathTest, ArcRunsAlongTheCircleInTheSweepDirection) {
  for (float sweep : {kPi / 2, -kPi / 2}) {
    Path p;
    p.Arc(10, 10, 5, 0, sweep);
    ASSERT_EQ(p.Contours().size(), 1u);
    const auto& pts = p.Contours()[0].pts;
    ASSERT_GE(pts.size(), 3u);
    EXPECT_FLOAT_EQ(pts.front().x, 15);
    EXPECT_FLOAT_EQ(pts.front().y, 10);
    EXPECT_NEAR(pts.back().x, 10, 1e-4);
    EXPECT_NEAR(pts.back().y, sweep > 0 ? 15 : 5, 1e-4);
    // y grows downward: a positive sweep turns clockwise on screen, so y increases first.
    EXPECT_EQ(pts[1].y > 10, sweep > 0);
    for (const Pt& q : pts) EXPECT_NEAR(std::hypot(q.x - 10, q.y - 10), 5, 1e-4);
  }
}

TEST(PathTest, ArcStaysWithinATenthOfAPixelOfTheCircle) {
  for (float r : {0.5f, 3.0f, 40.0f, 200.0f, 5000.0f}) {
    Path p;
    p.Arc(0, 0, r, 0, 2 * kPi);
    const auto& pts = p.Contours()[0].pts;
    // The largest gap between polygon and circle is at the middle of a chord.
    for (size_t i = 1; i < pts.size(); ++i) {
      const double mx = 0.5 * (pts[i].x + pts[i - 1].x), my = 0.5 * (pts[i].y + pts[i - 1].y);
      EXPECT_LE(r - std::hypot(mx, my), 0.1 + 1e-3 * r) << "radius " << r;
    }
    EXPECT_LE(pts.size(), 1025u);
  }
  Path once, many;
  once.Arc(0, 0, 50, 0, 2 * kPi);
  many.Arc(0, 0, 50, 0, 40 * kPi);  // more than a full turn is one turn
  EXPECT_EQ(once.Contours()[0].pts.size(), many.Contours()[0].pts.size());
}

TEST(PathTest, ArcOddInputs) {
  Path p;
  p.MoveTo(1, 1);
  p.Arc(5, 5, -3, 0, 1);  // negative radius: nothing added
  EXPECT_EQ(p.Contours()[0].pts.size(), 1u);
  p.Arc(5, 5, 0, 0, 1);  // zero radius: the centre
  ASSERT_EQ(p.Contours()[0].pts.size(), 2u);
  EXPECT_EQ(p.Contours()[0].pts[1].x, 5);
  p.Arc(5, 5, NAN, 0, 1);  // non-finite: a non-finite point, so the path draws nothing
  EXPECT_FALSE(std::isfinite(p.Contours()[0].pts.back().x));
  Path huge;
  huge.Arc(0, 0, 1e30f, 0, INFINITY);
  EXPECT_EQ(huge.Contours()[0].pts.size(), 1u);
}

}  // namespace
}  // namespace vantrel::engine
