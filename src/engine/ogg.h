// Ogg Vorbis decoding from bytes in memory (libvorbisfile) into the engine's stereo float format.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/expected.h"
#include "engine/audio_stream.h"

namespace vantrel::engine {

// A decoder over one Ogg Vorbis file held in memory. Output is interleaved stereo 32-bit float
// at kAudioSampleRate: mono sources are duplicated into both channels, sources with more than two
// channels give their first two. Only 48 000 Hz sources are accepted (there is no resampler).
// Not thread-safe: one thread at a time reads or seeks.
class OggStream final : public SeekableAudioStream {
 public:
  // The bytes must stay valid for the life of the stream; `keepAlive` (optional) is held until
  // the stream is destroyed, for callers whose bytes are shared. Fails on bytes that are not an
  // Ogg Vorbis stream and on sources at another sample rate.
  static Expected<std::unique_ptr<OggStream>> Open(std::span<const uint8_t> bytes,
                                                    std::shared_ptr<const void> keepAlive = nullptr);
  ~OggStream() override;
  OggStream(const OggStream&) = delete;
  OggStream& operator=(const OggStream&) = delete;

  // Reads up to `frames` frames; 0 at the end of the stream or after a decoding error that
  // cannot be skipped (a damaged page is skipped over).
  int Read(float* out, int frames) override;
  // Moves to a frame position, sample-exact. Fails for positions outside [0, Frames()].
  Status Seek(int64_t frame) override;
  // Length in frames, as the stream's granule positions give it.
  int64_t Frames() const override;
  // Length of the decoded stereo float stream in bytes (8 bytes a frame).
  int64_t LengthBytes() const { return Frames() * kAudioBytesPerFrame; }
  // Channel count of the source before it is brought to stereo.
  int SourceChannels() const;

 private:
  struct Impl;
  explicit OggStream(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Decodes a whole Ogg Vorbis file into interleaved stereo float frames.
Expected<std::vector<float>> DecodeOgg(std::span<const uint8_t> bytes);

// Folds `frames` frames of planar source channels into interleaved stereo (see OggStream).
void PlanarToStereo(const float* const* planar, int channels, int frames, float* out);

}  // namespace vantrel::engine
