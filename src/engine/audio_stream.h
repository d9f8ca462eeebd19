// Sources of audio for the engine's players: interleaved stereo 32-bit float frames at 48 kHz.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/expected.h"

namespace vantrel::engine {

inline constexpr int kAudioSampleRate = 48000;
inline constexpr int kAudioChannels = 2;
inline constexpr int kAudioBytesPerFrame = kAudioChannels * static_cast<int>(sizeof(float));

// A stream of frames (one float per channel, left then right). Read from one thread at a time.
class AudioStream {
 public:
  virtual ~AudioStream() = default;
  // Writes up to `frames` frames to out and returns how many it wrote; 0 means the stream ended.
  virtual int Read(float* out, int frames) = 0;
};

// A stream with a known length that can move to any frame.
class SeekableAudioStream : public AudioStream {
 public:
  virtual Status Seek(int64_t frame) = 0;
  virtual int64_t Frames() const = 0;
};

// Frames held in memory (tests, tools, short generated sounds).
class PcmStream final : public SeekableAudioStream {
 public:
  // `samples` holds interleaved stereo frames; a trailing half frame is ignored.
  explicit PcmStream(std::vector<float> samples);
  int Read(float* out, int frames) override;
  Status Seek(int64_t frame) override;
  int64_t Frames() const override { return frames_; }

 private:
  std::vector<float> samples_;
  int64_t frames_ = 0;
  int64_t pos_ = 0;
};

// Plays `loopFrames` frames of a source from `loopStart` on, endlessly: at the loop's end (or
// at the source's end, if it comes first) it seeks back to `loopStart`. A source that yields
// nothing from the loop start, or that cannot seek, ends the loop stream instead of spinning.
class LoopStream final : public AudioStream {
 public:
  LoopStream(std::unique_ptr<SeekableAudioStream> src, int64_t loopStart, int64_t loopFrames);
  int Read(float* out, int frames) override;

 private:
  std::unique_ptr<SeekableAudioStream> src_;
  int64_t start_, end_;
  int64_t pos_ = 0;        // position in the source, frames
  bool started_ = false;   // the first read seeks to the loop start
  bool ended_ = false;
};

}  // namespace vantrel::engine
