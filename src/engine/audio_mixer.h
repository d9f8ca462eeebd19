// The engine's mixer: players' decoded frames wait in lock-free rings that a feeding thread
// fills and the audio callback drains. Internal to the engine's audio; see audio.h for the API.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/thread_annotations.h"
#include "engine/audio_stream.h"

namespace vantrel::engine::detail {

// A single-producer, single-consumer ring of stereo frames. The producer (whoever feeds, under
// the player's decode lock) writes; the consumer (the mixer) reads. Capacity is a power of two.
class FrameRing {
 public:
  explicit FrameRing(int capacityFrames);

  int Capacity() const { return capacity_; }
  int Available() const;  // frames ready to read (consumer side)
  int Free() const;       // frames that can be written (producer side)

  // Producer: the contiguous writable stretch at the write position (up to `Free()`), and the
  // commit of `frames` written frames.
  float* WriteSpan(int* frames);
  void CommitWrite(int frames);

  // Consumer: the contiguous readable stretch at the read position, and its release.
  const float* ReadSpan(int* frames) const;
  void CommitRead(int frames);

 private:
  int capacity_;
  std::vector<float> buf_;
  std::atomic<uint64_t> write_{0};
  std::atomic<uint64_t> read_{0};
};

// One player's state, shared by its handle, the mixer list and the feeding thread.
struct PlayerCore {
  explicit PlayerCore(std::unique_ptr<AudioStream> s, int ringFrames);

  // Decodes into the ring until it is full or the stream ends, in bounded chunks, each under
  // decodeMu. Called by one feeding thread at a time.
  void Fill() EXCLUDES(decodeMu);

  Mutex decodeMu;  // held while the stream is read and when it is closed; never by the callback
  std::unique_ptr<AudioStream> stream GUARDED_BY(decodeMu);

  FrameRing ring;
  std::atomic<float> volume{1.0f};
  std::atomic<bool> playing{false};
  std::atomic<bool> ended{false};   // the stream has no more frames (set after its last write)
  std::atomic<bool> closed{false};
  std::atomic<int64_t> position{0};  // frames mixed so far
  float appliedVolume = -1;          // mixer only: the gain at the end of the last block
};

// Sums the playing players into an output block and feeds their rings.
class Mixer {
 public:
  static constexpr int kMaxPlayers = 64;       // the list never grows past this without allocating
  static constexpr int kRingFrames = 8192;     // about 170 ms decoded ahead per player
  static constexpr int kFeedChunkFrames = 2048;

  Mixer();

  // Adds a player; fails (returns false) when kMaxPlayers are already present.
  bool Add(std::shared_ptr<PlayerCore> p) EXCLUDES(listMu_);
  void Remove(const PlayerCore* p) EXCLUDES(listMu_);
  int Count() const EXCLUDES(listMu_);

  // Audio callback: writes `frames` interleaved stereo frames to out: the sum of each playing
  // player's frames times its volume (ramped linearly from the previous block's), clamped to
  // [-1, 1]. Never allocates; holds the list lock only for the block.
  void Mix(float* out, int frames) EXCLUDES(listMu_);

  // Feeding thread: tops up every player's ring. Decodes without the list lock held.
  void Feed() EXCLUDES(listMu_);

 private:
  mutable Mutex listMu_;
  std::vector<std::shared_ptr<PlayerCore>> players_ GUARDED_BY(listMu_);
  std::vector<std::shared_ptr<PlayerCore>> feedList_;  // the feeding thread's copy of the list
};

}  // namespace vantrel::engine::detail
