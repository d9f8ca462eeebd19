// The pieces of a replay that the game loop and the replay's worker share: the timeline (which
// step shows which time of the recording, which step delivers which entry), the checkpoints
// gathered so far, and the player that moves a Game through the steps.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/session/net.h"
#include "client/session/recording_stream.h"
#include "client/shell/game.h"
#include "core/thread_annotations.h"
#include "proto/codec.h"

namespace vantrel::client {

struct ReplayClock;

inline constexpr double kReplayStepsPerSecond = 60;

// Steps count updates of 1/60 s from the recording's time 0. The first step is where the first
// welcome arrives; a break between two sessions is shortened to kReplayBreakSeconds, so the
// recording's time jumps there (times read on the timeline are always the recording's own).
inline constexpr double kReplayBreakSeconds = 1;

class ReplayTimeline {
 public:
  // A checkpoint's place: the state after `step`, whose next entry is the first of `frame`.
  struct Point {
    int64_t step = 0;
    size_t frame = 0;
  };

  explicit ReplayTimeline(const RecordingIndex& index);

  // The step at which an entry recorded at `at` is delivered: the first whose time has reached it.
  int64_t DueStep(double at) const;
  // The recording's time a step shows.
  double SecondsAt(int64_t step) const;
  // The step that shows a recording time (the nearest; within the first and last steps).
  int64_t StepAt(double seconds) const;

  int64_t FirstStep() const { return first_; }
  int64_t LastStep() const { return last_; }
  // Where checkpoints are kept, in step order.
  const std::vector<Point>& Schedule() const { return schedule_; }

 private:
  // A break on the replay's own clock: where its entry comes (replay seconds and recording
  // seconds) and how much of the recording's time is skipped up to and through it.
  struct Jump {
    double replayAt = 0;
    double at = 0;
    double skipped = 0;
  };
  double replaySeconds(double at) const;

  std::vector<Jump> jumps_;
  int64_t first_ = 0;
  int64_t last_ = 0;
  std::vector<Point> schedule_;
};

// The checkpoints gathered so far, one slot per point of the schedule. Thread-safe.
class ReplayCheckpoints {
 public:
  struct Found {
    size_t slot = 0;
    std::shared_ptr<const Game::ReplayState> state;
  };
  explicit ReplayCheckpoints(size_t slots) : slots_(slots) {}

  // The latest checkpoint at or before `step`, if any is there yet.
  std::optional<Found> Best(const ReplayTimeline& t, int64_t step) const EXCLUDES(mu_);
  bool Has(size_t slot) const EXCLUDES(mu_);
  void Put(size_t slot, std::shared_ptr<const Game::ReplayState> state) EXCLUDES(mu_);
  // The first slot not gathered yet (the slot count when all are).
  size_t FirstMissing() const EXCLUDES(mu_);
  std::vector<bool> Gathered() const EXCLUDES(mu_);

  // Damage a reader found past what the index saw: the replay ends at `step`.
  void SetDamage(int64_t step, std::string text) EXCLUDES(mu_);
  std::optional<std::pair<int64_t, std::string>> Damage() const EXCLUDES(mu_);

 private:
  mutable Mutex mu_;
  std::vector<std::shared_ptr<const Game::ReplayState>> slots_ GUARDED_BY(mu_);
  std::optional<std::pair<int64_t, std::string>> damage_ GUARDED_BY(mu_);
};

// What every player of one recording shares; never changes once made (but the checkpoints).
struct ReplayShared {
  std::shared_ptr<const OpenedRecording> rec;
  ReplayTimeline timeline;
  ReplayCheckpoints checkpoints;
  explicit ReplayShared(std::shared_ptr<const OpenedRecording> r);
};

// Moves one Game through a recording's steps: the entries due at a step go through the Game's
// session handlers and snapshot merge, then the Game makes one replay update. Not thread-safe;
// the Game it plays into is used by one thread.
class ReplayPlayer {
 public:
  ReplayPlayer(std::shared_ptr<ReplayShared> shared, std::shared_ptr<ReplayClock> clock);

  // Plays into `g` from now on (its handlers are bound to it).
  void Bind(Game& g);
  // The first step: the state before anything arrived, then every entry due by then.
  void Begin(Game& g);
  // The state of a checkpoint.
  void Restore(Game& g, size_t slot, const Game::ReplayState& state);
  // One step on; a checkpoint is kept when the schedule has one here and none is kept yet.
  void StepOnce(Game& g);
  // Goes forward or back to `step` the quickest way: on from here, or from the latest checkpoint
  // before it, or from the first step. `stop` (when given) is asked before every step; true ends
  // the walk there.
  template <class Stop>
  void SeekTo(Game& g, int64_t step, Stop&& stop);
  // The clock at the current step, for an update (phase 0) or a frame (phase 1).
  void SetClock(int phase);

  int64_t Step() const { return step_; }
  // Where damage found while reading ends the replay (the last step otherwise); also damage
  // another player of the same recording found.
  int64_t EndStep();
  const std::string& LateDamage() const { return lateDamage_; }
  // Hands the reading position over with the Game's state (the worker's seek to the game loop).
  std::unique_ptr<RecordingCursor> TakeCursor() { return std::move(cursor_); }
  void Adopt(std::unique_ptr<RecordingCursor> cursor, int64_t step);
  size_t HeldBytes() const { return cursor_ ? cursor_->HeldBytes() : 0; }

 private:
  void deliverDue(Game& g);
  void deliver(Game& g, const CursorEntry& e);
  void seekFrame(size_t frame);
  void placeNext();

  std::shared_ptr<ReplayShared> shared_;
  std::shared_ptr<ReplayClock> clock_;
  std::unique_ptr<RecordingCursor> cursor_;
  proto::SnapshotDecoder decoder_;
  Net handlers_;  // the session handlers the recorded control lines are handed to
  int64_t step_ = 0;
  int64_t endStep_ = 0;
  size_t nextPoint_ = 0;  // the first point of the schedule after the current step
  std::string lateDamage_;
};

template <class Stop>
void ReplayPlayer::SeekTo(Game& g, int64_t step, Stop&& stop) {
  const ReplayTimeline& t = shared_->timeline;
  step = std::clamp<int64_t>(step, t.FirstStep(), std::max(t.FirstStep(), EndStep()));
  // From a checkpoint when it is nearer than going on from here.
  if (std::optional<ReplayCheckpoints::Found> c = shared_->checkpoints.Best(t, step)) {
    const int64_t at = t.Schedule()[c->slot].step;
    if (step < step_ || at > step_) Restore(g, c->slot, *c->state);
  }
  if (step < step_) Begin(g);
  while (step_ < step && step_ < endStep_ && !stop()) StepOnce(g);
}

}  // namespace vantrel::client
