#include "engine/pixel_effect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "engine/composite_blend.h"

namespace vantrel::engine {

namespace {

// Samples with an alpha at or below this are dropped (1/255 is, 2/255 is not).
constexpr float kAlphaCut = 0.004f;

bool usableParam(float v) { return std::isfinite(v) && v > 0; }

// For each of n output coordinates along one axis, the source coordinate of its block's sample,
// or -1 when the sample point lies outside the source.
std::vector<int> blockSamples(int n, int srcSize, float pixelSize) {
  std::vector<int> out(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const float p = static_cast<float>(i) + 0.5f;
    const float q = std::floor(p / pixelSize) * pixelSize + pixelSize * 0.5f;
    out[i] = (q >= 0 && q < static_cast<float>(srcSize)) ? static_cast<int>(q) : -1;
  }
  return out;
}

uint8_t toByte(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

// The effect's output for one premultiplied sample.
void quantise(const uint8_t* s, float levels, uint8_t* out) {
  const float a = s[3] / 255.0f;
  if (a <= kAlphaCut) {
    std::memset(out, 0, 4);
    return;
  }
  const float qa = std::floor(a * levels + 0.5f) / levels;
  for (int c = 0; c < 3; ++c) {
    const float v = (s[c] / 255.0f) / a;
    const float qv = std::floor(v * levels + 0.5f) / levels;
    out[c] = toByte(qv * qa);
  }
  out[3] = toByte(qa);
}

}  // namespace

Status PreparePixelEffect(const PixelEffectParams& params) {
  char msg[128];
  if (!usableParam(params.PixelSize)) {
    std::snprintf(msg, sizeof msg, "PixelSize must be finite and positive, got %g",
                  static_cast<double>(params.PixelSize));
    return Error{msg};
  }
  if (!usableParam(params.Levels)) {
    std::snprintf(msg, sizeof msg, "Levels must be finite and positive, got %g",
                  static_cast<double>(params.Levels));
    return Error{msg};
  }
  return std::nullopt;
}

namespace {

// Pixels of a sample row tested for content at once.
constexpr int kChunk = 8;

// Whether kChunk pixels from p are all transparent black.
inline bool chunkEmpty(const uint8_t* p) {
#ifdef __SSE2__
  __m128i any = _mm_setzero_si128();
  for (int i = 0; i < kChunk * 4; i += 16) any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
#else
  return std::all_of(p, p + kChunk * 4, [](uint8_t v) { return v == 0; });
#endif
}

// A run of output columns [x0, x1) that all show the source column sx.
struct Block {
  int x0, x1, sx;
};

std::vector<Block> blockRuns(const std::vector<int>& samples) {
  std::vector<Block> out;
  for (int x = 0; x < static_cast<int>(samples.size());) {
    int end = x + 1;
    while (end < static_cast<int>(samples.size()) && samples[end] == samples[x]) ++end;
    if (samples[x] >= 0) out.push_back({x, end, samples[x]});
    x = end;
  }
  return out;
}

// The effect over src onto dst; with `reset` (src itself), every source pixel it samples is left
// transparent.
void pixelEffect(Image& dst, const Image& src, const PixelEffectParams& params, Image* reset) {
  const int w = std::min(dst.Width(), src.Width()), h = std::min(dst.Height(), src.Height());
  if (w <= 0 || h <= 0) return;
  const std::vector<Block> blocks = blockRuns(blockSamples(w, src.Width(), params.PixelSize));
  const std::vector<int> rows = blockSamples(h, src.Height(), params.PixelSize);
  std::vector<uint8_t> out(static_cast<size_t>(w) * 4);
  // The blocks by the chunk of source pixels their sample lies in: the samples go left to right,
  // so chunk c's blocks are [firstBlock[c], firstBlock[c + 1]).
  const int chunks = (src.Width() + kChunk - 1) / kChunk;
  std::vector<size_t> firstBlock(static_cast<size_t>(chunks) + 1, blocks.size());
  for (size_t bi = blocks.size(); bi-- > 0;) firstBlock[blocks[bi].sx / kChunk] = bi;
  for (int c = chunks - 1; c >= 0; --c) firstBlock[c] = std::min(firstBlock[c], firstBlock[c + 1]);
  std::vector<std::pair<int, int>> spans;  // output columns holding something to blend
  // The last sample quantised and its output: a layer filled with one colour repeats it.
  uint32_t lastPx = 0;
  uint8_t lastQ[4] = {0, 0, 0, 0};
  for (int y = 0; y < h;) {
    const int sy = rows[y];
    int yEnd = y + 1;  // the output rows that share this sample row
    while (yEnd < h && rows[yEnd] == sy) ++yEnd;
    if (sy < 0) {
      y = yEnd;
      continue;
    }
    const uint8_t* srow = src.Row(sy);
    spans.clear();
    // The next sample row is a few rows down, beyond what the processor fetches ahead by
    // itself: ask for it while this one is read.
    if (yEnd < h && rows[yEnd] >= 0) {
      const uint8_t* next = src.Row(rows[yEnd]);
      for (int b = 0; b < src.Width() * 4; b += 64) __builtin_prefetch(next + b);
    }
    // Most of a layer is empty: find the stretches of the sample row holding anything, a chunk
    // of kChunk pixels at a time, and look only at the blocks sampling inside them.
    for (int c = 0; c < chunks; ++c) {
      const uint8_t* p = srow + static_cast<ptrdiff_t>(c) * kChunk * 4;
      const int n = std::min(kChunk, src.Width() - c * kChunk);
      const bool empty = n == kChunk ? chunkEmpty(p) : std::all_of(p, p + n * 4, [](uint8_t v) { return v == 0; });
      if (empty) continue;
      for (size_t bi = firstBlock[c]; bi < firstBlock[c + 1]; ++bi) {
        const Block& b = blocks[bi];
        uint32_t px;
        std::memcpy(&px, srow + static_cast<ptrdiff_t>(b.sx) * 4, 4);
        if (px == 0) continue;  // nothing there: the quantised sample is transparent as well
        if (px != lastPx) {
          quantise(srow + static_cast<ptrdiff_t>(b.sx) * 4, params.Levels, lastQ);
          lastPx = px;
        }
        const uint8_t* q = lastQ;
        if (reset) std::memset(reset->Row(sy) + static_cast<ptrdiff_t>(b.sx) * 4, 0, 4);
        if ((q[0] | q[1] | q[2] | q[3]) == 0) continue;
        for (int x = b.x0; x < b.x1; ++x) std::memcpy(&out[static_cast<size_t>(x) * 4], q, 4);
        if (!spans.empty() && spans.back().second == b.x0) {
          spans.back().second = b.x1;
        } else {
          spans.emplace_back(b.x0, b.x1);
        }
      }
    }
    for (int oy = y; oy < yEnd; ++oy) {
      uint8_t* drow = dst.Row(oy);
      for (const auto& [x0, x1] : spans) {
        BlendRow(drow + static_cast<ptrdiff_t>(x0) * 4, &out[static_cast<size_t>(x0) * 4], x1 - x0,
                 BlendMode::SourceOver);
      }
    }
    y = yEnd;
  }
}

}  // namespace

void DrawPixelEffect(Image& dst, const Image& srcIn, const PixelEffectParams& params) {
  if (PreparePixelEffect(params)) return;
  // Blocks read pixels that earlier blocks may already have written when the images share them.
  const Image src = srcIn.SharesPixelsWith(dst) ? srcIn.Clone() : srcIn;
  pixelEffect(dst, src, params, nullptr);
}

void DrawPixelEffectAndReset(Image& dst, Image& src, const PixelEffectParams& params) {
  if (PreparePixelEffect(params)) return;
  if (src.SharesPixelsWith(dst)) {
    DrawPixelEffect(dst, src, params);
    src.Clear();
    return;
  }
  pixelEffect(dst, src, params, &src);
}

}  // namespace vantrel::engine
