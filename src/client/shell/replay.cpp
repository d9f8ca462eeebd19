#include "client/shell/replay.h"

#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "client/shell/log.h"
#include "proto/codec.h"
#include "proto/control.h"

namespace vantrel::client {

namespace {

constexpr double kStepsPerSecond = 60;
// The most checkpoints kept; past it every other one goes and they are kept twice as far apart.
constexpr size_t kMaxCheckpoints = 48;

uint64_t mix(uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The step at which an entry recorded at `at` is delivered: the first whose time has reached it.
int64_t dueStep(double at, double t0) {
  const double steps = (at - t0) * kStepsPerSecond;
  return steps <= 0 ? 0 : static_cast<int64_t>(std::ceil(steps - 1e-6));
}

}  // namespace

void ReplayClock::Restart(int64_t step, int phase) {
  state = mix(static_cast<uint64_t>(step) * 2 + static_cast<uint64_t>(phase));
}

double ReplayClock::Next() {
  state = state * 6364136223846793005ull + 1442695040888963407ull;
  return static_cast<double>(state >> 11) * 0x1.0p-53;
}

Clock MakeReplayClock(std::shared_ptr<ReplayClock> c) {
  return Clock{[c] { return c->now; }, [c] { return c->Next(); }};
}

std::vector<ReplayMark> ScanReplayMarks(const Recording& rec) {
  std::vector<ReplayMark> marks;
  if (rec.entries.empty()) return marks;
  const double t0 = rec.entries.front().at;
  std::string me;
  std::optional<int64_t> floor;
  bool wasDown = false, wasDead = false;
  simdjson::ondemand::parser parser;
  for (const RecordEntry& e : rec.entries) {
    if (!e.text) continue;
    const double at = e.at - t0;
    if (e.kind == RecordKind::Control) {
      std::optional<proto::Envelope> env = proto::DecodeEnvelopeLine(*e.text);
      if (env && env->Type == proto::kMsgWelcome) {
        me = proto::DecodeLenient<proto::Welcome>(env->Data.Text).ID;
      }
      continue;
    }
    if (e.kind != RecordKind::Snapshot) continue;
    simdjson::padded_string text(*e.text);
    simdjson::ondemand::document doc;
    simdjson::ondemand::object root;
    if (parser.iterate(text).get(doc) || doc.get_object().get(root)) continue;
    int64_t dungeon = 0;
    bool down = false, dead = false;
    bool bad = false;
    for (auto field : root) {
      std::string_view key;
      if (field.unescaped_key().get(key)) {
        bad = true;
        break;
      }
      if (key == "dn") {
        if (field.value().get_int64().get(dungeon)) bad = true;
      } else if (key == "p") {
        simdjson::ondemand::array players;
        if (field.value().get_array().get(players)) {
          bad = true;
          break;
        }
        for (auto pv : players) {
          simdjson::ondemand::object p;
          if (pv.get_object().get(p)) break;
          std::string_view id;
          bool pDead = false, pDown = false;
          for (auto pf : p) {
            std::string_view k;
            if (pf.unescaped_key().get(k)) break;
            // A member of the wrong type leaves the flag as it was (false).
            if (k == "id") {
              if (pf.value().get_string().get(id) || id != me) break;  // not the local player
            } else if (k == "dead") {
              if (pf.value().get_bool().get(pDead)) pDead = false;
            } else if (k == "dn") {
              if (pf.value().get_bool().get(pDown)) pDown = false;
            }
          }
          if (!me.empty() && id == me) {
            down = pDown;
            dead = pDead;
          }
        }
      }
      if (bad) break;
    }
    if (bad) continue;
    if (!floor || *floor != dungeon) marks.push_back({at, ReplayMark::Floor, dungeon});
    floor = dungeon;
    if (down && !wasDown) marks.push_back({at, ReplayMark::Downed, dungeon});
    if (dead && !wasDead) marks.push_back({at, ReplayMark::Death, dungeon});
    wasDown = down;
    wasDead = dead;
  }
  return marks;
}

Replay::Replay(std::shared_ptr<const Recording> rec, std::shared_ptr<ReplayClock> clock)
    : rec_(std::move(rec)), clock_(std::move(clock)) {
  marks_ = ScanReplayMarks(*rec_);
  if (!rec_->entries.empty()) {
    t0_ = rec_->entries.front().at;
    lastStep_ = dueStep(rec_->entries.back().at, t0_);
  }
}

TimePoint Replay::timeOf(int64_t step) const {
  using namespace std::chrono;
  const double sinceStart = t0_ + static_cast<double>(step) / kStepsPerSecond;
  const auto ns = nanoseconds(rec_->header.startedUnixMs * 1'000'000) +
                  nanoseconds(std::llround(sinceStart * 1e9));
  return TimePoint(duration_cast<TimePoint::duration>(ns));
}

void Replay::Start(Game& g) {
  handlers_.OnWelcome = [&g](const proto::Welcome& m) { g.handleWelcome(m); };
  handlers_.OnShopResult = [&g](const proto::ShopResultMsg& m) { g.handleShopResult(m); };
  handlers_.OnRunSummary = [&g](const proto::RunSummaryMsg& m) { g.handleRunSummary(m); };
  // Authentication is not replayed: it would touch the saved credentials.
  g.screen = screenGame;
  step_ = 0;
  next_ = 0;
  deliverDue(g, 0);
  g.debug.replayRunning.store(true);
  if (!rec_->damage.empty()) {
    Logf("replay: {}", rec_->damage);
    g.announce("recording damaged: " + rec_->damage);
  }
}

void Replay::deliver(Game& g, const RecordEntry& e) {
  if (!e.text) return;
  switch (e.kind) {
    case RecordKind::Control:
      if (std::optional<proto::Envelope> env = proto::DecodeEnvelopeLine(*e.text)) handlers_.Deliver(*env);
      break;
    case RecordKind::Snapshot:
      if (Expected<proto::StateMsg> st = proto::DecodeSnapshot(*e.text)) g.handleState(*st);
      break;
    case RecordKind::Local:
      if (*e.text == kLocalSummaryClosed) {
        MutexLock lock(g.mu);
        g.notices.runSummary.reset();
      }
      break;
  }
}

void Replay::deliverDue(Game& g, int64_t step) {
  clock_->now = timeOf(step);
  clock_->Restart(step, 0);
  const std::vector<RecordEntry>& entries = rec_->entries;
  while (next_ < entries.size() && dueStep(entries[next_].at, t0_) <= step) deliver(g, entries[next_++]);
}

void Replay::stepOnce(Game& g) {
  ++step_;
  deliverDue(g, step_);
  g.updateReplayStep();
  if (step_ % checkpointEvery_ == 0 && (checkpoints_.empty() || checkpoints_.back().step < step_)) {
    keepCheckpoint(g);
  }
}

void Replay::keepCheckpoint(Game& g) {
  if (checkpoints_.size() >= kMaxCheckpoints) {
    checkpointEvery_ *= 2;
    std::erase_if(checkpoints_, [&](const Checkpoint& c) { return c.step % checkpointEvery_ != 0; });
    if (step_ % checkpointEvery_ != 0) return;
  }
  checkpoints_.push_back(Checkpoint{step_, next_, g.saveReplayState()});
}

std::vector<int64_t> Replay::CheckpointSteps() const {
  std::vector<int64_t> steps;
  for (const Checkpoint& c : checkpoints_) steps.push_back(c.step);
  return steps;
}

void Replay::SeekTo(Game& g, int64_t step) {
  step = std::clamp<int64_t>(step, 0, lastStep_);
  pending_ = 0;
  if (step < step_) {
    const Checkpoint* from = nullptr;
    for (const Checkpoint& c : checkpoints_) {
      if (c.step <= step) from = &c;
    }
    if (from) {
      g.restoreReplayState(from->state);
      step_ = from->step;
      next_ = from->next;
    } else {
      g.restoreReplayState(Game::ReplayState{});
      step_ = 0;
      next_ = 0;
      deliverDue(g, 0);
    }
  }
  while (step_ < step) stepOnce(g);
  clock_->now = timeOf(step_);
}

Status Replay::Update(Game& g, const engine::Input& in) {
  using engine::Key;
  if (in.IsPressed(Key::Escape)) return Error::Termination();
  if (const int64_t to = g.debug.replaySeek.exchange(-1); to >= 0) {
    SeekTo(g, to);
    paused_ = true;
    g.debug.replayShown.store(step_);
    return std::nullopt;
  }
  if (in.IsPressed(Key::Space)) paused_ = !paused_;
  const bool faster = in.IsPressed(Key::Equal) || in.typed.find(U'+') != std::u32string::npos;
  const bool slower = in.IsPressed(Key::Minus) || in.typed.find(U'-') != std::u32string::npos;
  if (faster && speedIdx_ + 1 < static_cast<int>(std::size(kReplaySpeeds))) ++speedIdx_;
  if (slower && speedIdx_ > 0) --speedIdx_;
  const int64_t seek = static_cast<int64_t>(kReplaySeekSeconds * kStepsPerSecond);
  if (in.IsPressed(Key::ArrowLeft)) SeekTo(g, step_ - seek);
  if (in.IsPressed(Key::ArrowRight)) SeekTo(g, step_ + seek);
  if (paused_) return std::nullopt;
  pending_ += Speed();
  while (pending_ >= 1 && step_ < lastStep_) {
    pending_ -= 1;
    stepOnce(g);
  }
  if (step_ >= lastStep_) {
    pending_ = 0;
    paused_ = true;  // the end: the last frame stays until the player seeks or leaves
  }
  clock_->now = timeOf(step_);
  return std::nullopt;
}

void Replay::BeforeDraw() {
  clock_->now = timeOf(step_);
  clock_->Restart(step_, 1);
}

Expected<ReplayOpen> OpenReplay(const std::string& path) {
  Expected<Recording> rec = ReadRecording(path);
  if (!rec) return Error{"replay " + path + ": " + rec.error().message};
  if (rec->entries.empty()) {
    return Error{"replay " + path + ": nothing recorded" + (rec->damage.empty() ? "" : " (" + rec->damage + ")")};
  }
  ReplayOpen open;
  open.recording = std::make_shared<const Recording>(std::move(rec).value());
  open.clock = std::make_shared<ReplayClock>();
  return open;
}

}  // namespace vantrel::client
