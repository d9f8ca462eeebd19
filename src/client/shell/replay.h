// Playing a recording offline: the recorded messages go through the real session handlers,
// merge, update and drawing of a Game, with no network. The recording is read a frame at a time
// (recording_stream.h), so a replay holds about the same whatever the recording's length.
//
// Time is counted in game updates (steps of 1/60 s) of the recording's own time; the replay
// begins where the game did, at the first welcome (what came before is delivered at once). The
// state at a step depends only on the recording and the step, so a frame reached by playing, by
// seeking either way, from a checkpoint or by render-frame is the same frame.
//
// Seeking plays on from the latest checkpoint before the step (or from where the replay is,
// when that is nearer) with nothing drawn. In the window a worker of the replay's own gathers the
// checkpoints from the start on, and runs the seeks the keys and the control server ask for,
// while the game loop goes on drawing the frame it has and the seek's progress.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/session/recording_stream.h"
#include "client/shell/clock.h"
#include "client/shell/game.h"
#include "core/expected.h"
#include "engine/image.h"
#include "engine/input.h"

namespace vantrel::client {

struct ReplayShared;
class ReplayPlayer;
class ReplayWorker;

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

// The speeds a replay runs at, slowest first; the +/- keys move through them.
inline constexpr double kReplaySpeeds[] = {0.25, 0.5, 1, 2, 4};
// How far the arrow keys seek.
inline constexpr double kReplaySeekSeconds = 5;

class Replay {
 public:
  // The game's clock must be MakeReplayClock(clock).
  Replay(std::shared_ptr<const OpenedRecording> rec, std::shared_ptr<ReplayClock> clock);
  // Stops the worker, if any, and joins it.
  ~Replay();
  Replay(const Replay&) = delete;
  Replay& operator=(const Replay&) = delete;

  // Puts the game on the game screen at the first step; logs the damage of a damaged recording
  // and shows it in a toast.
  void Start(Game& g);
  // From now on a worker gathers the checkpoints and runs the seeks asked for by keys and the
  // control server, on a Game of its own made like `g` (its sprite sheets, settings). Call after
  // Start. `beforeStep` (tests) is called on the worker before each step it plays.
  void RunInBackground(const Game& g, std::function<void()> beforeStep = {});

  // One game update: Space pauses and resumes, the arrows seek back and forth by 5 s, + and -
  // change the speed, Escape ends the replay (the regular-termination value) even while a seek
  // runs; then as many steps as the speed asks for. Playing stops at the end.
  Status Update(Game& g, const engine::Input& in);
  // Goes to `step` (within the first and last steps) before returning. Tools use this; the
  // window's seeks go through the worker.
  void SeekTo(Game& g, int64_t step);
  // One step on (at the last step: none). False when there was none to take.
  bool StepForward(Game& g);
  // Readies the clock for drawing the current step.
  void BeforeDraw();
  // The replay's bar: time, speed, pause, the timeline with its marks, how far the checkpoints
  // reach, the damage, and a seek on its way.
  void DrawBar(Game& g, engine::Image& dst) const;

  void SetPaused(bool paused) { paused_ = paused; }
  int64_t Step() const;
  int64_t FirstStep() const;
  int64_t LastStep() const;
  // The recording's time at a step, and the step showing a time (the nearest one within the
  // first and last steps).
  double SecondsAt(int64_t step) const;
  int64_t StepAt(double seconds) const;
  double Seconds() const { return SecondsAt(Step()); }
  double Speed() const { return kReplaySpeeds[speedIdx_]; }
  bool Paused() const { return paused_; }
  // A seek asked of the worker has not arrived yet.
  bool Seeking() const { return seekTarget_ >= 0; }
  const std::vector<ReplayMark>& Marks() const;
  // The damage of the recording: what the index found, or what reading found later.
  std::string Damage() const;
  // Steps of the checkpoints gathered so far, oldest first, and how many there will be.
  std::vector<int64_t> CheckpointSteps() const;
  size_t CheckpointSlots() const;
  // Bytes the replay's reader holds now (not counting checkpoints).
  size_t ReaderBytes() const;

 private:
  // Goes to `step`: on the worker when there is one, else at once. A debug request answers the
  // control server once the replay is there.
  void askSeek(Game& g, int64_t step, bool answer);
  // Takes over what the worker's seek reached, if it arrived.
  void adoptSeek(Game& g);

  std::shared_ptr<ReplayShared> shared_;
  std::shared_ptr<ReplayClock> clock_;
  std::unique_ptr<ReplayPlayer> player_;
  std::unique_ptr<ReplayWorker> worker_;
  bool paused_ = false;
  int speedIdx_ = 2;
  double pending_ = 0;  // fractional steps owed at the current speed
  int64_t seekTarget_ = -1;  // the seek on its way on the worker; -1: none
  double seekProgress_ = 0;
  bool answerSeek_ = false;  // the control server waits for the seek on its way
};

// A recording opened for a replay, and the clock the replaying Game must read.
struct ReplayOpen {
  std::shared_ptr<const OpenedRecording> recording;
  std::shared_ptr<ReplayClock> clock;
};
// Indexes the recording at `path`; an error when it cannot be read or holds nothing to play.
Expected<ReplayOpen> OpenReplay(const std::string& path);

}  // namespace vantrel::client
