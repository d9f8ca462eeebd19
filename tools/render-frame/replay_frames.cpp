#include "replay_frames.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "client/shell/game.h"
#include "client/shell/music.h"
#include "client/shell/replay.h"
#include "engine/audio.h"
#include "engine/window.h"
#include "render_scene.h"

namespace vantrel::renderframe {

static_assert(ReplayFrames::kSamplesPerStep * ReplayFrames::kStepsPerSecond == engine::kAudioSampleRate);

namespace {
constexpr int64_t kSeekSliceSteps = 600;  // steps sought between two progress reports
}  // namespace

struct ReplayFrames::Impl {
  engine::HeadlessWindow window;  // before the game, which borrows it
  std::unique_ptr<client::Game> game;
  client::Replay* replay = nullptr;  // owned by the game
  // The game's music while the replay runs without sound (until the lead-in of what is shown).
  std::unique_ptr<client::Music> quietMusic;
  bool started = false;

  ~Impl() {
    game.reset();  // before the music it may hand stingers to, and the window
  }

  bool sounding() const { return !quietMusic; }

  // Delivers the first step; with the sound off when `quiet`.
  void start(bool quiet) {
    if (started) return;
    started = true;
    if (quiet) quietMusic = std::move(game->music);
    replay->Start(*game);
  }
  void soundOn() {
    if (quietMusic) game->music = std::move(quietMusic);
  }
  void mix(float* out) {
    start(false);
    soundOn();
    if (game->music) {
      game->music->Context().Render(out, kSamplesPerStep);
    } else if (out) {
      std::fill(out, out + 2 * kSamplesPerStep, 0.0f);
    }
  }
  void stepTo(int64_t step) { replay->SeekTo(*game, step); }
};

ReplayFrames::ReplayFrames(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ReplayFrames::~ReplayFrames() = default;

Expected<std::unique_ptr<ReplayFrames>> ReplayFrames::Open(const std::string& path, const std::string& assetsDir,
                                                           bool noLight) {
  auto open = client::OpenReplay(path);
  if (!open) return open.error();
  auto impl = std::make_unique<Impl>();
  auto made = NewFrameGame(impl->window, client::MakeReplayClock(open->clock), assetsDir, noLight);
  if (!made) return made.error();
  impl->game = std::move(made).value();
  // What a replay's own drawing leaves out, also with no replay set while Draw runs.
  impl->game->settings.ShowFPS = false;
  impl->game->settings.NetPanel = false;
  impl->game->replay = std::make_unique<client::Replay>(open->recording, open->clock);
  impl->replay = impl->game->replay.get();
  return std::unique_ptr<ReplayFrames>(new ReplayFrames(std::move(impl)));
}

int64_t ReplayFrames::Step() const { return impl_->replay->Step(); }
int64_t ReplayFrames::FirstStep() const { return impl_->replay->FirstStep(); }
int64_t ReplayFrames::LastStep() const { return impl_->replay->LastStep(); }
double ReplayFrames::SecondsAt(int64_t step) const { return impl_->replay->SecondsAt(step); }
int64_t ReplayFrames::StepAt(double seconds) const { return impl_->replay->StepAt(seconds); }

void ReplayFrames::SeekTo(int64_t step, const std::function<void(int64_t)>& progress) {
  Impl& m = *impl_;
  const int64_t leadSteps = std::llround(kVideoSoundLeadSeconds * kStepsPerSecond);
  m.start(step - leadSteps > FirstStep());
  step = std::clamp(step, Step(), LastStep());
  // Either loop stops short where reading finds the recording damaged before `step`.
  if (!m.sounding()) {
    const int64_t quietTo = std::max(Step(), step - leadSteps);
    while (Step() < quietTo) {
      const int64_t before = Step();
      m.stepTo(std::min(quietTo, Step() + kSeekSliceSteps));
      if (Step() == before) return;
      if (progress) progress(Step());
    }
  }
  while (Step() < step) {
    m.mix(nullptr);
    if (!m.replay->StepForward(*m.game)) break;
    if (progress && Step() % kSeekSliceSteps == 0) progress(Step());
  }
  if (progress) progress(Step());
}

void ReplayFrames::Draw(engine::Image& canvas) {
  Impl& m = *impl_;
  m.start(false);
  // The replay's frame without its bar: the clock readied as for the replay's drawing, then the
  // game screen alone, drawn while the game has no replay set.
  m.replay->BeforeDraw();
  std::unique_ptr<client::Replay> replay = std::move(m.game->replay);
  m.game->Draw(canvas);
  m.game->replay = std::move(replay);
}

void ReplayFrames::Mix(float* out) { impl_->mix(out); }

bool ReplayFrames::Next() {
  Impl& m = *impl_;
  m.start(false);
  return m.replay->StepForward(*m.game);
}

std::string ReplayFrames::Damage() const { return impl_->replay->Damage(); }

}  // namespace vantrel::renderframe
