#include "engine/span_writer.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VT_SPAN_AVX2 1
#endif

#include "engine/cpu_features.h"

namespace vantrel::engine {

namespace {

// x / 255 rounded to nearest, exact for 0 <= x <= 65535.
inline uint32_t Div255(uint32_t x) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}

struct Rgba {
  uint32_t c[4];  // r, g, b, a
};

inline Rgba Scaled(Color col, uint32_t cov) {
  return {{Div255(col.r * cov), Div255(col.g * cov), Div255(col.b * cov), Div255(col.a * cov)}};
}

inline uint32_t Pack(const Rgba& s) {
  const uint8_t b[4] = {static_cast<uint8_t>(s.c[0]), static_cast<uint8_t>(s.c[1]),
                        static_cast<uint8_t>(s.c[2]), static_cast<uint8_t>(s.c[3])};
  uint32_t v;
  std::memcpy(&v, b, 4);
  return v;
}

#ifdef __SSE2__
// x / 255 rounded to nearest in every 16-bit lane, exact for 0 <= x <= 65025:
// (x + 128 + ((x + 128) >> 8)) >> 8 is the high half of (x + 128) · 257.
inline __m128i Div255x8(__m128i x) {
  return _mm_mulhi_epu16(_mm_add_epi16(x, _mm_set1_epi16(128)), _mm_set1_epi16(257));
}
#endif

// --- one pixel, every mode -------------------------------------------------------------------

inline void OverPixel(uint8_t* p, const Rgba& s) {
  const uint32_t inv = 255 - s.c[3];
  for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(std::min<uint32_t>(255, s.c[k] + Div255(p[k] * inv)));
}

inline void AddPixel(uint8_t* p, const Rgba& s) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(std::min<uint32_t>(255, s.c[k] + p[k]));
}

inline void CopyPixel(uint8_t* p, Color col, uint32_t cov) {
  const uint32_t keep = 255 - cov;
  p[0] = static_cast<uint8_t>(Div255(p[0] * keep + col.r * cov));
  p[1] = static_cast<uint8_t>(Div255(p[1] * keep + col.g * cov));
  p[2] = static_cast<uint8_t>(Div255(p[2] * keep + col.b * cov));
  p[3] = static_cast<uint8_t>(Div255(p[3] * keep + col.a * cov));
}

inline void MultiplyPixel(uint8_t* p, Color col, uint32_t cov) {
  const uint32_t keep = 255 - cov;
  const uint8_t c[3] = {col.r, col.g, col.b};
  for (int k = 0; k < 3; ++k) {
    const uint32_t m = Div255(c[k] * p[k]);
    p[k] = static_cast<uint8_t>(Div255(p[k] * keep + m * cov));
  }
  // Alpha stays the destination's.
}

// --- runs of one coverage --------------------------------------------------------------------

void FillRun(uint8_t* p, int n, uint32_t px) {
#ifdef __SSE2__
  const __m128i v = _mm_set1_epi32(static_cast<int>(px));
  for (; n >= 4; n -= 4, p += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
#endif
  for (; n > 0; --n, p += 4) std::memcpy(p, &px, 4);
}

#ifdef VT_SPAN_AVX2
// The source-over run eight pixels at a time, for processors with AVX2 (checked at start-up).
// Returns how many pixels it left for the caller.
__attribute__((target("avx2"))) int OverRunAvx2(uint8_t* p, int n, uint32_t s, int16_t inv) {
  const __m256i vs = _mm256_set1_epi32(static_cast<int>(s));
  const __m256i vinv = _mm256_set1_epi16(inv);
  const __m256i half = _mm256_set1_epi16(128);
  const __m256i m257 = _mm256_set1_epi16(257);
  const __m256i zero = _mm256_setzero_si256();
  for (; n >= 8; n -= 8, p += 32) {
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i dlo = _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), vinv);
    const __m256i dhi = _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), vinv);
    const __m256i lo = _mm256_mulhi_epu16(_mm256_add_epi16(dlo, half), m257);
    const __m256i hi = _mm256_mulhi_epu16(_mm256_add_epi16(dhi, half), m257);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_adds_epu8(_mm256_packus_epi16(lo, hi), vs));
  }
  return n;
}

const bool kHasAvx2 = CpuHasAvx2();
#endif

void OverRun(uint8_t* p, int n, const Rgba& s) {
#ifdef VT_SPAN_AVX2
  if (kHasAvx2 && n >= 8) {
    const int left = OverRunAvx2(p, n, Pack(s), static_cast<int16_t>(255 - s.c[3]));
    p += static_cast<ptrdiff_t>(n - left) * 4;
    n = left;
  }
#endif
#ifdef __SSE2__
  const __m128i vs = _mm_set1_epi32(static_cast<int>(Pack(s)));
  const __m128i inv = _mm_set1_epi16(static_cast<int16_t>(255 - s.c[3]));
  const __m128i zero = _mm_setzero_si128();
  auto scale = [&](__m128i d16) { return Div255x8(_mm_mullo_epi16(d16, inv)); };
  for (; n >= 4; n -= 4, p += 16) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i lo = scale(_mm_unpacklo_epi8(d, zero));
    const __m128i hi = scale(_mm_unpackhi_epi8(d, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_adds_epu8(_mm_packus_epi16(lo, hi), vs));
  }
#endif
  for (; n > 0; --n, p += 4) OverPixel(p, s);
}

