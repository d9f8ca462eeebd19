// Replays: a recording played through a headless Game. The frame of a step must not depend on
// how the step was reached (played with a draw every update, sought forwards, sought back from
// the start or from a checkpoint), the keys steer the replay, the timeline marks the floors,
// downs and deaths, and the recorded close of a run summary closes it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "client/shell/replay.h"
#include "engine/image.h"
#include "headless_game.h"
#include "proto/control.h"
#include "proto/encode.h"
#include "proto/snapshot.h"

namespace vantrel::client {
namespace {

using engine::Key;

void add(Recording& r, double at, RecordKind kind, std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  r.entries.push_back({at, kind, std::make_shared<const std::string>(std::move(text))});
}

proto::Welcome sampleWelcome() {
  proto::Welcome w;
  w.ID = "me";
  w.WorldW = 2560;
  w.WorldH = 1920;
  w.Cols = 40;
  w.Rows = 30;
  w.Cell = 64;
  w.Walk.assign(40 * 30, true);
  return w;
}

// A session of `seconds`: the welcome at 0.5 s, then snapshots every 1/rate s in which the local
// player walks right and is hit every third of a second (sparks spread at random); floor 1 from
// 5 s; down from 8 s, dead from 10 s; a run summary at 11 s, closed at 12 s.
Recording sampleRecording(double seconds = 14, double rate = 30) {
  Recording r;
  r.header.startedUnixMs = 1'700'000'000'000;
  add(r, 0.5, RecordKind::Control, proto::EncodeEnvelope(proto::kMsgWelcome, sampleWelcome()));
  int tick = 0;
  for (double t = 0.5; t < seconds; t += 1 / rate, ++tick) {
    proto::StateMsg s;
    s.Tick = static_cast<uint64_t>(tick);
    s.Dungeon = t >= 5 ? 1 : 0;
    proto::PlayerSnap me;
    me.ID = "me";
    me.Name = "Ash";
    me.X = 600 + 60 * t;
    me.Y = 500;
    me.HP = 80;
    me.MaxHP = 100;
    me.Downed = t >= 8 && t < 10;
    me.Dead = t >= 10;
    s.Players.push_back(me);
    proto::EnemySnap foe;
    foe.ID = "e1";
    foe.X = 700 + 60 * t;
    foe.Y = 560;
    foe.HP = 30;
    foe.MaxHP = 40;
    s.Enemies.push_back(foe);
    if (tick % 10 == 0) s.Hits.push_back(proto::HitFX{me.X, me.Y, 5, {}, true, "e1", "me"});
    add(r, t, RecordKind::Snapshot, proto::EncodeJson(s));
    if (t < 11 && t + 1 / rate >= 11) {
      proto::RunSummaryMsg m;
      m.Outcome = "fallen";
      m.Floor = 1;
      add(r, 11, RecordKind::Control, proto::EncodeEnvelope(proto::kMsgRunSummary, m));
    }
    if (t < 12 && t + 1 / rate >= 12) add(r, 12, RecordKind::Local, std::string(kLocalSummaryClosed));
  }
  return r;
}

// A headless Game replaying `rec`.
struct ReplayRig {
  HeadlessGame headless;
  std::shared_ptr<ReplayClock> clock = std::make_shared<ReplayClock>();
  Replay* replay = nullptr;

