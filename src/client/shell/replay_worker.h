// The replay's worker: a thread with a Game of its own that plays the recording through from
// the start to gather the checkpoints, and runs the seeks the window asks for, so that the
// game loop never waits for one. What a seek reaches (the Game's state and the reading
// position) is handed back whole; the game loop takes it over in one update.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "client/shell/game.h"
#include "client/shell/replay_play.h"
#include "core/thread_annotations.h"
#include "engine/window.h"

namespace vantrel::client {

class ReplayWorker {
 public:
  // A seek's result: the state at `step` and the reader positioned after it.
  struct Arrived {
    int64_t step = 0;
    Game::ReplayState state;
    std::unique_ptr<RecordingCursor> cursor;
  };

  // Starts the thread at once; its Game is made like `like` (the same sprite sheets and
  // settings, no sound, no files of the user's). `beforeStep` (tests; may be empty) is called
  // before each step the worker plays.
  ReplayWorker(std::shared_ptr<ReplayShared> shared, const Game& like, std::function<void()> beforeStep);
  // Stops the thread wherever it is (within a step) and joins it.
  ~ReplayWorker();
  ReplayWorker(const ReplayWorker&) = delete;
  ReplayWorker& operator=(const ReplayWorker&) = delete;

  // Asks for the state at `step`; replaces an ask not answered yet. Game loop.
  void Seek(int64_t step) EXCLUDES(mu_);
  // The answer to the latest ask, once it is there. Game loop.
  std::optional<Arrived> Take() EXCLUDES(mu_);
  // How far the seek on its way is, 0 to 1.
  double Progress() const { return progress_.load(); }
  // The step up to which checkpoints have been gathered from the start.
  int64_t Scanned() const { return scanned_.load(); }

 private:
  void run() EXCLUDES(mu_);
  // Plays to `step`; false when a newer ask or the stop came first.
  bool serve(int64_t step, uint64_t generation);
  // Gathers the next missing checkpoint; false when none is left.
  bool gather();
  // Where the worker's Game is when it cannot go on from its place (its reader was handed
  // over): the latest checkpoint at or before `step`, or the first step.
  void place(int64_t step);
  bool interrupted(uint64_t generation) const {
    if (beforeStep_) beforeStep_();
    return stop_.load() || asked_.load() != generation;
  }

  std::shared_ptr<ReplayShared> shared_;
  std::function<void()> beforeStep_;
  engine::HeadlessWindow window_;  // before the game, which borrows it
  std::shared_ptr<ReplayClock> clock_;
  std::unique_ptr<Game> game_;
  std::unique_ptr<ReplayPlayer> player_;
  bool placed_ = false;  // game_ and player_ stand at player_->Step() with a reader there

  Mutex mu_;
  std::condition_variable_any cv_;
  int64_t target_ GUARDED_BY(mu_) = -1;
  std::optional<Arrived> arrived_ GUARDED_BY(mu_);
  uint64_t arrivedFor_ GUARDED_BY(mu_) = 0;
  std::atomic<uint64_t> asked_{0};  // counts the asks; the one being served is current
  std::atomic<bool> stop_{false};
  std::atomic<double> progress_{0};
  std::atomic<int64_t> scanned_{0};
  std::thread thread_;  // last: it starts once everything above is ready
};

}  // namespace vantrel::client
