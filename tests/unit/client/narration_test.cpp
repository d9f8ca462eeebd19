// Story beats: their timing, typing and fades, when they are queued, how one follows another,
// and the panel they are drawn in.
#include "client/hud/narration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/image.h"
#include "play_fixture.h"

namespace vantrel::client {
namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;

TimePoint at(double s) {
  return TimePoint{} + std::chrono::hours(1) + duration_cast<microseconds>(std::chrono::duration<double>(s));
}

ElementSet elems(std::initializer_list<game::Element> es) {
  ElementSet s;
  for (auto e : es) s.insert(e);
  return s;
}

TEST(Narration, TimingFollowsTheBodyLength) {
  const narrBeat opening = openingBeat(0);
  ASSERT_EQ(codePoints(opening.body), 59u);
  EXPECT_NEAR(revealDur(opening), 59.0 / 42, 1e-9);
  EXPECT_NEAR(holdDur(opening), 3.452, 1e-9);
  EXPECT_NEAR(totalDur(opening), 59.0 / 42 + 3.452 + 0.6, 1e-9);

  const narrBeat shortBeat{"T", "0123456789"};
  EXPECT_DOUBLE_EQ(revealDur(shortBeat), 0.4);  // the fade-in is the floor
  EXPECT_NEAR(totalDur(shortBeat), 0.4 + 1.8 + 0.28 + 0.6, 1e-9);

  // Characters, not bytes: the em dash and middle dot count once.
  EXPECT_EQ(codePoints("a\u2014b\u00b7"), 4u);
  EXPECT_EQ(codePoints(weaveBeat().body), 70u);
}

TEST(Narration, SpaceOutSpacesEveryCharacterButSpacesAndTheLast) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"", ""},
      {"A", "A"},
      {"AB C", "A B  C"},
      {"FREQUENCY \u00b7 FIRE", "F R E Q U E N C Y  \u00b7  F I R E"},
      {"A ", "A  "},  // a trailing space is a character like the others
  };
  for (const Case& c : cases) EXPECT_EQ(spaceOut(c.in), c.out) << c.in;
}

TEST(Narration, TypesFadesAndBlinksTheCursor) {
  const narrBeat b = openingBeat(0);  // 59 characters, total ~5.457 s
  const std::string body(b.body);
  const std::string cursor = "\u258d";
  struct Case {
    double d;
    double opacity;
    std::string typed;
  } cases[] = {
      {0.0, 0.0, cursor},
      {0.1, 0.25, body.substr(0, 4) + cursor},
      {0.6, 1.0, body.substr(0, 25)},                 // cursor off in the second half-second
      {1.2, 1.0, body.substr(0, 50) + cursor},        // and on again
      {1.41, 1.0, body},                              // all typed: no cursor
      {4.8, 1.0, body},                               // before the fade-out starts
      {totalDur(b) - 0.3, 0.5, body},
      {totalDur(b) + 1, 0.0, body},
  };
  for (const Case& c : cases) {
    const narrationLook look = narrationAt(b, c.d);
    EXPECT_NEAR(look.opacity, c.opacity, 1e-9) << c.d;
    EXPECT_EQ(look.typed, c.typed) << c.d;
  }
  // A short body is typed out long before its fade-in ends.
  const narrBeat shortBeat{"T", "0123456789"};
  EXPECT_EQ(narrationAt(shortBeat, 0.22).typed, "012345678" + cursor);
  EXPECT_EQ(narrationAt(shortBeat, 0.24).typed, "0123456789");
  EXPECT_NEAR(narrationAt(shortBeat, 0.24).opacity, 0.6, 1e-9);
}

// Drains the queue the way the update does and lists the titles it holds.
std::vector<std::string_view> titles(const NarrationState& s) {
  std::vector<std::string_view> out;
  if (s.narrActive) out.push_back(s.narrActive->title);
  for (const narrBeat& b : s.narrQueue) out.push_back(b.title);
  return out;
}