  explicit ReplayRig(std::shared_ptr<const Recording> rec) {
    EXPECT_EQ(headless.make("replay", "replay", [&](GameDeps& d) { d.clock = MakeReplayClock(clock); }), "");
    Game& g = *headless.game;
    g.replay = std::make_unique<Replay>(std::move(rec), clock);
    replay = g.replay.get();
    replay->Start(g);
  }
  Game& game() { return *headless.game; }
  engine::Image frame() {
    engine::Image canvas(kCanvasW, kCanvasH);
    game().Draw(canvas);
    return canvas;
  }
  Status update(Key k = Key::Unknown) {
    engine::Input in;
    if (k != Key::Unknown) in.pressed[static_cast<int>(k)] = in.held[static_cast<int>(k)] = true;
    return game().Update(in);
  }
};

bool samePixels(const engine::Image& a, const engine::Image& b) { return a.ReadPixels() == b.ReadPixels(); }

TEST(Replay, TheFrameOfAStepIsTheSameHoweverTheStepWasReached) {
  auto rec = std::make_shared<const Recording>(sampleRecording());
  constexpr int64_t kStep = 650;  // 10.8 s from the first entry: past the checkpoint at 600

  ReplayRig played(rec);  // played as the client does: an update, then a frame, every 1/60 s
  while (played.replay->Step() < kStep) {
    played.update();
    played.frame();
  }
  played.replay->SetPaused(true);
  const engine::Image reference = played.frame();

  ReplayRig sought(rec);  // straight there
  sought.replay->SetPaused(true);
  sought.replay->SeekTo(sought.game(), kStep);
  EXPECT_TRUE(samePixels(sought.frame(), reference));

  sought.replay->SeekTo(sought.game(), 700);  // past it, then back from the checkpoint at 600
  ASSERT_EQ(sought.replay->CheckpointSteps(), (std::vector<int64_t>{600}));
  sought.frame();
  sought.replay->SeekTo(sought.game(), kStep);
  EXPECT_TRUE(samePixels(sought.frame(), reference));

  sought.replay->SeekTo(sought.game(), 200);  // back before any checkpoint: from the start
  sought.frame();
  sought.replay->SeekTo(sought.game(), kStep);
  EXPECT_TRUE(samePixels(sought.frame(), reference));
  // Drawing the same step again draws the same frame.
  EXPECT_TRUE(samePixels(sought.frame(), reference));

  // And the frame does move on with the recording.
  sought.replay->SeekTo(sought.game(), kStep - 120);
  EXPECT_FALSE(samePixels(sought.frame(), reference));
}

TEST(Replay, KeysPauseSeekAndChangeTheSpeed) {
  ReplayRig rig(std::make_shared<const Recording>(sampleRecording()));
  Replay& r = *rig.replay;
  rig.update();
  EXPECT_EQ(r.Step(), 1);
  rig.update(Key::Space);  // pauses: no step
  EXPECT_TRUE(r.Paused());
  EXPECT_EQ(r.Step(), 1);
  rig.update(Key::ArrowRight);  // 5 s on, still paused
  EXPECT_EQ(r.Step(), 301);
  rig.update(Key::ArrowLeft);
  rig.update(Key::ArrowLeft);  // clamped at the start
  EXPECT_EQ(r.Step(), 0);
  rig.update(Key::Space);  // plays on at 1×
  EXPECT_EQ(r.Step(), 1);
  rig.update(Key::Equal);  // 2×
  EXPECT_EQ(r.Speed(), 2);
  EXPECT_EQ(r.Step(), 3);
  for (int i = 0; i < 4; ++i) rig.update(Key::Minus);  // down to 0.25×, the slowest
  EXPECT_EQ(r.Speed(), 0.25);
  const int64_t at = r.Step();
  for (int i = 0; i < 8; ++i) rig.update();
  EXPECT_EQ(r.Step(), at + 2);
  for (int i = 0; i < 6; ++i) rig.update(Key::Equal);  // up to 4×, the fastest
  EXPECT_EQ(r.Speed(), 4);
  // At the end the replay stops there, paused.
  rig.replay->SeekTo(rig.game(), r.LastStep() - 3);
  rig.update();
  rig.update();
  EXPECT_EQ(r.Step(), r.LastStep());
  EXPECT_TRUE(r.Paused());
  Status quit = rig.update(Key::Escape);
  ASSERT_TRUE(quit);
  EXPECT_TRUE(quit->termination);
}

TEST(Replay, TheTimelineMarksFloorsDownsAndDeaths) {
  const std::vector<ReplayMark> marks = ScanReplayMarks(sampleRecording());
  ASSERT_EQ(marks.size(), 4u);
  EXPECT_EQ(marks[0].kind, ReplayMark::Floor);
  EXPECT_EQ(marks[0].floor, 0);
  EXPECT_NEAR(marks[0].at, 0, 1e-9);
  EXPECT_EQ(marks[1].kind, ReplayMark::Floor);
  EXPECT_EQ(marks[1].floor, 1);
  EXPECT_NEAR(marks[1].at, 4.5, 0.05);
  EXPECT_EQ(marks[2].kind, ReplayMark::Downed);
  EXPECT_NEAR(marks[2].at, 7.5, 0.05);
  EXPECT_EQ(marks[3].kind, ReplayMark::Death);
  EXPECT_NEAR(marks[3].at, 9.5, 0.05);
}

TEST(Replay, ARunSummaryHoldsTheWorldUntilItsRecordedClose) {
  ReplayRig rig(std::make_shared<const Recording>(sampleRecording()));
  Game& g = rig.game();
  auto summaryAndX = [&] {
    MutexLock lock(g.mu);
    return std::pair{g.notices.runSummary != nullptr, g.cam.camX};
  };
  // Step n is n/60 s after the first entry (0.5 s): the summary arrives at 11 s (step 630) and
  // is closed at 12 s (step 690).
  rig.replay->SeekTo(g, 11 * 60);  // 11.5 s: the summary is up
  auto [shown, x0] = summaryAndX();
  EXPECT_TRUE(shown);
  rig.replay->SeekTo(g, 11 * 60 + 20);
  auto [stillShown, x1] = summaryAndX();
  EXPECT_TRUE(stillShown);
  EXPECT_EQ(x1, x0);  // the world holds under it: the camera stays
  rig.replay->SeekTo(g, 12 * 60);  // 12.5 s: closed, and the camera follows the player again
  auto [closed, x2] = summaryAndX();
  EXPECT_FALSE(closed);
  EXPECT_NE(x2, x0);
}

TEST(Replay, CheckpointsStayFewOverALongRecording) {
  // An hour with a snapshot every 10 s.
  ReplayRig rig(std::make_shared<const Recording>(sampleRecording(3600, 0.1)));
  rig.replay->SeekTo(rig.game(), rig.replay->LastStep());
  const std::vector<int64_t> steps = rig.replay->CheckpointSteps();
  ASSERT_FALSE(steps.empty());
  EXPECT_LE(steps.size(), 48u);
  EXPECT_GE(steps.size(), 24u);
  for (size_t i = 1; i < steps.size(); ++i) EXPECT_EQ(steps[i] - steps[i - 1], steps[1] - steps[0]);
}

}  // namespace
}  // namespace vantrel::client
