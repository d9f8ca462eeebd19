/*
 * Ties player handles and contexts to one shared Mixer. A handle mostly sets atomics in its
 * PlayerCore, which the next mixed block picks up, while the context decides who drives Feed and
 * Mix. With a device, SDL's callback mixes and a periodic thread feeds; in silent mode one clock
 * thread does both; in manual mode Render does both on the caller's thread. These drivers use a
 * raw Mixer pointer, so they must stop before the context lets go of the mixer.
 */
#include "engine/audio.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/audio_mixer.h"

namespace vantrel::engine {

using detail::Mixer;
using detail::PlayerCore;

namespace {

constexpr int kBlockFrames = 1024;  // one mixed block: about 21 ms

// A thread that runs `step` every `period` until it is stopped.
class PeriodicThread {
 public:
  template <typename F>
  PeriodicThread(std::chrono::milliseconds period, F step)
      : thread_([this, period, step = std::move(step)]() mutable {
          // The lock is dropped only while step runs, so the destructor can set stop_ without
          // waiting for a step. Because stop_ is tested under the lock both here and in the wait,
          // a notification cannot slip between the test and the wait. The first step runs at once,
          // and the period is the pause after a step, not a fixed rate.
          std::unique_lock<std::mutex> lock(m_);
          while (!stop_) {
            lock.unlock();
            step();
            lock.lock();
            cv_.wait_for(lock, period, [this] { return stop_; });
          }
        }) {}
  ~PeriodicThread() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  PeriodicThread(const PeriodicThread&) = delete;
  PeriodicThread& operator=(const PeriodicThread&) = delete;

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;  // last: starts after the fields it uses exist
};

}  // namespace

// ---- AudioPlayer ----

AudioPlayer::AudioPlayer(std::shared_ptr<Mixer> mixer, std::shared_ptr<PlayerCore> core)
    : mixer_(std::move(mixer)), core_(std::move(core)) {}

AudioPlayer::~AudioPlayer() { Close(); }

void AudioPlayer::Play() {
  if (!core_->closed.load(std::memory_order_acquire)) core_->playing.store(true, std::memory_order_release);
}

bool AudioPlayer::IsPlaying() const {
  // Testing closed as well covers a Play that passed its own check just before Close and stored
  // playing afterwards.
  return !core_->closed.load(std::memory_order_acquire) && core_->playing.load(std::memory_order_acquire);
}

void AudioPlayer::SetVolume(double v) {
  core_->volume.store(v >= 0 ? static_cast<float>(v) : 0.0f, std::memory_order_relaxed);
}

double AudioPlayer::Volume() const { return core_->volume.load(std::memory_order_relaxed); }

void AudioPlayer::Close() {
  // The exchange lets exactly one caller do the teardown; a later call, such as the destructor's
  // after an explicit Close, returns here.
  if (core_->closed.exchange(true, std::memory_order_acq_rel)) return;
  core_->playing.store(false, std::memory_order_release);
  // Once Remove returns, Mix can no longer reach this core. Feed may still hold it in its copied
  // list, which is why the stream is reset only under decodeMu.
  mixer_->Remove(core_.get());
  MutexLock lock(core_->decodeMu);  // waits for a decode step in progress on the feeding thread
  core_->stream.reset();
}

int64_t AudioPlayer::Position() const { return core_->position.load(std::memory_order_relaxed); }

// ---- AudioContext ----

struct AudioContext::Device {
  SDL_AudioDeviceID id = 0;
  std::unique_ptr<PeriodicThread> feeder;