void AddRun(uint8_t* p, int n, const Rgba& s) {
#ifdef __SSE2__
  const __m128i vs = _mm_set1_epi32(static_cast<int>(Pack(s)));
  for (; n >= 4; n -= 4, p += 16) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_adds_epu8(d, vs));
  }
#endif
  for (; n > 0; --n, p += 4) AddPixel(p, s);
}

void CopyRun(uint8_t* p, int n, Color col, uint32_t cov) {
#ifdef __SSE2__
  const __m128i keep = _mm_set1_epi16(static_cast<int16_t>(255 - cov));
  const __m128i src = _mm_set_epi16(static_cast<int16_t>(col.a * cov), static_cast<int16_t>(col.b * cov),
                                    static_cast<int16_t>(col.g * cov), static_cast<int16_t>(col.r * cov),
                                    static_cast<int16_t>(col.a * cov), static_cast<int16_t>(col.b * cov),
                                    static_cast<int16_t>(col.g * cov), static_cast<int16_t>(col.r * cov));
  const __m128i zero = _mm_setzero_si128();
  auto mix = [&](__m128i d16) { return Div255x8(_mm_add_epi16(_mm_mullo_epi16(d16, keep), src)); };
  for (; n >= 4; n -= 4, p += 16) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i lo = mix(_mm_unpacklo_epi8(d, zero));
    const __m128i hi = mix(_mm_unpackhi_epi8(d, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; n > 0; --n, p += 4) CopyPixel(p, col, cov);
}

#ifdef VT_SPAN_AVX2
__attribute__((target("avx2"))) inline __m256i Div255x16(__m256i x) {
  return _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}

// Source-over of colour (in 16-bit lanes) with coverage cov onto d, both in 16-bit lanes.
__attribute__((target("avx2"))) inline __m256i OverLanes(__m256i d, __m256i cov, __m256i colour) {
  const __m256i src = Div255x16(_mm256_mullo_epi16(colour, cov));
  const __m256i srcA = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(src, 0xFF), 0xFF);
  const __m256i inv = _mm256_sub_epi16(_mm256_set1_epi16(255), srcA);
  return _mm256_add_epi16(src, Div255x16(_mm256_mullo_epi16(d, inv)));
}

// Source-over with a coverage per pixel, eight pixels per step, for processors with AVX2: the
// arithmetic of OverMask below in twice the lanes. Groups of coverage 0 are skipped and fully
// covered groups of an opaque colour are stored as they are (what the arithmetic gives for them).
// Returns how many pixels it left for the caller.
__attribute__((target("avx2"))) int OverMaskAvx2(uint8_t* p, int n, const uint8_t* covs, Color col) {
  const __m256i colour = _mm256_set_epi16(col.a, col.b, col.g, col.r, col.a, col.b, col.g, col.r,
                                          col.a, col.b, col.g, col.r, col.a, col.b, col.g, col.r);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i solid = _mm256_set1_epi32(static_cast<int>(Pack(Rgba{{col.r, col.g, col.b, col.a}})));
  const bool opaque = col.a == 255;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t eight;
    std::memcpy(&eight, covs + i, 8);
    if (eight == 0) continue;
    uint8_t* q = p + i * 4;
    if (opaque && eight == ~uint64_t{0}) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), solid);
      continue;
    }
    // Pixels 0, 1 | 4, 5 go through the low unpack and 2, 3 | 6, 7 through the high one; each
    // coverage is spread over its pixel's four lanes to match.
    const __m128i c16 = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(eight)), _mm_setzero_si128());
    const __m128i c2a = _mm_unpacklo_epi16(c16, c16);  // c0 c0 c1 c1 c2 c2 c3 c3
    const __m128i c2b = _mm_unpackhi_epi16(c16, c16);  // c4 c4 c5 c5 c6 c6 c7 c7
    const __m256i covLo = _mm256_set_m128i(_mm_unpacklo_epi32(c2b, c2b), _mm_unpacklo_epi32(c2a, c2a));
    const __m256i covHi = _mm256_set_m128i(_mm_unpackhi_epi32(c2b, c2b), _mm_unpackhi_epi32(c2a, c2a));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    const __m256i lo = OverLanes(_mm256_unpacklo_epi8(d, zero), covLo, colour);
    const __m256i hi = OverLanes(_mm256_unpackhi_epi8(d, zero), covHi, colour);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), _mm256_packus_epi16(lo, hi));
  }
  return n - i;
}
#endif

