#include "client/shell/replay.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "client/shell/log.h"
#include "client/shell/replay_play.h"
#include "client/shell/replay_worker.h"

namespace vantrel::client {

namespace {

// Spreads neighbouring inputs, such as consecutive steps, over unrelated states. Every operation
// is reversible modulo 2^64, so two different inputs never give the same result.
uint64_t mix(uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

void ReplayClock::Restart(int64_t step, int phase) {
  // Doubling the step leaves room for the phase: step 7 seeds with 14 and 15, step 8 with 16 and
  // 17. A phase other than 0 or 1 would reuse another step's sequence.
  state = mix(static_cast<uint64_t>(step) * 2 + static_cast<uint64_t>(phase));
}

double ReplayClock::Next() {
  // The multiplication wraps modulo 2^64 by design. The top 53 bits, scaled by 2^-53, fill a
  // double exactly, so the result is at least 0 and below 1.
  state = state * 6364136223846793005ull + 1442695040888963407ull;
  return static_cast<double>(state >> 11) * 0x1.0p-53;
}

// Both functions share ownership of the clock, so they see each change the Replay makes to it and
// stay valid after the Replay is gone.
Clock MakeReplayClock(std::shared_ptr<ReplayClock> c) {
  return Clock{[c] { return c->now; }, [c] { return c->Next(); }};
}

Replay::Replay(std::shared_ptr<const OpenedRecording> rec, std::shared_ptr<ReplayClock> clock)
    : shared_(std::make_shared<ReplayShared>(std::move(rec))), clock_(std::move(clock)) {
  player_ = std::make_unique<ReplayPlayer>(shared_, clock_);
}

Replay::~Replay() = default;

int64_t Replay::Step() const { return player_->Step(); }
int64_t Replay::FirstStep() const { return shared_->timeline.FirstStep(); }
int64_t Replay::LastStep() const { return shared_->timeline.LastStep(); }
double Replay::SecondsAt(int64_t step) const { return shared_->timeline.SecondsAt(step); }
int64_t Replay::StepAt(double seconds) const { return shared_->timeline.StepAt(seconds); }
const std::vector<ReplayMark>& Replay::Marks() const { return shared_->rec->index.marks; }
size_t Replay::ReaderBytes() const { return player_->HeldBytes(); }

std::string Replay::Damage() const {
  if (!player_->LateDamage().empty()) return player_->LateDamage();
  if (std::optional<std::pair<int64_t, std::string>> d = shared_->checkpoints.Damage()) return d->second;
  return shared_->rec->index.damage;
}

std::vector<int64_t> Replay::CheckpointSteps() const {
  std::vector<int64_t> steps;
  const std::vector<bool> have = shared_->checkpoints.Gathered();
  for (size_t i = 0; i < have.size(); ++i) {
    if (have[i]) steps.push_back(shared_->timeline.Schedule()[i].step);
  }
  return steps;
}

size_t Replay::CheckpointSlots() const { return shared_->timeline.Schedule().size(); }

void Replay::Start(Game& g) {
  player_->Bind(g);
  player_->Begin(g);
  g.screen = screenGame;
  g.debug.replayRunning.store(true);
  if (const std::string& damage = shared_->rec->index.damage; !damage.empty()) {
    Logf("replay: {}", damage);
    g.announce("recording damaged: " + damage);
  }
}

void Replay::RunInBackground(const Game& g, std::function<void()> beforeStep) {
  if (!worker_) worker_ = std::make_unique<ReplayWorker>(shared_, g, std::move(beforeStep));
}

void Replay::SeekTo(Game& g, int64_t step) {
  pending_ = 0;
  seekTarget_ = -1;
  player_->SeekTo(g, step, [] { return false; });
  player_->SetClock(0);
}

bool Replay::StepForward(Game& g) {
  if (player_->Step() >= player_->EndStep()) return false;
  player_->StepOnce(g);
  return true;
}

void Replay::askSeek(Game& g, int64_t step, bool answer) {
  step = std::clamp<int64_t>(step, FirstStep(), std::max(FirstStep(), player_->EndStep()));
  pending_ = 0;
  answerSeek_ = answerSeek_ || answer;
  if (!worker_) {
    SeekTo(g, step);
  } else if (step == player_->Step()) {
    // Already there: nothing for the worker (and an earlier seek on its way is dropped).
    if (seekTarget_ >= 0) worker_->Seek(step);
    seekTarget_ = -1;
  } else {
    seekTarget_ = step;
    seekProgress_ = 0;
    worker_->Seek(step);
    return;
  }
  if (std::exchange(answerSeek_, false)) g.debug.replayShown.store(player_->Step());
}

void Replay::adoptSeek(Game& g) {
  if (!worker_ || seekTarget_ < 0) return;
  std::optional<ReplayWorker::Arrived> a = worker_->Take();
  if (!a) {
    seekProgress_ = worker_->Progress();
    return;
  }
  g.restoreReplayState(a->state);
  player_->Adopt(std::move(a->cursor), a->step);
  seekTarget_ = -1;
  if (std::exchange(answerSeek_, false)) g.debug.replayShown.store(player_->Step());
}

Status Replay::Update(Game& g, const engine::Input& in) {
  using engine::Key;
  if (in.IsPressed(Key::Escape)) return Error::Termination();
  adoptSeek(g);
  if (const int64_t to = g.debug.replaySeek.exchange(-1); to >= 0) {
    paused_ = true;
    askSeek(g, StepAt(static_cast<double>(to) / kReplayStepsPerSecond), true);
    return std::nullopt;
  }
  if (in.IsPressed(Key::Space)) paused_ = !paused_;
  const bool faster = in.IsPressed(Key::Equal) || in.typed.find(U'+') != std::u32string::npos;
  const bool slower = in.IsPressed(Key::Minus) || in.typed.find(U'-') != std::u32string::npos;
  if (faster && speedIdx_ + 1 < static_cast<int>(std::size(kReplaySpeeds))) ++speedIdx_;
  if (slower && speedIdx_ > 0) --speedIdx_;
  const auto seek = static_cast<int64_t>(kReplaySeekSeconds * kReplayStepsPerSecond);
  const int64_t from = Seeking() ? seekTarget_ : player_->Step();  // a seek on its way goes on from where it goes
  if (in.IsPressed(Key::ArrowLeft)) askSeek(g, from - seek, false);
  if (in.IsPressed(Key::ArrowRight)) askSeek(g, from + seek, false);
  if (paused_ || Seeking()) return std::nullopt;
  pending_ += Speed();
  while (pending_ >= 1 && player_->Step() < player_->EndStep()) {
    pending_ -= 1;
    player_->StepOnce(g);
  }
  if (player_->Step() >= player_->EndStep()) {
    pending_ = 0;
    paused_ = true;  // the end: the last frame stays until the player seeks or leaves
  }
  player_->SetClock(0);
  return std::nullopt;
}

void Replay::BeforeDraw() { player_->SetClock(1); }

Expected<ReplayOpen> OpenReplay(const std::string& path) {
  Expected<std::shared_ptr<const OpenedRecording>> rec = OpenRecordingFile(path);
  if (!rec) return Error{"replay " + path + ": " + rec.error().message};
  if ((*rec)->index.entries == 0) {
    const std::string& damage = (*rec)->index.damage;
    return Error{"replay " + path + ": nothing recorded" + (damage.empty() ? "" : " (" + damage + ")")};
  }
  ReplayOpen open;
  open.recording = std::move(rec).value();
  open.clock = std::make_shared<ReplayClock>();
  return open;
}

}  // namespace vantrel::client
