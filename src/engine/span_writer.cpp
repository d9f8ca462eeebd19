#include "engine/span_writer.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

void OverRun(uint8_t* p, int n, const Rgba& s) {
#ifdef __SSE2__
  const __m128i vs = _mm_set1_epi32(static_cast<int>(Pack(s)));
  const __m128i inv = _mm_set1_epi16(static_cast<int16_t>(255 - s.c[3]));
  const __m128i half = _mm_set1_epi16(128);
  const __m128i zero = _mm_setzero_si128();
  auto scale = [&](__m128i d16) {
    __m128i t = _mm_add_epi16(_mm_mullo_epi16(d16, inv), half);
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
  };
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
  const __m128i half = _mm_set1_epi16(128);
  const __m128i zero = _mm_setzero_si128();
  auto mix = [&](__m128i d16) {
    __m128i t = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(d16, keep), src), half);
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
  };
  for (; n >= 4; n -= 4, p += 16) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i lo = mix(_mm_unpacklo_epi8(d, zero));
    const __m128i hi = mix(_mm_unpackhi_epi8(d, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; n > 0; --n, p += 4) CopyPixel(p, col, cov);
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

void PixelSpanWriter::MaskSpan(int y, int x, int len, const uint8_t* covs) {
  if (y < 0 || y >= dst_.Height()) return;
  const int x0 = std::max(x, 0), x1 = std::min(x + len, dst_.Width());
  if (x1 <= x0) return;
  covs += x0 - x;
  uint8_t* p = dst_.Row(y) + static_cast<ptrdiff_t>(x0) * 4;
  const int n = x1 - x0;
  switch (blend_) {
    case BlendMode::SourceOver:
      for (int i = 0; i < n; ++i, p += 4) {
        if (covs[i] != 0) OverPixel(p, Scaled(color_, covs[i]));
      }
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
