/*
 * Feeds hand-made events and frame times to the input tracker and the fixed-step clock. Each Step
 * call closes one update and returns its snapshot, so successive snapshots show when a press or
 * release appears and when it is gone. The clock test counts the updates returned for given
 * elapsed times.
 */
#include "engine/input.h"

#include <gtest/gtest.h>

#include "engine/window.h"

namespace vantrel::engine {
namespace {

TEST(Input, PressHoldRelease) {
  InputTracker t;
  t.KeyDown(Key::W);
  Input a = t.Step();
  EXPECT_TRUE(a.IsPressed(Key::W) && a.IsHeld(Key::W));
  EXPECT_EQ(a.HeldUpdates(Key::W), 1);
  Input b = t.Step();
  EXPECT_FALSE(b.IsPressed(Key::W));
  EXPECT_TRUE(b.IsHeld(Key::W));
  EXPECT_EQ(b.HeldUpdates(Key::W), 2);
  t.KeyUp(Key::W);
  Input c = t.Step();
  EXPECT_TRUE(c.IsReleased(Key::W));
  EXPECT_FALSE(c.IsHeld(Key::W));
  EXPECT_EQ(c.HeldUpdates(Key::W), 0);
  EXPECT_FALSE(t.Step().IsReleased(Key::W));
}

TEST(Input, TapBetweenUpdatesIsNotLost) {
  InputTracker t;
  t.KeyDown(Key::Space);
  t.KeyUp(Key::Space);
  Input a = t.Step();
  EXPECT_TRUE(a.IsPressed(Key::Space));
  // Both events came before the first Step, so the release is held back one update.
  Input b = t.Step();
  EXPECT_TRUE(b.IsReleased(Key::Space));
  EXPECT_FALSE(b.IsHeld(Key::Space));
  t.LeftButton(true);
  t.LeftButton(false);
  EXPECT_TRUE(t.Step().leftPressed);
  EXPECT_TRUE(t.Step().leftReleased);
}

TEST(Input, TypedTextIsConsumedOncePerUpdate) {
  InputTracker t;
  t.TypeUTF8("a\xc3\xa9\xff");
  t.Cursor(640, 360);
  Input a = t.Step();
  EXPECT_EQ(a.typed, std::u32string(U"a\u00e9\uFFFD"));
  EXPECT_EQ(a.cursorX, 640);
  EXPECT_TRUE(t.Step().typed.empty());
}

TEST(FixedStepLoop, SixtyUpdatesPerSecondWithBoundedCatchUp) {
  FixedStep s;
  int total = 0;
  for (int i = 0; i < 144; ++i) total += s.Advance(1.0 / 144);  // a 144 Hz display for one second
  EXPECT_NEAR(total, 60, 1);
  FixedStep slow;
  // Two seconds hold 120 steps, but 5 is the cap; the next call returning 1 shows the backlog was
  // dropped.
  EXPECT_EQ(slow.Advance(2.0), 5) << "a long stall is not replayed in full";
  EXPECT_EQ(slow.Advance(1.0 / 60 + 1e-9), 1);
  EXPECT_EQ(slow.Advance(-1), 0);
}

}  // namespace
}  // namespace vantrel::engine
