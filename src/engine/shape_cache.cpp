#include "engine/shape_cache.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vantrel::engine {

namespace {

thread_local ShapeCache* tActive = nullptr;

// Stretches of one coverage at least this long become solid runs, which blend as one colour;
// shorter ones, and gaps of no coverage shorter than kMinGap, stay inside a coverage run: a
// call per run costs more than blending a few more pixels.
constexpr int kMinSolid = 32;
constexpr int kMinGap = 16;

}  // namespace

uint64_t HashShapeKey(std::span<const uint8_t> key) {
  uint64_t h = 0x243F6A8885A308D3ull ^ key.size();
  size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, key.data() + i, 8);
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 31;
  }
  uint64_t tail = 0;
  std::memcpy(&tail, key.data() + i, key.size() - i);
  h = (h ^ tail) * 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}

size_t ShapeCache::Entry::Bytes() const {
  return sizeof(Entry) + key.size() + runs.size() * sizeof(Run) + masks.size();
}

ShapeCache::Found ShapeCache::Replay(std::span<const uint8_t> key, uint64_t hash, SpanSink& sink) {
  const auto it = entries_.find(hash);
  if (it == entries_.end()) return Found::Missing;
  Entry& e = it->second;
  if (e.key.size() != key.size() || std::memcmp(e.key.data(), key.data(), key.size()) != 0) {
    return Found::Missing;
  }
  e.lastUse = ++tick_;
  ++hits_;
  if (e.plain) return Found::Plain;
  for (const Run& r : e.runs) {
    if (r.mask < 0) {
      sink.SolidSpan(r.y, r.x, r.len, r.cov);
    } else {
      sink.MaskSpan(r.y, r.x, r.len, e.masks.data() + r.mask);
    }
  }
  return Found::Drawn;
}

bool ShapeCache::Admit(uint64_t hash) {
  if (seen_.empty()) seen_.assign(kSeenSlots, 0);
  uint64_t& slot = seen_[(hash ^ (hash >> 32)) & (kSeenSlots - 1)];
  if (slot == hash && hash != 0) return true;
  slot = hash;
  return false;
}

void ShapeCache::StorePlain(std::span<const uint8_t> key, uint64_t hash) {
  // In place of the recording of the same shape, the recording's decision holds.
  const bool keep = recordOpen_ && recordHash_ == hash ? recording_ : Admit(hash);
  recordOpen_ = recording_ = false;
  if (!keep) return;
  runs_.clear();
  masks_.clear();
  Store(key, hash, true);
}

ShapeCache::Recorder ShapeCache::Record(std::span<const uint8_t> key, uint64_t hash, SpanSink& out) {
  runs_.clear();
  masks_.clear();
  recording_ = Admit(hash);
  recordOpen_ = true;
  recordHash_ = hash;
  return Recorder(*this, key, hash, out);
}

ShapeCache::Recorder::Recorder(ShapeCache& cache, std::span<const uint8_t> key, uint64_t hash, SpanSink& out)
    : cache_(cache), key_(key), hash_(hash), out_(out) {}

void ShapeCache::Recorder::SolidSpan(int y, int x, int len, uint8_t cov) {
  if (!cache_.recording_) {
    out_.SolidSpan(y, x, len, cov);
    return;
  }
  if (cov == 0 || len <= 0) return;
  cache_.runs_.push_back({y, x, len, -1, cov});
  out_.SolidSpan(y, x, len, cov);
}

void ShapeCache::Recorder::MaskSpan(int y, int x, int len, const uint8_t* covs) {
  if (!cache_.recording_) {
    out_.MaskSpan(y, x, len, covs);
    return;
  }
  const size_t first = cache_.runs_.size();
  cache_.AddMaskRuns(y, x, len, covs);
  for (size_t i = first; i < cache_.runs_.size(); ++i) {
    const Run& r = cache_.runs_[i];
    if (r.mask < 0) {
      out_.SolidSpan(r.y, r.x, r.len, r.cov);
    } else {
      out_.MaskSpan(r.y, r.x, r.len, cache_.masks_.data() + r.mask);
    }
  }
}

void ShapeCache::Recorder::Commit() {
  const bool keep = cache_.recording_;
  cache_.recordOpen_ = cache_.recording_ = false;
  if (keep) cache_.Store(key_, hash_, false);
}

