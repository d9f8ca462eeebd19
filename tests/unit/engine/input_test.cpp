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

TEST(Input, StrokesKeepTheOrderOfKeysAndText) {
  InputTracker t;
  t.TypeUTF8("ab");
  t.KeyDown(Key::Tab);
  t.KeyDown(Key::Tab);  // a repeat of a key still down is no new stroke
  t.KeyUp(Key::Tab);
  t.TypeUTF8("c\t");   // a control character is a key, not text
  t.KeyDown(Key::Tab);
  const Input a = t.Step();
  const std::vector<Stroke> want{{Key::Unknown, U'a'}, {Key::Unknown, U'b'}, {Key::Tab, 0},
                                 {Key::Unknown, U'c'}, {Key::Tab, 0}};
  EXPECT_EQ(a.strokes, want);
  EXPECT_EQ(a.typed, U"abc");
  EXPECT_TRUE(a.IsPressed(Key::Tab));
  EXPECT_TRUE(t.Step().strokes.empty()) << "consumed by the update that saw them";
}

TEST(Input, CursorMovesAreCountedFromTheFirstPositionSeen) {
  InputTracker t;
  t.Cursor(640, 360);
  const Input a = t.Step();
  EXPECT_EQ(a.cursorDX, 0) << "the first position is where the pointer is, not a move";
  EXPECT_EQ(a.cursorDY, 0);
  t.Cursor(650, 350);
  t.Cursor(700, 300);
  const Input b = t.Step();
  EXPECT_EQ(b.cursorDX, 60);
  EXPECT_EQ(b.cursorDY, -60);
  t.Cursor(700, 300);
  const Input c = t.Step();
  EXPECT_EQ(c.cursorDX, 0) << "a resting pointer";
  EXPECT_EQ(c.cursorDY, 0);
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