TEST(Narration, TutorialStoryIsQueuedOnce) {
  NarrationState s;
  // Water is attuned before the tutorial: it gets no beat but counts towards four.
  stepNarration(s, false, elems({1}), at(0));
  EXPECT_TRUE(titles(s).empty());
  stepNarration(s, true, elems({1}), at(0));
  EXPECT_EQ(titles(s), (std::vector<std::string_view>{"THE VAULT", "QUORVANEL DE FASE"}));
  EXPECT_EQ(s.narrActive, openingBeat(0));

  // Fire and Lightning in one update: both beats, in either order.
  stepNarration(s, true, elems({1, 2, 4}), at(0.1));
  auto t = titles(s);
  ASSERT_EQ(t.size(), 4u);
  EXPECT_TRUE((t[2] == "FREQUENCY \u00b7 FIRE" && t[3] == "FREQUENCY \u00b7 LIGHTNING") ||
              (t[3] == "FREQUENCY \u00b7 FIRE" && t[2] == "FREQUENCY \u00b7 LIGHTNING"));

  // The fourth brings its beat and then the closing beat; compounds have none.
  stepNarration(s, true, elems({1, 2, 3, 4, 6}), at(0.2));
  t = titles(s);
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t[4], "FREQUENCY \u00b7 EARTH");
  EXPECT_EQ(t[5], "THE WEAVE HOLDS");

  // Leaving the tutorial welcomes the player to the camp; coming back replays only the opening.
  stepNarration(s, false, elems({1, 2, 3, 4}), at(0.3));
  EXPECT_EQ(titles(s).back(), "SURFACE CAMP");
  stepNarration(s, true, elems({1, 2, 3, 4}), at(0.4));
  t = titles(s);
  ASSERT_EQ(t.size(), 9u);
  EXPECT_EQ(t[7], "THE VAULT");
  EXPECT_EQ(t[8], "QUORVANEL DE FASE");
}

TEST(Narration, OutsideTheTutorialAttuningIsNotNarratedNorRemembered) {
  NarrationState s;
  stepNarration(s, false, elems({1, 2, 3, 4}), at(0));
  EXPECT_TRUE(titles(s).empty());
  EXPECT_FALSE(s.narrSeen.contains(1));
  // The tutorial starting marks them all seen: only the opening, then the closing beat.
  stepNarration(s, true, elems({1, 2, 3, 4}), at(0));
  EXPECT_EQ(titles(s), (std::vector<std::string_view>{"THE VAULT", "QUORVANEL DE FASE", "THE WEAVE HOLDS"}));
  EXPECT_TRUE(s.narrSeen.contains(4));
}

TEST(Narration, ABeatEndsAfterItsTimeAndTheNextStartsOnTheFollowingUpdate) {
  NarrationState s;
  stepNarration(s, true, {}, at(0));
  const double total = totalDur(openingBeat(0));
  stepNarration(s, true, {}, at(total));  // exactly its time: still on
  EXPECT_EQ(s.narrActive, openingBeat(0));
  stepNarration(s, true, {}, at(total + 0.01));
  EXPECT_FALSE(s.narrActive);
  stepNarration(s, true, {}, at(total + 0.02));
  EXPECT_EQ(s.narrActive, openingBeat(1));
  EXPECT_EQ(s.narrStart, at(total + 0.02));
  EXPECT_TRUE(s.narrQueue.empty());
}

TEST(Narration, AFlagTogglingEveryUpdateKeepsTheNewestBeatsWithinTheBound) {
  NarrationState s;
  // The first beat goes on screen and stays there while the flag flips thousands of times.
  for (int i = 0; i < 5000; ++i) {
    stepNarration(s, i % 2 == 0, {}, at(0.001 * i));
    ASSERT_LE(s.narrQueue.size(), kMaxQueuedBeats) << "after update " << i;
  }
  EXPECT_EQ(s.narrActive, openingBeat(0));
  ASSERT_EQ(s.narrQueue.size(), kMaxQueuedBeats);
  // The last flip turned the tutorial off: the queue ends with the newest beats, in order.
  const auto t = titles(s);
  EXPECT_EQ(t.back(), "SURFACE CAMP");
  EXPECT_EQ(t[t.size() - 2], "QUORVANEL DE FASE");
  EXPECT_EQ(t[t.size() - 3], "THE VAULT");
}