// Source-over with a coverage per pixel, four pixels per step; a coverage of 0 leaves d as it is.
void OverMask(uint8_t* p, int n, const uint8_t* covs, Color col) {
#ifdef VT_SPAN_AVX2
  if (kHasAvx2 && n >= 8) {
    const int done = n - OverMaskAvx2(p, n, covs, col);
    p += static_cast<ptrdiff_t>(done) * 4;
    covs += done;
    n -= done;
  }
#endif
  int i = 0;
#ifdef __SSE2__
  const __m128i colour = _mm_set_epi16(col.a, col.b, col.g, col.r, col.a, col.b, col.g, col.r);
  const __m128i full = _mm_set1_epi16(255);
  const __m128i zero = _mm_setzero_si128();
  auto div255 = [](__m128i x) { return Div255x8(x); };
  // Two pixels in 16-bit lanes, with their coverages spread over their four channels.
  auto over = [&](__m128i d, __m128i cov) {
    const __m128i src = div255(_mm_mullo_epi16(colour, cov));
    const __m128i srcA = _mm_shufflehi_epi16(_mm_shufflelo_epi16(src, 0xFF), 0xFF);
    return _mm_add_epi16(src, div255(_mm_mullo_epi16(d, _mm_sub_epi16(full, srcA))));
  };
  for (; i + 4 <= n; i += 4) {
    uint32_t four;
    std::memcpy(&four, covs + i, 4);
    if (four == 0) continue;
    uint8_t* q = p + i * 4;
    const __m128i c16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(four)), zero);
    const __m128i c2 = _mm_unpacklo_epi16(c16, c16);  // c0 c0 c1 c1 c2 c2 c3 c3
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i lo = over(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi32(c2, c2));
    const __m128i hi = over(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi32(c2, c2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_packus_epi16(lo, hi));
  }
#endif
  // The last one to three pixels one at a time: a vector load over them would read pixels a
  // shape drawn just before may still be writing, which stalls far longer than the arithmetic.
  for (; i < n; ++i) {
    if (covs[i] != 0) OverPixel(p + i * 4, Scaled(col, covs[i]));
  }
}

}  // namespace

void PixelSpanWriter::SolidSpan(int y, int x, int len, uint8_t cov) {
  if (cov == 0 || y < 0 || y >= dst_.Height()) return;
  const int x0 = std::max(x, 0), x1 = std::min(x + len, dst_.Width());
  if (x1 <= x0) return;
  uint8_t* p = dst_.Row(y) + static_cast<ptrdiff_t>(x0) * 4;
  const int n = x1 - x0;
  switch (blend_) {
    case BlendMode::SourceOver: {
      const Rgba s = Scaled(color_, cov);
      if (s.c[3] == 255) {
        FillRun(p, n, Pack(s));
      } else if (s.c[0] | s.c[1] | s.c[2] | s.c[3]) {
        OverRun(p, n, s);
      }
      break;
    }
    case BlendMode::Lighter:
      AddRun(p, n, Scaled(color_, cov));
      break;
    case BlendMode::Copy:
      if (cov == 255) {
        FillRun(p, n, Pack(Rgba{{color_.r, color_.g, color_.b, color_.a}}));
      } else {
        CopyRun(p, n, color_, cov);
      }
      break;
    case BlendMode::Multiply:
      for (int i = 0; i < n; ++i, p += 4) MultiplyPixel(p, color_, cov);
      break;
  }
}

void PixelSpanWriter::WillPaint(int y, int x0, int x1) {
  if (y < 0 || y >= dst_.Height()) return;
  x0 = std::clamp(x0, 0, dst_.Width() - 1);
  x1 = std::clamp(x1, x0, dst_.Width() - 1);
  const uint8_t* row = dst_.Row(y);
  constexpr int kLine = 64;
  if ((x1 - x0) * 4 <= 8 * kLine) {
    for (int b = x0 * 4; b < x1 * 4 + 4; b += kLine) __builtin_prefetch(row + b, 1);
    __builtin_prefetch(row + x1 * 4, 1);
  } else {
    // A long row: the edges; the run between them streams in by itself.
    __builtin_prefetch(row + x0 * 4, 1);
    __builtin_prefetch(row + x1 * 4, 1);
  }
}

void PixelSpanWriter::MaskSpan(int y, int x, int len, const uint8_t* covs) {
  if (y < 0 || y >= dst_.Height()) return;
  const int x0 = std::max(x, 0), x1 = std::min(x + len, dst_.Width());
  if (x1 <= x0) return;
  covs += x0 - x;
  uint8_t* p = dst_.Row(y) + static_cast<ptrdiff_t>(x0) * 4;
  const int n = x1 - x0;
  switch (blend_) {
    case BlendMode::SourceOver:
      OverMask(p, n, covs, color_);
      break;
    case BlendMode::Lighter:
      for (int i = 0; i < n; ++i, p += 4) {
        if (covs[i] != 0) AddPixel(p, Scaled(color_, covs[i]));
      }
      break;
    case BlendMode::Copy:
      for (int i = 0; i < n; ++i, p += 4) {
        if (covs[i] != 0) CopyPixel(p, color_, covs[i]);
      }
      break;
    case BlendMode::Multiply:
      for (int i = 0; i < n; ++i, p += 4) {
        if (covs[i] != 0) MultiplyPixel(p, color_, covs[i]);
      }
      break;
  }
}

}  // namespace vantrel::engine
