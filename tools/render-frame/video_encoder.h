// Writes a video file from canvas frames and interleaved stereo float audio, through FFmpeg's
// libraries: VP9 and Opus in WebM, or H.264 and AAC in MP4, chosen by the file name's ending.
//
// The file is written under a temporary name beside the target and takes the target's name only
// when Finish succeeds, so a failed or interrupted export never leaves half a video and never
// destroys a file that was there before.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/expected.h"
#include "engine/image.h"

namespace vantrel::renderframe {

enum class VideoContainer { WebM, Mp4 };

// The container for a file name: ".webm" or ".mp4" (any case); an error naming both otherwise.
Expected<VideoContainer> VideoContainerFor(std::string_view path);

struct VideoEncoderOptions {
  std::string path;  // the file to write; its ending picks the container
  int width = 1280, height = 720;
  int fps = 60;
  // Threads the video encoder may use; 0: one per processor this process may run on, at most
  // four (a 1280-pixel-wide picture splits into four tile columns).
  int threads = 0;
  bool audio = true;  // an audio track of 48 kHz stereo
};

class VideoEncoder {
 public:
  // Opens the temporary file and sets up the encoders. Fails with "write <path>: <cause>" when
  // the file cannot be created, and with the codec's name when an encoder is missing.
  static Expected<std::unique_ptr<VideoEncoder>> Create(const VideoEncoderOptions& options);
  // An unfinished encoder removes its temporary file.
  ~VideoEncoder();
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  // The next frame, 1/fps after the previous one. Premultiplied RGBA of the configured size, its
  // colours taken as over black; a frame of another size is an error.
  Status AddFrame(const engine::Image& frame);
  // The next `frames` frames of sound (interleaved left, right; 48 kHz), following the previous.
  Status AddAudio(const float* interleaved, int frames);
  // Encodes what is buffered, writes the container's index and gives the file its name.
  Status Finish();

  int64_t FramesAdded() const;
  int64_t AudioFramesAdded() const;

 private:
  struct Impl;
  explicit VideoEncoder(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel::renderframe
