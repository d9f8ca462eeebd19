// Playing a recording offline: the recorded messages go through the real session handlers,
// merge, update and drawing of a Game, with no network. Time is counted in game updates
// (steps of 1/60 s) from the recording's first entry; the state at a step depends only on the
// recording and the step, so a frame reached by playing, by seeking either way or by
// render-frame is the same frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/session/net.h"
#include "client/session/recording.h"
#include "client/shell/clock.h"
#include "client/shell/game.h"
#include "core/expected.h"
#include "engine/image.h"
#include "engine/input.h"

namespace vantrel::client {

// The clock a replaying Game reads: time stands at the current step, and the random numbers are
// a fixed sequence restarted for every step and every drawn frame, so what is drawn does not
// depend on how many frames were drawn before.
struct ReplayClock {
  TimePoint now;
  uint64_t state = 0;  // the random sequence's state
  // Restarts the random sequence for step `step`; phase 0 for the step's update, 1 for a frame.
  void Restart(int64_t step, int phase);
  double Next();
};
Clock MakeReplayClock(std::shared_ptr<ReplayClock> c);

// What the timeline marks: a new floor (floor 0 is the camp), the local player going down, and
// its death.
struct ReplayMark {
  enum Kind { Floor, Downed, Death };
  double at = 0;  // seconds from the start of the replay
  Kind kind = Floor;
  int64_t floor = 0;
};
// The marks of a recording, in time order: floors from the snapshots' floor numbers, downs
// and deaths from the local player's record (the id of the latest welcome).
std::vector<ReplayMark> ScanReplayMarks(const Recording& rec);

// The speeds a replay runs at, slowest first; the +/- keys move through them.
inline constexpr double kReplaySpeeds[] = {0.25, 0.5, 1, 2, 4};
// How far the arrow keys seek.
inline constexpr double kReplaySeekSeconds = 5;

class Replay {
 public:
  // The game's clock must be MakeReplayClock(clock).
  Replay(std::shared_ptr<const Recording> rec, std::shared_ptr<ReplayClock> clock);

  // Puts the game on the game screen at step 0 (the first entry delivered); logs the damage of
  // a damaged recording and shows it in a toast.
  void Start(Game& g);
  // One game update: Space pauses and resumes, the arrows seek back and forth by 5 s, + and -
  // change the speed, Escape ends the replay (the regular-termination value); then as many
  // steps as the speed asks for. Playing stops at the end.
  Status Update(Game& g, const engine::Input& in);
  // Goes to `step` (clamped to the recording): forward by playing on, backward from the nearest
  // kept checkpoint before it, or from the start.
  void SeekTo(Game& g, int64_t step);
  // Readies the clock for drawing the current step.
  void BeforeDraw();
  // The replay's bar: time, speed, pause, and the timeline with its marks and the damage.
  void DrawBar(Game& g, engine::Image& dst) const;

  void SetPaused(bool paused) { paused_ = paused; }
  int64_t Step() const { return step_; }
  int64_t LastStep() const { return lastStep_; }
  double Seconds() const { return static_cast<double>(step_) / 60.0; }
  double Speed() const { return kReplaySpeeds[speedIdx_]; }
  bool Paused() const { return paused_; }
  const std::vector<ReplayMark>& Marks() const { return marks_; }
  // Steps of the kept checkpoints, oldest first (tests).
  std::vector<int64_t> CheckpointSteps() const;

 private:
  struct Checkpoint {
    int64_t step = 0;
    size_t next = 0;  // the first entry not yet delivered
    Game::ReplayState state;
  };
  // Sets the clock to `step` and delivers every entry due by then.
  void deliverDue(Game& g, int64_t step);
  void deliver(Game& g, const RecordEntry& e);
  // One step forward: the entries due, then one game update.
  void stepOnce(Game& g);
  void keepCheckpoint(Game& g);
  TimePoint timeOf(int64_t step) const;

  std::shared_ptr<const Recording> rec_;
  std::shared_ptr<ReplayClock> clock_;
  std::vector<ReplayMark> marks_;
  Net handlers_;  // the session handlers the recorded control lines are handed to
  double t0_ = 0;  // the first entry's time
  int64_t step_ = 0;
  int64_t lastStep_ = 0;
  size_t next_ = 0;
  bool paused_ = false;
  int speedIdx_ = 2;
  double pending_ = 0;  // fractional steps owed at the current speed
  std::vector<Checkpoint> checkpoints_;
  int64_t checkpointEvery_ = 600;  // steps; doubles when the list is full
};

// Builds the replaying Game around a recording read from `path`: the Game comes from
// `make` with the replay's clock, and starts at step 0.
struct ReplayOpen {
  std::shared_ptr<const Recording> recording;
  std::shared_ptr<ReplayClock> clock;
};
Expected<ReplayOpen> OpenReplay(const std::string& path);

}  // namespace vantrel::client
