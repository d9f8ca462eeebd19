/*
 * Carries frames from each player's stream through its ring into the mixed block. Feed copies the
 * player list and lets each core decode into its ring; Mix drains the rings and adds them up. The
 * list lock and a core's decode lock are not held together here, so a slow decode does not hold up
 * Mix. Atomics carry the rest: ring counters, volume, and the flags for playing, ended and closed.
 */
#include "engine/audio_mixer.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace vantrel::engine::detail {

// A power of two lets a position be masked into an index; a request for 1000 frames gives 1024,
// and 0 or less gives 1.
FrameRing::FrameRing(int capacityFrames)
    : capacity_(static_cast<int>(std::bit_ceil(static_cast<unsigned>(std::max(capacityFrames, 1))))),
      buf_(static_cast<size_t>(capacity_) * kAudioChannels, 0.0f) {}

int FrameRing::Available() const {
  // The counters hold total frames and are not wrapped to the capacity, so their difference tells
  // a full ring from an empty one. The acquire load pairs with the release in CommitWrite, making
  // the frames' samples visible before they are counted.
  return static_cast<int>(write_.load(std::memory_order_acquire) - read_.load(std::memory_order_relaxed));
}

int FrameRing::Free() const {
  return capacity_ -
         static_cast<int>(write_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire));
}

float* FrameRing::WriteSpan(int* frames) {
  const uint64_t w = write_.load(std::memory_order_relaxed);
  // The span stops at the buffer's end, so a wrapped stretch takes two calls. With capacity 8192,
  // 8000 written and 5000 read, 5192 frames are free but this returns 192; after their commit the
  // next call returns 5000 from index 0.
  const int at = static_cast<int>(w & static_cast<uint64_t>(capacity_ - 1));
  *frames = std::min(Free(), capacity_ - at);
  return buf_.data() + static_cast<ptrdiff_t>(at) * kAudioChannels;
}

void FrameRing::CommitWrite(int frames) {
  write_.store(write_.load(std::memory_order_relaxed) + static_cast<uint64_t>(frames), std::memory_order_release);
}

const float* FrameRing::ReadSpan(int* frames) const {
  const uint64_t r = read_.load(std::memory_order_relaxed);
  const int at = static_cast<int>(r & static_cast<uint64_t>(capacity_ - 1));
  *frames = std::min(Available(), capacity_ - at);
  return buf_.data() + static_cast<ptrdiff_t>(at) * kAudioChannels;
}

void FrameRing::CommitRead(int frames) {
  read_.store(read_.load(std::memory_order_relaxed) + static_cast<uint64_t>(frames), std::memory_order_release);
}

PlayerCore::PlayerCore(std::unique_ptr<AudioStream> s, int ringFrames) : stream(std::move(s)), ring(ringFrames) {}

void PlayerCore::Fill() {
  while (!ended.load(std::memory_order_relaxed) && !closed.load(std::memory_order_relaxed)) {
    // Locking per chunk rather than around the loop means Close waits for one Read at most; the
    // stream is then null, hence the check below.
    MutexLock lock(decodeMu);
    if (!stream) return;
    int space = 0;
    float* dst = ring.WriteSpan(&space);
    space = std::min(space, Mixer::kFeedChunkFrames);
    if (space <= 0) return;
    const int n = stream->Read(dst, space);
    if (n <= 0) {
      ended.store(true, std::memory_order_release);
      return;
    }
    ring.CommitWrite(n);
  }
}

Mixer::Mixer() {
  // Add stops at kMaxPlayers, so with this capacity neither list reallocates under the lock that
  // Mix needs.
  players_.reserve(kMaxPlayers);
  feedList_.reserve(kMaxPlayers);
}

bool Mixer::Add(std::shared_ptr<PlayerCore> p) {
  MutexLock lock(listMu_);
  if (static_cast<int>(players_.size()) >= kMaxPlayers) return false;
  players_.push_back(std::move(p));
  return true;
}

void Mixer::Remove(const PlayerCore* p) {
  std::shared_ptr<PlayerCore> last;  // released after the lock, never inside it
  {
    MutexLock lock(listMu_);
    auto it = std::find_if(players_.begin(), players_.end(), [&](const auto& q) { return q.get() == p; });
    if (it == players_.end()) return;
    last = std::move(*it);
    players_.erase(it);
  }
}

int Mixer::Count() const {
  MutexLock lock(listMu_);
  return static_cast<int>(players_.size());
}

void Mixer::Mix(float* out, int frames) {
  std::fill(out, out + static_cast<ptrdiff_t>(frames) * kAudioChannels, 0.0f);
  if (frames <= 0) return;
  const float invFrames = 1.0f / static_cast<float>(frames);
  {
    MutexLock lock(listMu_);
    for (const auto& sp : players_) {
      PlayerCore& p = *sp;
      if (!p.playing.load(std::memory_order_acquire)) continue;
      // Read `ended` before the ring: frames written before the end flag are then visible.
      const bool ended = p.ended.load(std::memory_order_acquire);
      const int avail = p.ring.Available();
      const float target = p.volume.load(std::memory_order_relaxed);
      // A negative appliedVolume means the player has not been mixed yet: it starts at its target
      // gain instead of ramping.
      const float from = p.appliedVolume < 0 ? target : p.appliedVolume;
      const float step = (target - from) * invFrames;
      int done = 0;
      const int want = std::min(avail, frames);
      while (done < want) {
        int n = 0;
        const float* src = p.ring.ReadSpan(&n);
        n = std::min(n, want - done);
        float* dst = out + static_cast<ptrdiff_t>(done) * kAudioChannels;
        // The ramp reaches the target on the block's last frame: from 0 to 1 over 4 frames the
        // gains are 0.25, 0.5, 0.75 and 1. Using done keeps it continuous across a ring wrap.
        float g = from + step * static_cast<float>(done + 1);
        for (int i = 0; i < n; ++i, g += step) {
          dst[2 * i] += g * src[2 * i];
          dst[2 * i + 1] += g * src[2 * i + 1];
        }
        p.ring.CommitRead(n);
        done += n;
      }
      p.appliedVolume = target;
      p.position.fetch_add(done, std::memory_order_relaxed);
      // A ring that runs short before the stream has ended leaves the rest of the block silent,
      // and the player goes on playing.
      if (ended && done == avail) p.playing.store(false, std::memory_order_release);
    }
  }
  for (ptrdiff_t i = 0, n = static_cast<ptrdiff_t>(frames) * kAudioChannels; i < n; ++i) {
    out[i] = std::clamp(out[i], -1.0f, 1.0f);
  }
}

void Mixer::Feed() {
  feedList_.clear();
  {
    MutexLock lock(listMu_);
    // The copied references keep each core alive through Fill even if Remove drops it meanwhile.
    feedList_.assign(players_.begin(), players_.end());
  }
  for (const auto& p : feedList_) p->Fill();
  feedList_.clear();  // may release the last reference to a closed player: here, not in the callback
}

}  // namespace vantrel::engine::detail
