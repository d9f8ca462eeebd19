// The pictures and the sound of a replay one step (1/60 s) at a time, as a video of it shows
// them: the frames the replay draws without its bar, and the music and stingers the game's own
// music player plays, mixed on an audio context that no device drives (so the same recording
// and steps always give the same sound).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/expected.h"
#include "engine/image.h"

namespace vantrel::client {
class Game;
}

namespace vantrel::renderframe {

// Seconds of sound mixed before the first step a video shows, so that a track fading in or a
// stinger that began just before is heard as it plays there.
inline constexpr double kVideoSoundLeadSeconds = 4;

class ReplayFrames {
 public:
  static constexpr int kStepsPerSecond = 60;
  static constexpr int kSamplesPerStep = 800;  // stereo frames of sound a step, at 48 kHz

  // Reads the recording and makes the replaying game (assets from assetsDir; the no-light
  // switch as given). Nothing is delivered before the first SeekTo, Draw, Mix or Next.
  static Expected<std::unique_ptr<ReplayFrames>> Open(const std::string& path, const std::string& assetsDir,
                                                      bool noLight);
  ~ReplayFrames();
  ReplayFrames(const ReplayFrames&) = delete;
  ReplayFrames& operator=(const ReplayFrames&) = delete;

  int64_t Step() const;
  int64_t FirstStep() const;
  int64_t LastStep() const;
  // The replay's time at a step (seconds, as render-frame --at reads them), and the step showing
  // a time (the nearest within the first and last steps).
  double SecondsAt(int64_t step) const;
  int64_t StepAt(double seconds) const;

  // Goes forward to `step` (clamped to [Step(), LastStep()]): without sound up to the lead-in
  // before it, then step by step with the sound mixed and dropped. `progress` gets the step
  // reached now and then. Stops sooner where the recording turns out damaged (Step() tells).
  void SeekTo(int64_t step, const std::function<void(int64_t)>& progress = {});
  // The current step's frame (the whole canvas is drawn).
  void Draw(engine::Image& canvas);
  // The current step's sound: kSamplesPerStep interleaved stereo frames to out.
  void Mix(float* out);
  // One step on; false at the end (the last step, or damage found while reading).
  bool Next();
  // What is wrong with the recording, as far as read; empty when nothing is.
  std::string Damage() const;

 private:
  struct Impl;
  explicit ReplayFrames(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel::renderframe
