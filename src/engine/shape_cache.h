// Coverage kept for shapes drawn again and again at the same place, like a HUD's panels, chips
// and icons: a shape seen before replays its recorded spans instead of being scan-converted.
//
// A shape is known by everything its coverage depends on: its edges exactly as the rasteriser
// holds them, the canvas size and the anti-alias switch; the colour and blend mode are applied
// when the spans are written, so one entry serves every colour. A replay writes exactly the
// pixels the scan conversion would. Only shapes drawn while a ShapeCacheScope is open on the
// drawing thread go through a cache; shapes that move every frame belong outside one.
//
// A shape is kept only the second time it is drawn while the first is still remembered (its
// hash among the last few thousand shapes seen): the ones that change every frame inside a
// scope (a marker that moves, an arc that fills) then take no room and cost no copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "engine/raster_scan.h"

namespace vantrel::engine {

class ShapeCache {
 public:
  // Memory the entries may hold; past it the least recently used ones are dropped.
  static constexpr size_t kDefaultBudget = size_t{4} << 20;
  explicit ShapeCache(size_t budgetBytes = kDefaultBudget) : budget_(budgetBytes) {}

  // Looks the shape whose key is `key` up. Drawn: it was known and its spans went to sink.
  // Plain: it is known as one its caller must draw the plain way (StorePlain). Missing: unknown.
  enum class Found { Missing, Drawn, Plain };
  Found Replay(std::span<const uint8_t> key, uint64_t hash, SpanSink& sink);
  // Remembers the shape as one that cannot be kept as spans.
  void StorePlain(std::span<const uint8_t> key, uint64_t hash);

  // Records the spans written to the returned sink (which forwards them to `out`, with runs of
  // no coverage left out and long stretches of one coverage as solid runs) and keeps them under
  // `key` when Commit is called. Spans arrive row by row, each pixel at most once.
  class Recorder final : public SpanSink {
   public:
    void SolidSpan(int y, int x, int len, uint8_t cov) override;
    void MaskSpan(int y, int x, int len, const uint8_t* covs) override;
    void WillPaint(int y, int x0, int x1) override { out_.WillPaint(y, x0, x1); }
    void Commit();

   private:
    friend class ShapeCache;
    Recorder(ShapeCache& cache, std::span<const uint8_t> key, uint64_t hash, SpanSink& out);
    ShapeCache& cache_;
    std::span<const uint8_t> key_;
    uint64_t hash_;
    SpanSink& out_;
  };
  // A recorder that keeps the shape only when it was seen before (see above); one that is
  // not kept passes its spans straight on.
  Recorder Record(std::span<const uint8_t> key, uint64_t hash, SpanSink& out);

  // How many hashes of shapes seen once are remembered (a fixed table, 8 bytes a slot).
  static constexpr size_t kSeenSlots = 4096;

  size_t Entries() const { return entries_.size(); }
  size_t Bytes() const { return bytes_; }
  uint64_t Hits() const { return hits_; }

 private:
  // One run: solid with coverage `cov` when mask < 0, else len coverages from masks_[mask].
  struct Run {
    int32_t y, x, len;
    int32_t mask;
    uint8_t cov;
  };
  struct Entry {
    std::vector<uint8_t> key;
    std::vector<Run> runs;
    std::vector<uint8_t> masks;
    uint64_t lastUse = 0;
    bool plain = false;
    size_t Bytes() const;
  };
  void AddMaskRuns(int y, int x, int len, const uint8_t* covs);
  static void AddMaskRuns(int y, int x, int len, const uint8_t* covs, std::vector<Run>& runs,
                          std::vector<uint8_t>& masks);
  void Canonicalise();
  void Store(std::span<const uint8_t> key, uint64_t hash, bool plain);
  void Evict();
  // Whether a shape may be kept: it was seen before. Otherwise it is noted as seen once.
  bool Admit(uint64_t hash);

  size_t budget_;
  size_t bytes_ = 0;
  uint64_t tick_ = 0;
  uint64_t hits_ = 0;
  std::unordered_map<uint64_t, Entry> entries_;
  std::vector<uint64_t> seen_;  // hashes of shapes seen once, by their low bits; made on first use
  // The shape being recorded (between Record and Commit or StorePlain), and whether it is kept.
  bool recordOpen_ = false, recording_ = false;
  uint64_t recordHash_ = 0;
  // The shape being recorded, as its spans came and row by row again.
  std::vector<Run> runs_, canonRuns_;
  std::vector<uint8_t> masks_, canonMasks_, row_;
};

// While alive, shapes drawn on this thread go through `cache`. Scopes nest; the innermost wins.
class ShapeCacheScope {
 public:
  explicit ShapeCacheScope(ShapeCache& cache);
  ~ShapeCacheScope();
  ShapeCacheScope(const ShapeCacheScope&) = delete;
  ShapeCacheScope& operator=(const ShapeCacheScope&) = delete;

 private:
  ShapeCache* previous_;
};

// The cache of the innermost open scope on this thread, or null.
ShapeCache* ActiveShapeCache();

// A 64-bit hash of a key's bytes.
uint64_t HashShapeKey(std::span<const uint8_t> key);

}  // namespace vantrel::engine
