/*
 * Supplies frames from memory and turns a seekable source into an endless loop. LoopStream reads
 * its source piecewise and seeks back within a single Read, so a caller gets a short count only
 * when the loop stream ends.
 */
#include "engine/audio_stream.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace vantrel::engine {

// frames_ is computed from samples_, not the moved-from parameter, so samples_ must stay declared
// first.
PcmStream::PcmStream(std::vector<float> samples)
    : samples_(std::move(samples)), frames_(static_cast<int64_t>(samples_.size() / kAudioChannels)) {}

int PcmStream::Read(float* out, int frames) {
  if (frames <= 0 || pos_ >= frames_) return 0;
  const int n = static_cast<int>(std::min<int64_t>(frames, frames_ - pos_));
  std::memcpy(out, samples_.data() + pos_ * kAudioChannels, static_cast<size_t>(n) * kAudioBytesPerFrame);
  pos_ += n;
  return n;
}

Status PcmStream::Seek(int64_t frame) {
  // Seeking to exactly frames_ is allowed; the next Read then returns 0.
  if (frame < 0 || frame > frames_) return Error{"seek to frame " + std::to_string(frame) + " out of range"};
  pos_ = frame;
  return std::nullopt;
}

LoopStream::LoopStream(std::unique_ptr<SeekableAudioStream> src, int64_t loopStart, int64_t loopFrames)
    : src_(std::move(src)), start_(std::max<int64_t>(loopStart, 0)),
      end_(start_ + std::max<int64_t>(loopFrames, 0)) {}

int LoopStream::Read(float* out, int frames) {
  if (ended_ || frames <= 0 || !src_) return 0;
  auto rewind = [&] {
    if (src_->Seek(start_)) {
      ended_ = true;
      return false;
    }
    pos_ = start_;
    return true;
  };
  if (!started_) {
    started_ = true;
    // A loop from frame 0 skips the first seek, so the source must be handed over at its
    // beginning.
    if (end_ <= start_ || (start_ != 0 && !rewind())) {
      ended_ = true;
      return 0;
    }
  }
  int total = 0;
  while (total < frames && !ended_) {
    if (pos_ >= end_ && !rewind()) break;
    // For a loop of 50 frames from 100, a first Read of 120 takes 50, 50 and 20.
    const int want = static_cast<int>(std::min<int64_t>(frames - total, end_ - pos_));
    const int n = src_->Read(out + static_cast<ptrdiff_t>(total) * kAudioChannels, want);
    if (n <= 0) {
      // The source ended before the loop's end: loop from there, unless the loop is empty.
      if (pos_ == start_) {
        ended_ = true;
        break;
      }
      rewind();
      continue;
    }
    pos_ += n;
    total += n;
  }
  return total;
}

}  // namespace vantrel::engine