using NarrationGame = PlayFixture;

TEST_F(NarrationGame, BeatsPlayOnTheGameScreenEvenUnderTheRunSummary) {
  snapshot([](proto::PlayerSnap& me) { me.UnlockedFrequencies = {1, 2}; });
  step();
  EXPECT_FALSE(narrationActive(*game));
  {
    MutexLock lock(game->mu);
    game->tutorialActive = true;
    game->notices.runSummary = std::make_shared<proto::RunSummaryMsg>();
    game->notices.runSummaryAt = t;
  }
  step();
  ASSERT_TRUE(narrationActive(*game));
  EXPECT_EQ(game->narration.narrActive, openingBeat(0));
  EXPECT_EQ(game->narration.narrStart, t);
  // Water and Fire were attuned before: only Earth and Lightning get beats, then the closing one.
  snapshot([](proto::PlayerSnap& me) { me.UnlockedFrequencies = {1, 2, 3, 4}; });
  step();
  const auto& q = game->narration.narrQueue;
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ(q[0], openingBeat(1));
  EXPECT_EQ(q[1], frequencyBeat(3));
  EXPECT_EQ(q[2], frequencyBeat(4));
  EXPECT_EQ(q[3], weaveBeat());
}

TEST_F(NarrationGame, PanelIsDrawnOnTopOfTheFrame) {
  {
    MutexLock lock(game->mu);
    game->tutorialActive = true;
  }
  game->noLight = true;  // the probes below are over the unlit clear colour
  step();
  for (int i = 0; i < 60; ++i) step();  // one second in: fully opaque
  engine::Image canvas(kCanvasW, kCanvasH);
  game->Draw(canvas);
  const narrBeat b = openingBeat(0);
  const double w = 68 + std::max(game->font->Measure(b.body, 20), game->font->Measure(b.title, 14));
  const int x = static_cast<int>(640 - w / 2);
  // Over the frame's clear colour (15, 12, 20): the accent bar at alpha 229, the panel at 230.
  EXPECT_EQ(canvas.At(x + 11, 510), (engine::Color{255, 205, 104, 255}));  // accent bar
  EXPECT_EQ(canvas.At(x + 30, 474), (engine::Color{13, 11, 20, 255}));     // panel
  EXPECT_EQ(canvas.At(x - 4, 474), (engine::Color{15, 12, 20, 255}));     // outside it
}

TEST(NarrationPanel, FadesInOverAWhiteCanvas) {
  auto font = engine::Font::FromMemory(engine::EmbeddedFontData());
  ASSERT_TRUE(font);
  engine::Image canvas(kCanvasW, kCanvasH);
  // At the very start every alpha is 0: the colours only add light, which white cannot show.
  canvas.Fill({255, 255, 255, 255});
  drawNarrationPanel(canvas, **font, openingBeat(0), 0);
  for (int y = 460; y < 545; y += 3) {
    for (int x = 200; x < 1080; x += 7) {
      ASSERT_EQ(canvas.At(x, y), (engine::Color{255, 255, 255, 255})) << x << "," << y;
    }
  }
  // Half-way through the fade-in the panel covers a white canvas half as much: alpha 115
  // instead of 230.
  const double w = 68 + std::max((*font)->Measure(openingBeat(0).body, 20),
                                 (*font)->Measure(openingBeat(0).title, 14));
  const int px = static_cast<int>(640 - w / 2) + 30;
  for (auto [d, want] : {std::pair{0.2, engine::Color{152, 150, 158, 255}}, {1.0, {37, 35, 43, 255}}}) {
    canvas.Fill({255, 255, 255, 255});
    drawNarrationPanel(canvas, **font, openingBeat(0), d);
    const engine::Color got = canvas.At(px, 474);
    EXPECT_NEAR(got.r, want.r, 1) << d;
    EXPECT_NEAR(got.g, want.g, 1) << d;
    EXPECT_NEAR(got.b, want.b, 1) << d;
  }
}

}  // namespace
}  // namespace vantrel::client
