#include "client/shell/replay_play.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "client/draw/spell_fx.h"
#include "client/shell/log.h"
#include "client/shell/replay.h"
#include "proto/control.h"

namespace vantrel::client {
namespace {

// Checkpoints: at most this many, at least this far apart (seconds of replay). A seek plays on
// from the latest one before its step, so the farthest it plays is their distance: for an hour,
// 45 s, which the fast-forward (over 200 times real time) covers in about 0.2 s. A checkpoint of
// the busiest play holds about 130 KB, so an hour's are about 10 MB.
constexpr size_t kMaxCheckpoints = 80;
constexpr double kMinCheckpointSeconds = 10;

}  // namespace

ReplayTimeline::ReplayTimeline(const RecordingIndex& index) {
  double skipped = 0;
  for (const RecordingBreak& b : index.breaks) {
    skipped += std::max(0.0, b.gap - kReplayBreakSeconds);
    jumps_.push_back(Jump{b.at - skipped, b.at, skipped});
  }
  const std::vector<RecordingFrame>& frames = index.frames;
  if (frames.empty()) return;
  first_ = DueStep(index.firstWelcomeAt.value_or(frames.front().firstAt));
  last_ = std::max(first_, DueStep(frames.back().lastAt));

  const double spacing =
      std::max(kMinCheckpointSeconds, static_cast<double>(last_ - first_) / kReplayStepsPerSecond / kMaxCheckpoints);
  const auto every = static_cast<int64_t>(std::ceil(spacing * kReplayStepsPerSecond));
  int64_t due = first_ + every;
  for (size_t k = 1; k < frames.size(); ++k) {
    // After step s the next entry is frame k's first when the frame before is all due by s and
    // frame k's first is not.
    const int64_t s = DueStep(frames[k].firstAt) - 1;
    if (s < due || s <= first_ || DueStep(frames[k - 1].lastAt) > s) continue;
    schedule_.push_back(Point{s, k});
    due = s + every;
  }
}

double ReplayTimeline::replaySeconds(double at) const {
  auto it = std::upper_bound(jumps_.begin(), jumps_.end(), at, [](double a, const Jump& j) { return a < j.at; });
  return it == jumps_.begin() ? at : at - std::prev(it)->skipped;
}

int64_t ReplayTimeline::DueStep(double at) const {
  const double steps = replaySeconds(at) * kReplayStepsPerSecond;
  if (!(steps > 0)) return 0;
  if (steps >= 9e15) return int64_t{9'000'000'000'000'000};
  return static_cast<int64_t>(std::ceil(steps - 1e-6));
}

double ReplayTimeline::SecondsAt(int64_t step) const {
  const double rt = static_cast<double>(step) / kReplayStepsPerSecond;
  auto it = std::upper_bound(jumps_.begin(), jumps_.end(), rt, [](double r, const Jump& j) { return r < j.replayAt; });
  return it == jumps_.begin() ? rt : rt + std::prev(it)->skipped;
}

int64_t ReplayTimeline::StepAt(double seconds) const {
  if (!std::isfinite(seconds)) return seconds > 0 ? last_ : first_;
  auto it = std::upper_bound(jumps_.begin(), jumps_.end(), seconds, [](double s, const Jump& j) { return s < j.at; });
  double rt = it == jumps_.begin() ? seconds : seconds - std::prev(it)->skipped;
  if (it != jumps_.end()) rt = std::min(rt, it->replayAt);  // inside a skipped gap: where it ends
  const double steps = std::clamp(rt * kReplayStepsPerSecond, static_cast<double>(first_), static_cast<double>(last_));
  return std::llround(steps);
}

std::optional<ReplayCheckpoints::Found> ReplayCheckpoints::Best(const ReplayTimeline& t, int64_t step) const {
  const std::vector<ReplayTimeline::Point>& points = t.Schedule();
  MutexLock lock(mu_);
  for (size_t i = std::min(points.size(), slots_.size()); i-- > 0;) {
    if (points[i].step <= step && slots_[i]) return Found{i, slots_[i]};
  }
  return std::nullopt;
}

bool ReplayCheckpoints::Has(size_t slot) const {
  MutexLock lock(mu_);
  return slot < slots_.size() && slots_[slot] != nullptr;
}

void ReplayCheckpoints::Put(size_t slot, std::shared_ptr<const Game::ReplayState> state) {
  MutexLock lock(mu_);
  if (slot < slots_.size() && !slots_[slot]) slots_[slot] = std::move(state);
}

size_t ReplayCheckpoints::FirstMissing() const {
  MutexLock lock(mu_);
  size_t i = 0;
  while (i < slots_.size() && slots_[i]) ++i;
  return i;
}

std::vector<bool> ReplayCheckpoints::Gathered() const {
  MutexLock lock(mu_);
  std::vector<bool> out;
  out.reserve(slots_.size());
  for (const auto& s : slots_) out.push_back(s != nullptr);
  return out;
}

void ReplayCheckpoints::SetDamage(int64_t step, std::string text) {
  MutexLock lock(mu_);
  if (!damage_ || step < damage_->first) damage_ = std::pair{step, std::move(text)};
}

std::optional<std::pair<int64_t, std::string>> ReplayCheckpoints::Damage() const {
  MutexLock lock(mu_);
  return damage_;
}

ReplayShared::ReplayShared(std::shared_ptr<const OpenedRecording> r)
    : rec(std::move(r)), timeline(rec->index), checkpoints(timeline.Schedule().size()) {}

ReplayPlayer::ReplayPlayer(std::shared_ptr<ReplayShared> shared, std::shared_ptr<ReplayClock> clock)
    : shared_(std::move(shared)), clock_(std::move(clock)) {
  step_ = shared_->timeline.FirstStep();
  endStep_ = shared_->timeline.LastStep();
}

int64_t ReplayPlayer::EndStep() {
  if (std::optional<std::pair<int64_t, std::string>> d = shared_->checkpoints.Damage(); d && d->first < endStep_) {
    endStep_ = d->first;
    if (lateDamage_.empty()) lateDamage_ = d->second;
  }
  return endStep_;
}

void ReplayPlayer::Bind(Game& g) {
  handlers_.OnWelcome = [&g](const proto::Welcome& m) { g.handleWelcome(m); };
  handlers_.OnShopResult = [&g](const proto::ShopResultMsg& m) { g.handleShopResult(m); };
  handlers_.OnRunSummary = [&g](const proto::RunSummaryMsg& m) { g.handleRunSummary(m); };
  // Authentication is not replayed: it would touch the saved credentials.
}

void ReplayPlayer::SetClock(int phase) {
  const double seconds = shared_->timeline.SecondsAt(step_);
  const auto ns = std::chrono::nanoseconds(shared_->rec->index.header.startedUnixMs * 1'000'000) +
                  std::chrono::nanoseconds(std::llround(seconds * 1e9));
  clock_->now = TimePoint(std::chrono::duration_cast<TimePoint::duration>(ns));
  clock_->Restart(step_, phase);
}

void ReplayPlayer::seekFrame(size_t frame) {
  if (!cursor_) cursor_ = std::make_unique<RecordingCursor>(shared_->rec);
  cursor_->SeekFrame(frame);
}

void ReplayPlayer::placeNext() {
  const std::vector<ReplayTimeline::Point>& points = shared_->timeline.Schedule();
  nextPoint_ = static_cast<size_t>(
      std::upper_bound(points.begin(), points.end(), step_, [](int64_t s, const ReplayTimeline::Point& p) { return s < p.step; }) -
      points.begin());
}

void ReplayPlayer::Begin(Game& g) {
  g.restoreReplayState(Game::ReplayState{});
  step_ = shared_->timeline.FirstStep();
  seekFrame(0);
  placeNext();
  deliverDue(g);
}

void ReplayPlayer::Restore(Game& g, size_t slot, const Game::ReplayState& state) {
  const ReplayTimeline::Point& p = shared_->timeline.Schedule()[slot];
  g.restoreReplayState(state);
  step_ = p.step;
  seekFrame(p.frame);
  placeNext();
  SetClock(0);
}

void ReplayPlayer::Adopt(std::unique_ptr<RecordingCursor> cursor, int64_t step) {
  cursor_ = std::move(cursor);
  step_ = step;
  placeNext();
  SetClock(0);
}

void ReplayPlayer::deliver(Game& g, const CursorEntry& e) {
  switch (e.kind) {
    case RecordKind::Control:
      if (std::optional<proto::Envelope> env = proto::DecodeEnvelopeLine(e.text)) handlers_.Deliver(*env);
      break;
    case RecordKind::Snapshot:
      if (Expected<proto::StateMsg> st = decoder_.Decode(e.text)) g.handleState(*st);
      break;
    case RecordKind::Local:
      if (e.text == kLocalSummaryClosed) {
        MutexLock lock(g.mu);
        g.notices.runSummary.reset();
      }
      break;
  }
}

void ReplayPlayer::deliverDue(Game& g) {
  SetClock(0);
  if (!cursor_) seekFrame(0);
  const ReplayTimeline& t = shared_->timeline;
  while (const CursorEntry* e = cursor_->Peek()) {
    if (t.DueStep(e->at) > step_) return;
    deliver(g, *e);
    cursor_->Pop();
  }
  // The entries end here: at the recording's end, or where a reader found damage the index did
  // not see, which ends the replay at this step.
  if (!cursor_->Damage().empty() && lateDamage_.empty()) {
    lateDamage_ = cursor_->Damage();
    endStep_ = std::min(endStep_, step_);
    shared_->checkpoints.SetDamage(step_, lateDamage_);
  }
}

void ReplayPlayer::StepOnce(Game& g) {
  if (step_ >= endStep_) return;
  ++step_;
  deliverDue(g);
  g.updateReplayStep();
  {
    // Bursts are let go by the frame that draws them; a replay draws only now and then (never
    // while it seeks), so its steps let them go too: what a checkpoint holds stays what the
    // screen could show, however long the recording. A frame drawn after this lets go of the
    // same ones, so it draws what it drew.
    MutexLock lock(g.mu);
    pruneBursts(g.view.bursts, g.clock.now());
  }
  const std::vector<ReplayTimeline::Point>& points = shared_->timeline.Schedule();
  while (nextPoint_ < points.size() && points[nextPoint_].step < step_) ++nextPoint_;
  if (nextPoint_ < points.size() && points[nextPoint_].step == step_) {
    const size_t slot = nextPoint_++;
    // Kept only when reading is where the schedule says (the next entry is the point's frame's
    // first) and nothing went wrong on the way.
    if (lateDamage_.empty() && cursor_->Frame() == points[slot].frame && !shared_->checkpoints.Has(slot)) {
      shared_->checkpoints.Put(slot, std::make_shared<const Game::ReplayState>(g.saveReplayState()));
    }
  }
}

}  // namespace vantrel::client
