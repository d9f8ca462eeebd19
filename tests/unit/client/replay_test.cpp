// Replays: a recording played through a headless Game. The frame of a step must not depend on
// how the step was reached (played with a draw every update, sought forwards or back, from the
// start, from a checkpoint, or on the replay's worker), the replay starts at the first welcome
// with the recording's own times, a seek on the worker leaves the game loop free, the keys steer
// the replay, the timeline marks the floors, downs and deaths, and the recorded close of a run
// summary closes it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "client/session/recording_stream.h"
#include "client/shell/replay.h"
#include "engine/image.h"
#include "headless_game.h"
#include "proto/control.h"
#include "proto/encode.h"
#include "proto/snapshot.h"

#include <zstd.h>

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

std::string snapshotAt(double t, int tick) {
  proto::StateMsg s;
  s.Tick = static_cast<uint64_t>(tick);
  s.Dungeon = t >= 5 ? 1 : 0;
  proto::PlayerSnap me;
  me.ID = "me";
  me.Name = "Ash";
  me.X = 600 + 60 * std::fmod(t, 20);
  me.Y = 500;
  me.HP = 80;
  me.MaxHP = 100;
  me.Downed = t >= 8 && t < 10;
  me.Dead = t >= 10;
  s.Players.push_back(me);
  proto::EnemySnap foe;
  foe.ID = "e1";
  foe.X = 700 + 60 * std::fmod(t, 20);
  foe.Y = 560;
  foe.HP = 30;
  foe.MaxHP = 40;
  s.Enemies.push_back(foe);
  if (tick % 10 == 0) s.Hits.push_back(proto::HitFX{me.X, me.Y, 5, {}, true, "e1", "me"});
  return proto::EncodeJson(s);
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
    add(r, std::round(t * 1000) / 1000, RecordKind::Snapshot, snapshotAt(t, tick));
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

std::shared_ptr<const OpenedRecording> opened(const Recording& r) {
  auto o = OpenRecording(RecordingMemoryBytes(RecordingFileOf(r)));
  EXPECT_TRUE(o.ok()) << o.error().message;
  return o.ok() ? *o : nullptr;
}

// A headless Game replaying `rec`.
struct ReplayRig {
  HeadlessGame headless;
  std::shared_ptr<ReplayClock> clock = std::make_shared<ReplayClock>();
  Replay* replay = nullptr;

  explicit ReplayRig(std::shared_ptr<const OpenedRecording> rec) {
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
  // Updates until the seek on the worker has arrived (bounded: the worker plays a second of
  // these recordings in well under a millisecond).
  void awaitSeek() {
    for (int i = 0; i < 20000 && replay->Seeking(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      update();
    }
    ASSERT_FALSE(replay->Seeking());
  }
};

bool samePixels(const engine::Image& a, const engine::Image& b) { return a.ReadPixels() == b.ReadPixels(); }

TEST(Replay, TheFrameOfAStepIsTheSameHoweverTheStepWasReached) {
  auto rec = opened(sampleRecording());
  constexpr int64_t kStep = 800;  // 13.3 s: past the checkpoint at 749 (the frame from 12.5 s)

  ReplayRig played(rec);  // played as the client does: an update, then a frame, every 1/60 s
  while (played.replay->Step() < kStep) {
    played.update();
    played.frame();
  }
  played.replay->SetPaused(true);
  const engine::Image reference = played.frame();
  ASSERT_EQ(played.replay->CheckpointSteps(), (std::vector<int64_t>{749}));

  ReplayRig sought(rec);  // straight there, then back before it from the checkpoint
  sought.replay->SetPaused(true);
  sought.replay->SeekTo(sought.game(), kStep);
  EXPECT_TRUE(samePixels(sought.frame(), reference));
  sought.replay->SeekTo(sought.game(), 780);
  sought.frame();
  sought.replay->SeekTo(sought.game(), kStep);
  EXPECT_TRUE(samePixels(sought.frame(), reference));
  sought.replay->SeekTo(sought.game(), 200);  // back before any checkpoint: from the start
  sought.frame();
  sought.replay->SeekTo(sought.game(), kStep);
  EXPECT_TRUE(samePixels(sought.frame(), reference));
  EXPECT_TRUE(samePixels(sought.frame(), reference));  // drawing the same step again: the same frame

  // And the frame does move on with the recording.
  sought.replay->SeekTo(sought.game(), kStep - 120);
  EXPECT_FALSE(samePixels(sought.frame(), reference));
}

// The seeks the window asks for run on the replay's worker (these tests also run under the
// thread sanitizer, with the session's).
TEST(SessionReplay, SeeksOnTheWorkerGiveTheFrameSeekingHereGives) {
  auto rec = opened(sampleRecording());
  constexpr int64_t kStep = 800;
  ReplayRig here(rec);
  here.replay->SetPaused(true);
  here.replay->SeekTo(here.game(), kStep);
  const engine::Image reference = here.frame();
  here.replay->SeekTo(here.game(), kStep - 300);
  const engine::Image earlier = here.frame();

  ReplayRig worker(rec);
  worker.replay->RunInBackground(worker.game());
  worker.game().debug.replaySeek.store(kStep);  // as the control server asks
  worker.update();
  worker.awaitSeek();
  EXPECT_EQ(worker.replay->Step(), kStep);
  EXPECT_TRUE(worker.replay->Paused());
  EXPECT_EQ(worker.game().debug.replayShown.load(), kStep);  // the control server's answer
  EXPECT_TRUE(samePixels(worker.frame(), reference));
  // Once the worker has gathered the checkpoints: 5 s back, then forward again.
  for (int i = 0; i < 5000 && worker.replay->CheckpointSteps().size() < worker.replay->CheckpointSlots(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(worker.replay->CheckpointSteps(), (std::vector<int64_t>{749}));
  worker.update(Key::ArrowLeft);
  worker.awaitSeek();
  EXPECT_EQ(worker.replay->Step(), kStep - 300);
  EXPECT_TRUE(samePixels(worker.frame(), earlier));
  worker.update(Key::ArrowRight);
  worker.awaitSeek();
  EXPECT_EQ(worker.replay->Step(), kStep);
  EXPECT_TRUE(samePixels(worker.frame(), reference));
}

TEST(Replay, FarSeeksOverALongRecordingMatchPlayingThrough) {
  // Ten minutes, a snapshot every half second: checkpoints every ten seconds.
  auto rec = opened(sampleRecording(600, 2));
  ReplayRig played(rec);
  std::vector<int64_t> marks = {1800, 17'000, 35'950};
  std::vector<std::vector<uint8_t>> reference;
  for (int64_t m : marks) {
    while (played.replay->Step() < m) played.update();
    played.replay->SetPaused(true);
    reference.push_back(played.frame().ReadPixels());
    played.replay->SetPaused(false);
  }
  EXPECT_GE(played.replay->CheckpointSteps().size(), 50u);  // gathered while playing
  ReplayRig sought(rec);
  sought.replay->SetPaused(true);
  for (int i : {2, 0, 1, 2, 0}) {  // far ahead, back to the start, forward, ...
    sought.replay->SeekTo(sought.game(), marks[static_cast<size_t>(i)]);
    EXPECT_EQ(sought.frame().ReadPixels(), reference[static_cast<size_t>(i)]) << "step " << marks[static_cast<size_t>(i)];
  }
  // From checkpoints the other replay gathered: none of this one's own.
  ReplayRig fresh(rec);
  fresh.replay->SetPaused(true);
  fresh.replay->SeekTo(fresh.game(), marks[1]);
  EXPECT_EQ(fresh.frame().ReadPixels(), reference[1]);
}

TEST(Replay, TheReplayStartsAtTheFirstWelcomeWithTheRecordingsOwnTimes) {
  // A refused log-in, time spent typing, then the welcome at 23 s.
  Recording r;
  r.header.startedUnixMs = 1'700'000'000'000;
  add(r, 1.0, RecordKind::Control, R"({"t":"auth_err","d":{"e":"wrong password"}})");
  add(r, 22.9, RecordKind::Control, R"({"t":"auth_ok","d":{"token":"","id":"me","u":"ash"}})");
  add(r, 23.0, RecordKind::Control, proto::EncodeEnvelope(proto::kMsgWelcome, sampleWelcome()));
  for (int i = 0; i < 60; ++i) add(r, 23.0 + i / 30.0, RecordKind::Snapshot, snapshotAt(i / 30.0, i));
  ReplayRig rig(opened(r));
  Replay& replay = *rig.replay;
  EXPECT_EQ(replay.FirstStep(), 23 * 60);
  EXPECT_EQ(replay.Step(), replay.FirstStep());
  EXPECT_DOUBLE_EQ(replay.Seconds(), 23.0);
  EXPECT_NEAR(replay.SecondsAt(replay.LastStep()), 23.0 + 59 / 30.0, 1 / 60.0);
  {
    MutexLock lock(rig.game().mu);
    EXPECT_EQ(rig.game().myID, "me");  // the welcome is there on the first frame
  }
  // Before the welcome is the welcome: the timeline begins there.
  replay.SeekTo(rig.game(), 0);
  EXPECT_EQ(replay.Step(), replay.FirstStep());
  EXPECT_EQ(replay.StepAt(5), replay.FirstStep());
  EXPECT_EQ(replay.StepAt(24), 24 * 60);
  rig.update();
  EXPECT_EQ(replay.Step(), replay.FirstStep() + 1);
}

TEST(Replay, AGapOfMoreThanThirtySecondsIsDamageButANewSessionIsABreak) {
  const std::string welcome = proto::EncodeEnvelope(proto::kMsgWelcome, sampleWelcome());
  {
    // A snapshot stamped far on: the recording ends before it, and no seek goes there.
    Recording r;
    add(r, 0.5, RecordKind::Control, welcome);
    add(r, 1.0, RecordKind::Snapshot, snapshotAt(1, 1));
    add(r, 2.0, RecordKind::Snapshot, snapshotAt(2, 2));
    add(r, 1e9, RecordKind::Snapshot, snapshotAt(3, 3));
    auto rec = opened(r);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->index.entries, 3u);
    EXPECT_EQ(rec->index.damage, "an entry's time jumps ahead by more than 30 s after 2.0 s");
    ReplayRig rig(rec);
    EXPECT_EQ(rig.replay->LastStep(), 120);
    rig.replay->SeekTo(rig.game(), rig.replay->StepAt(999999999));
    EXPECT_EQ(rig.replay->Step(), 120);
    EXPECT_EQ(rig.replay->Damage(), rec->index.damage);
  }
  {
    // The session was lost; a new one began two minutes later: both are replayed, the silence
    // between them shortened to a second, and the times stay the recording's.
    Recording r;
    add(r, 0.5, RecordKind::Control, welcome);
    add(r, 1.0, RecordKind::Snapshot, snapshotAt(1, 1));
    add(r, 2.0, RecordKind::Snapshot, snapshotAt(2, 2));
    add(r, 122.0, RecordKind::Control, R"({"t":"auth_ok","d":{"token":"","id":"me","u":"ash"}})");
    add(r, 122.1, RecordKind::Control, welcome);
    add(r, 123.0, RecordKind::Snapshot, snapshotAt(3, 3));
    auto rec = opened(r);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->index.damage, "");
    EXPECT_EQ(rec->index.entries, 6u);
    ASSERT_EQ(rec->index.breaks.size(), 1u);
    ReplayRig rig(rec);
    Replay& replay = *rig.replay;
    EXPECT_EQ(replay.LastStep(), 4 * 60);  // 2 s, a second's break, then 1 s more
    EXPECT_DOUBLE_EQ(replay.SecondsAt(replay.LastStep()), 123.0);
    EXPECT_EQ(replay.StepAt(123.0), replay.LastStep());
    EXPECT_EQ(replay.StepAt(60.0), replay.StepAt(122.0));  // inside the silence: where it ends
    replay.SeekTo(rig.game(), replay.LastStep());
    MutexLock lock(rig.game().mu);
    EXPECT_EQ(rig.game().view.players.size(), 1u);
  }
}

TEST(Replay, DamageFoundWhilePlayingEndsTheReplayThere) {
  // A predicted snapshot that does not fit the ones before it looks like any other to the index;
  // the reader finds it out when it reads it, and the replay ends at the last entry before it
  // (1.5 s), as it ends at the last whole entry of a file damaged where the index sees it.
  auto compress = [](std::string_view text) {
    std::string out(ZSTD_compressBound(text.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3));
    return out;
  };
  std::string welcome = proto::EncodeEnvelope(proto::kMsgWelcome, sampleWelcome());
  if (welcome.back() == '\n') welcome.pop_back();
  const std::string file =
      compress(R"({"vantrel":"recording","v":1,"started":5,"addr":"a","player":"b"})" "\n") +
      compress(R"({"at":0.5,"c":)" + welcome + "}\n" R"({"at":1,"s":{"t":1,"x":1.5}})" "\n") +
      compress(R"({"at":1.5,"s":{"t":2,"x":1.5}})" "\n" R"({"at":2,"sp":{"t":0,"y":0}})" "\n" R"({"at":2.5,"sp":{"t":0,"x":0}})" "\n") +
      compress(R"({"at":3,"s":{"t":4,"x":2.5}})" "\n");
  auto rec = OpenRecording(RecordingMemoryBytes(file));
  ASSERT_TRUE(rec.ok()) << rec.error().message;
  EXPECT_EQ((*rec)->index.damage, "");
  EXPECT_EQ((*rec)->index.entries, 6u);
  for (const bool seek : {false, true}) {
    ReplayRig rig(*rec);
    if (seek) {
      rig.replay->SeekTo(rig.game(), rig.replay->LastStep());
    } else {
      for (int i = 0; i < 400; ++i) rig.update();
    }
    EXPECT_EQ(rig.replay->Step(), 90) << (seek ? "sought" : "played");
    EXPECT_EQ(rig.replay->Damage(), "a predicted snapshot does not fit the ones before it after 1.5 s");
    EXPECT_FALSE(rig.replay->StepForward(rig.game()));
  }
}

TEST(SessionReplay, ALongSeekLeavesTheWindowDrawingAndEscapeWorking) {
  auto rec = opened(sampleRecording(600, 2));
  ReplayRig rig(rec);
  // The worker is held before its steps until the test lets it go.
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> waiting{0};
  rig.replay->RunInBackground(rig.game(), [&] {
    std::unique_lock lock(mu);
    ++waiting;
    cv.wait(lock, [&] { return open; });
  });
  const engine::Image before = rig.frame();
  rig.game().debug.replaySeek.store(35'000);
  ASSERT_FALSE(rig.update());  // returns at once: the seek is the worker's
  EXPECT_TRUE(rig.replay->Seeking());
  for (int i = 0; i < 10; ++i) {
    ASSERT_FALSE(rig.update());
    const engine::Image during = rig.frame();
    EXPECT_TRUE(rig.replay->Seeking());
    EXPECT_EQ(rig.replay->Step(), rig.replay->FirstStep());
    // The frame stays; only the bar shows the seek.
    EXPECT_FALSE(samePixels(during, before));
    const std::vector<uint8_t> a = during.ReadPixels(), b = before.ReadPixels();
    for (int y = 0; y < 620; y += 7) {
      for (int x = 0; x < kCanvasW; x += 13) {
        const size_t o = (static_cast<size_t>(y) * kCanvasW + static_cast<size_t>(x)) * 4;
        ASSERT_EQ(std::memcmp(&a[o], &b[o], 4), 0) << x << "," << y;
      }
    }
  }
  Status quit = rig.update(Key::Escape);
  ASSERT_TRUE(quit);
  EXPECT_TRUE(quit->termination);
  EXPECT_TRUE(rig.replay->Seeking());
  {
    std::lock_guard lock(mu);
    open = true;
  }
  cv.notify_all();
  rig.headless.game.reset();  // stops the worker mid-seek and joins it
}

TEST(Replay, ReaderMemoryStaysBoundedOverALongRecording) {
  // An hour of snapshots a second apart, a long one's worth of frames; the reader holds the
  // same after an hour as after a minute.
  auto rec = opened(sampleRecording(3600, 1));
  ASSERT_GE(rec->index.frames.size(), 1700u);
  ReplayRig rig(rec);
  size_t early = 0, late = 0;
  for (int64_t step = 60; step <= rig.replay->LastStep(); step += 600) {
    rig.replay->SeekTo(rig.game(), step);
    (step < 3600 ? early : late) = std::max(step < 3600 ? early : late, rig.replay->ReaderBytes());
  }
  EXPECT_GT(early, 0u);
  EXPECT_LE(late, early + early / 4);
  EXPECT_LT(late, size_t{8} << 20);
}

TEST(Replay, KeysPauseSeekAndChangeTheSpeed) {
  ReplayRig rig(opened(sampleRecording()));
  Replay& r = *rig.replay;
  const int64_t first = r.FirstStep();
  ASSERT_EQ(first, 30);  // the welcome at 0.5 s
  rig.update();
  EXPECT_EQ(r.Step(), first + 1);
  rig.update(Key::Space);  // pauses: no step
  EXPECT_TRUE(r.Paused());
  EXPECT_EQ(r.Step(), first + 1);
  rig.update(Key::ArrowRight);  // 5 s on, still paused
  EXPECT_EQ(r.Step(), first + 301);
  rig.update(Key::ArrowLeft);
  rig.update(Key::ArrowLeft);  // held at the start
  EXPECT_EQ(r.Step(), first);
  rig.update(Key::Space);  // plays on at 1×
  EXPECT_EQ(r.Step(), first + 1);
  rig.update(Key::Equal);  // 2×
  EXPECT_EQ(r.Speed(), 2);
  EXPECT_EQ(r.Step(), first + 3);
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
  EXPECT_FALSE(r.StepForward(rig.game()));
  Status quit = rig.update(Key::Escape);
  ASSERT_TRUE(quit);
  EXPECT_TRUE(quit->termination);
}

TEST(Replay, TheTimelineMarksFloorsDownsAndDeaths) {
  auto rec = opened(sampleRecording());
  const std::vector<ReplayMark>& marks = rec->index.marks;
  ASSERT_EQ(marks.size(), 4u);
  EXPECT_EQ(marks[0].kind, ReplayMark::Floor);
  EXPECT_EQ(marks[0].floor, 0);
  EXPECT_NEAR(marks[0].at, 0.5, 1e-9);
  EXPECT_EQ(marks[1].kind, ReplayMark::Floor);
  EXPECT_EQ(marks[1].floor, 1);
  EXPECT_NEAR(marks[1].at, 5, 0.05);
  EXPECT_EQ(marks[2].kind, ReplayMark::Downed);
  EXPECT_NEAR(marks[2].at, 8, 0.05);
  EXPECT_EQ(marks[3].kind, ReplayMark::Death);
  EXPECT_NEAR(marks[3].at, 10, 0.05);
}

TEST(Replay, ARunSummaryHoldsTheWorldUntilItsRecordedClose) {
  ReplayRig rig(opened(sampleRecording()));
  Game& g = rig.game();
  auto summaryAndX = [&] {
    MutexLock lock(g.mu);
    return std::pair{g.notices.runSummary != nullptr, g.cam.camX};
  };
  // Steps count the recording's time: the summary arrives at 11 s (step 660) and is closed at
  // 12 s (step 720).
  rig.replay->SeekTo(g, 11 * 60 + 30);  // the summary is up
  auto [shown, x0] = summaryAndX();
  EXPECT_TRUE(shown);
  rig.replay->SeekTo(g, 11 * 60 + 50);
  auto [stillShown, x1] = summaryAndX();
  EXPECT_TRUE(stillShown);
  EXPECT_EQ(x1, x0);  // the world holds under it: the camera stays
  rig.replay->SeekTo(g, 12 * 60 + 30);  // closed, and the camera follows the player again
  auto [closed, x2] = summaryAndX();
  EXPECT_FALSE(closed);
  EXPECT_NE(x2, x0);
}

TEST(Replay, CheckpointsStayFewOverALongRecording) {
  // An hour with a snapshot every 10 s.
  ReplayRig rig(opened(sampleRecording(3600, 0.1)));
  rig.replay->SeekTo(rig.game(), rig.replay->LastStep());
  const std::vector<int64_t> steps = rig.replay->CheckpointSteps();
  ASSERT_GE(steps.size(), 64u);
  EXPECT_LE(steps.size(), 80u);
  for (size_t i = 1; i < steps.size(); ++i) {
    EXPECT_GE(steps[i] - steps[i - 1], 3600 * 60 / 80);
    EXPECT_LE(steps[i] - steps[i - 1], 3600 * 60 / 80 + 10 * 60);  // the next frame's start
  }
}

}  // namespace
}  // namespace vantrel::client