// Splits a coverage run into what changes pixels: stretches of no coverage at its ends or long
// ones are dropped, long stretches of one coverage become solid runs, the rest stays per-pixel
// coverage.
void ShapeCache::AddMaskRuns(int y, int x, int len, const uint8_t* covs) {
  AddMaskRuns(y, x, len, covs, runs_, masks_);
}

void ShapeCache::AddMaskRuns(int y, int x, int len, const uint8_t* covs, std::vector<Run>& runs,
                             std::vector<uint8_t>& masks) {
  int pending = 0;  // pixels [pending, i) not yet given a run
  auto flushMask = [&](int end) {
    if (end > pending) {
      runs.push_back({y, x + pending, end - pending, static_cast<int32_t>(masks.size()), 0});
      masks.insert(masks.end(), covs + pending, covs + end);
    }
  };
  int i = 0;
  while (i < len) {
    int k = i + 1;
    while (k < len && covs[k] == covs[i]) ++k;
    const bool edge = i == 0 || k == len;  // no coverage at an end is dropped whatever its length
    if (covs[i] == 0 ? (edge || k - i >= kMinGap) : k - i >= kMinSolid) {
      flushMask(i);
      if (covs[i] != 0) runs.push_back({y, x + i, k - i, -1, covs[i]});
      pending = k;
    }
    i = k;
  }
  flushMask(len);
}

// The recorded runs row by row, each row's coverage gathered and split again: neighbouring
// single-pixel runs of the edges join into one coverage run, so a replay makes few calls.
void ShapeCache::Canonicalise() {
  canonRuns_.clear();
  canonMasks_.clear();
  size_t i = 0;
  while (i < runs_.size()) {
    const int y = runs_[i].y;
    size_t j = i;
    int lo = runs_[i].x, hi = runs_[i].x + runs_[i].len;
    for (; j < runs_.size() && runs_[j].y == y; ++j) {
      lo = std::min(lo, runs_[j].x);
      hi = std::max(hi, runs_[j].x + runs_[j].len);
    }
    row_.assign(static_cast<size_t>(hi - lo), 0);
    for (size_t k = i; k < j; ++k) {
      const Run& r = runs_[k];
      uint8_t* out = row_.data() + (r.x - lo);
      if (r.mask < 0) {
        std::memset(out, r.cov, static_cast<size_t>(r.len));
      } else {
        std::memcpy(out, masks_.data() + r.mask, static_cast<size_t>(r.len));
      }
    }
    AddMaskRuns(y, lo, hi - lo, row_.data(), canonRuns_, canonMasks_);
    i = j;
  }
}

void ShapeCache::Store(std::span<const uint8_t> key, uint64_t hash, bool plain) {
  Canonicalise();
  Entry e;
  e.plain = plain;
  e.key.assign(key.begin(), key.end());
  e.runs = canonRuns_;
  e.masks = canonMasks_;
  e.lastUse = ++tick_;
  const size_t size = e.Bytes();
  if (size > budget_ / 4) return;  // one shape would crowd out all the others
  auto [it, added] = entries_.try_emplace(hash);
  if (!added) bytes_ -= it->second.Bytes();
  it->second = std::move(e);
  bytes_ += size;
  if (bytes_ > budget_) Evict();
}

// Drops the least recently used entries until a quarter of the budget is free.
void ShapeCache::Evict() {
  std::vector<std::pair<uint64_t, uint64_t>> byUse;  // last use, hash
  byUse.reserve(entries_.size());
  for (const auto& [hash, e] : entries_) byUse.emplace_back(e.lastUse, hash);
  std::sort(byUse.begin(), byUse.end());
  for (const auto& [use, hash] : byUse) {
    if (bytes_ <= budget_ / 4 * 3) break;
    const auto it = entries_.find(hash);
    bytes_ -= it->second.Bytes();
    entries_.erase(it);
  }
}

ShapeCacheScope::ShapeCacheScope(ShapeCache& cache) : previous_(tActive) { tActive = &cache; }

ShapeCacheScope::~ShapeCacheScope() { tActive = previous_; }

ShapeCache* ActiveShapeCache() { return tActive; }

}  // namespace vantrel::engine
