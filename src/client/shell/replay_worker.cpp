#include "client/shell/replay_worker.h"

#include <algorithm>
#include <utility>

#include "client/shell/replay.h"
#include "engine/text.h"

namespace vantrel::client {

ReplayWorker::ReplayWorker(std::shared_ptr<ReplayShared> shared, const Game& like, std::function<void()> beforeStep)
    : shared_(std::move(shared)), beforeStep_(std::move(beforeStep)), clock_(std::make_shared<ReplayClock>()) {
  GameDeps deps;
  deps.window = &window_;
  deps.clock = MakeReplayClock(clock_);
  deps.env = [](const char*) { return std::string(); };  // no configuration folder: nothing saved
  // A face of its own: nothing here draws, but nothing of the game loop's is shared either.
  auto font = engine::Font::FromMemory(engine::EmbeddedFontData());
  game_ = std::make_unique<Game>(like.addr, "replay", std::move(deps), font ? std::move(font).value() : like.font);
  game_->assets = like.assets;
  game_->settings = like.settings;
  game_->noLight = like.noLight;
  game_->screen = screenGame;
  player_ = std::make_unique<ReplayPlayer>(shared_, clock_);
  player_->Bind(*game_);
  scanned_.store(shared_->timeline.FirstStep());
  thread_ = std::thread([this] { run(); });
}

ReplayWorker::~ReplayWorker() {
  {
    MutexLock lock(mu_);
    stop_.store(true);
  }
  cv_.notify_all();
  thread_.join();
}

void ReplayWorker::Seek(int64_t step) {
  {
    MutexLock lock(mu_);
    target_ = step;
    asked_.fetch_add(1);
    arrived_.reset();
  }
  progress_.store(0);
  cv_.notify_all();
}

std::optional<ReplayWorker::Arrived> ReplayWorker::Take() {
  MutexLock lock(mu_);
  if (!arrived_ || arrivedFor_ != asked_.load()) return std::nullopt;
  std::optional<Arrived> a = std::move(arrived_);
  arrived_.reset();
  return a;
}

void ReplayWorker::run() {
  bool gathering = true;
  for (;;) {
    int64_t target = -1;
    uint64_t generation = 0;
    {
      MutexLock lock(mu_);
      while (!stop_.load() && target_ < 0 && !gathering) cv_.wait(mu_);
      if (stop_.load()) return;
      target = target_;
      generation = asked_.load();
      target_ = -1;
    }
    if (target >= 0) {
      serve(target, generation);
    } else {
      gathering = gather();
    }
  }
}

void ReplayWorker::place(int64_t step) {
  if (std::optional<ReplayCheckpoints::Found> c = shared_->checkpoints.Best(shared_->timeline, step)) {
    player_->Restore(*game_, c->slot, *c->state);
  } else {
    player_->Begin(*game_);
  }
  placed_ = true;
}

bool ReplayWorker::serve(int64_t step, uint64_t generation) {
  if (!placed_) place(step);
  const int64_t from = player_->Step();
  player_->SeekTo(*game_, step, [&] {
    if (step > from) progress_.store(static_cast<double>(player_->Step() - from) / static_cast<double>(step - from));
    return interrupted(generation);
  });
  if (interrupted(generation)) return false;
  Arrived a;
  a.step = player_->Step();
  a.state = game_->saveReplayState();
  a.cursor = player_->TakeCursor();
  placed_ = false;
  {
    MutexLock lock(mu_);
    if (asked_.load() != generation) return false;
    arrived_ = std::move(a);
    arrivedFor_ = generation;
  }
  progress_.store(1);
  return true;
}

bool ReplayWorker::gather() {
  const std::vector<ReplayTimeline::Point>& points = shared_->timeline.Schedule();
  size_t slot = shared_->checkpoints.FirstMissing();
  if (slot >= points.size()) {
    scanned_.store(shared_->timeline.LastStep());
    return false;
  }
  if (points[slot].step > player_->EndStep() || stop_.load()) return false;
  const uint64_t seen = asked_.load();
  if (!placed_ || player_->Step() > points[slot].step) place(points[slot].step);
  player_->SeekTo(*game_, points[slot].step, [&] { return interrupted(seen); });
  if (interrupted(seen)) return true;
  // The reader was not where the schedule says (damage on the way): no checkpoint comes here,
  // and the ones after it are not gathered either.
  if (!shared_->checkpoints.Has(slot)) return false;
  scanned_.store(points[slot].step);
  return true;
}

}  // namespace vantrel::client
