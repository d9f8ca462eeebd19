// Audio output: a 48 kHz stereo float context on the system's audio device, and players over
// streams (Ogg Vorbis files, endless loops) with volume, play, is-playing and close.
//
// Without a usable device the context runs silently on its own clock, so players still advance
// in real time and nothing above the engine behaves differently. The audio callback never
// allocates, never reads files and only takes a lock that is held for microseconds; streams are
// decoded ahead on a feeding thread into per-player rings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/expected.h"
#include "engine/audio_stream.h"

namespace vantrel::engine {

namespace detail {
class Mixer;
struct PlayerCore;
}  // namespace detail

// One sound being played. Created paused at volume 1 by AudioContext::NewPlayer. All methods
// are thread-safe; Close (and the destructor) may wait for one bounded decode step.
class AudioPlayer {
 public:
  ~AudioPlayer();
  AudioPlayer(const AudioPlayer&) = delete;
  AudioPlayer& operator=(const AudioPlayer&) = delete;

  // Starts (or resumes) playback. No effect after Close or once the stream has ended.
  void Play();
  // True from Play until the stream's last frame has been mixed; always false after Close.
  bool IsPlaying() const;
  // Linear gain, at least 0 (negative and NaN values give 0); takes effect at the next mixed
  // block, ramped across it so that steps do not click.
  void SetVolume(double v);
  double Volume() const;
  // Stops playback for good and releases the stream. Idempotent.
  void Close();
  // Frames of this player mixed so far.
  int64_t Position() const;

 private:
  friend class AudioContext;
  AudioPlayer(std::shared_ptr<detail::Mixer> mixer, std::shared_ptr<detail::PlayerCore> core);
  std::shared_ptr<detail::Mixer> mixer_;
  std::shared_ptr<detail::PlayerCore> core_;
};

class AudioContext {
 public:
  enum class Mode {
    Device,  // the system's audio device drives the mix
    Silent,  // no usable device: a clock thread consumes the mix in real time
    Manual,  // no device and no threads: time advances only through Render
  };

  // Opens the default output device at 48 000 Hz, stereo, 32-bit float. Never fails: without a
  // usable device it returns a Silent context and FallbackReason() tells why.
  static std::unique_ptr<AudioContext> Open();
  // A context driven by hand (tests, tools, benchmarks): see Render.
  static std::unique_ptr<AudioContext> Manual();

  ~AudioContext();
  AudioContext(const AudioContext&) = delete;
  AudioContext& operator=(const AudioContext&) = delete;

  // A paused player at volume 1 over the stream. Decodes the first stretch of the stream on the
  // calling thread. Fails when too many players are open at once.
  Expected<std::unique_ptr<AudioPlayer>> NewPlayer(std::unique_ptr<AudioStream> stream);

  // Manual contexts: advances time by `frames` frames, decoding as needed, and writes the mix
  // (interleaved stereo) to out when out is not null. Does nothing on other contexts.
  void Render(float* out, int frames);

  Mode GetMode() const { return mode_; }
  int SampleRate() const { return kAudioSampleRate; }
  const std::string& FallbackReason() const { return fallbackReason_; }
  int PlayerCount() const;  // players not yet closed

 private:
  struct Device;
  struct Clock;
  explicit AudioContext(Mode mode);

  Mode mode_;
  std::string fallbackReason_;
  std::shared_ptr<detail::Mixer> mixer_;
  std::unique_ptr<Device> device_;  // Device mode: the SDL device and the feeding thread
  std::unique_ptr<Clock> clock_;    // Silent mode: the clock thread
};

}  // namespace vantrel::engine