  static void SDLCALL callback(void* userdata, Uint8* stream, int len) {
    static_cast<Mixer*>(userdata)->Mix(reinterpret_cast<float*>(stream), len / kAudioBytesPerFrame);
  }
  ~Device() {
    if (id) SDL_CloseAudioDevice(id);  // stops the callback before the feeder and the mixer go
    feeder.reset();
    // This also runs when opening the device failed and id is 0: a Device is created only after
    // SDL_InitSubSystem succeeded, and this call balances it.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
};

// Consumes the mix in real time when there is no device, so that players still advance.
struct AudioContext::Clock {
  std::unique_ptr<PeriodicThread> thread;
};

AudioContext::AudioContext(Mode mode) : mode_(mode), mixer_(std::make_shared<Mixer>()) {}

AudioContext::~AudioContext() {
  device_.reset();
  clock_.reset();
}

std::unique_ptr<AudioContext> AudioContext::Manual() {
  return std::unique_ptr<AudioContext>(new AudioContext(Mode::Manual));
}

std::unique_ptr<AudioContext> AudioContext::Open() {
  std::unique_ptr<AudioContext> ctx(new AudioContext(Mode::Device));
  std::string reason;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    reason = std::string("audio init: ") + SDL_GetError();
  } else {
    auto dev = std::make_unique<Device>();
    SDL_AudioSpec want{};
    want.freq = kAudioSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = kAudioChannels;
    want.samples = kBlockFrames;
    want.callback = &Device::callback;
    want.userdata = ctx->mixer_.get();
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the hardware wants.
    dev->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (dev->id == 0) {
      reason = std::string("open audio device: ") + SDL_GetError();
      dev.reset();  // quits the subsystem
    } else {
      Mixer* mixer = ctx->mixer_.get();
      dev->feeder = std::make_unique<PeriodicThread>(std::chrono::milliseconds(5), [mixer] { mixer->Feed(); });
      // SDL opens a device paused, so the callback starts only now, with the feeder already
      // running.
      SDL_PauseAudioDevice(dev->id, 0);
      ctx->device_ = std::move(dev);
      return ctx;
    }
  }
  // Both failures, of the subsystem and of the device, end up here with reason set.
  ctx->mode_ = Mode::Silent;
  ctx->fallbackReason_ = std::move(reason);
  auto clock = std::make_unique<Clock>();
  Mixer* mixer = ctx->mixer_.get();
  using Steady = std::chrono::steady_clock;
  clock->thread = std::make_unique<PeriodicThread>(
      std::chrono::milliseconds(10),
      [mixer, start = Steady::now(), mixed = int64_t{0}, scratch = std::vector<float>(kBlockFrames * kAudioChannels)]() mutable {
        const auto elapsed = std::chrono::duration<double>(Steady::now() - start).count();
        const auto target = static_cast<int64_t>(elapsed * kAudioSampleRate);
        // The target comes from total elapsed time, so late wake-ups do not add up. The backlog is
        // capped at one second: with mixed at 0 and target at 144000, mixed jumps to 96000 and
        // 48000 frames are mixed, in 46 full blocks and one of 896.
        mixed = std::max(mixed, target - kAudioSampleRate);  // after a stall, skip rather than race
        while (mixed < target) {
          const int n = static_cast<int>(std::min<int64_t>(kBlockFrames, target - mixed));
          mixer->Feed();
          mixer->Mix(scratch.data(), n);
          mixed += n;
        }
      });
  ctx->clock_ = std::move(clock);
  return ctx;
}

Expected<std::unique_ptr<AudioPlayer>> AudioContext::NewPlayer(std::unique_ptr<AudioStream> stream) {
  if (!stream) return Error{"no stream"};
  auto core = std::make_shared<PlayerCore>(std::move(stream), Mixer::kRingFrames);
  // Filling before Add keeps the ring to a single producer, as the feeding thread cannot see the
  // core yet, and gives the first mixed block frames to play.
  core->Fill();
  if (!mixer_->Add(core)) return Error{"too many players"};
  return std::unique_ptr<AudioPlayer>(new AudioPlayer(mixer_, std::move(core)));
}

void AudioContext::Render(float* out, int frames) {
  if (mode_ != Mode::Manual) return;
  float scratch[kBlockFrames * kAudioChannels];
  for (int done = 0; done < frames;) {
    // Feeding before each block of at most 1024 frames keeps the rings, which hold 8192, ahead of
    // the mix. A call for 2500 frames mixes 1024, 1024 and 452.
    const int n = std::min(kBlockFrames, frames - done);
    mixer_->Feed();
    mixer_->Mix(out ? out + static_cast<ptrdiff_t>(done) * kAudioChannels : scratch, n);
    done += n;
  }
}

int AudioContext::PlayerCount() const { return mixer_->Count(); }

}  // namespace vantrel::engine
