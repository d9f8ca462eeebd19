#include "client/draw/lighting_rows.h"

#include <algorithm>
#include <cstring>

#include "engine/composite_blend.h"
#include "engine/cpu_features.h"

#if defined(__SSE2__)
#include <immintrin.h>
// Gates the vector code. Without SSE2 only the plain loops are built, and Baseline and Best both
// return them.
#define VT_LIGHT_X86 1
#endif

namespace vantrel::client::lightrows {

namespace {

using engine::Div255;

// The sum is formed in int, where it can reach 510, and clamped before narrowing: 200 + 100 is
// stored as 255, where a plain byte sum would wrap to 44.
void addOne(uint8_t* d, const uint8_t* s) {
  for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>(std::min(255, d[c] + s[c]));
}

// Stops after three channels, so the canvas alpha stays as it was.
void multiplyOne(uint8_t* d, const uint8_t* l) {
  for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(Div255(uint32_t{d[c]} * l[c]));
}

// Source-over of the black pixel of alpha a.
void vignetteOne(uint8_t* d, uint32_t a) {
  // With a = 165, inv is 90 and a channel of 200 becomes 18000 / 255, rounded to 71. With a = 0
  // the pixel is unchanged, and an opaque pixel stays opaque at every a.
  const uint32_t inv = 255u - a;
  for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(Div255(d[c] * inv));
  d[3] = static_cast<uint8_t>(std::min<uint32_t>(255u, a + Div255(d[3] * inv)));
}

void addScalar(uint8_t* dst, const uint8_t* src, int n) {
  for (int i = 0; i < n; ++i) addOne(dst + i * 4, src + i * 4);
}
void addLookedScalar(uint8_t* dst, const uint32_t* lut, const uint8_t* texels,
                     const uint16_t* cols, int n) {
  for (int i = 0; i < n; ++i) {
    uint8_t v[4];
    std::memcpy(v, &lut[texels[cols[i] * 4 + 3]], 4);
    addOne(dst + i * 4, v);
  }
}
void multiplyScalar(uint8_t* row, const uint8_t* light, int n) {
  for (int i = 0; i < n; ++i) multiplyOne(row + i * 4, light + i * 4);
}
void multiplyVignetteScalar(uint8_t* row, const uint8_t* light, const uint8_t* vigAlpha, int n) {
  for (int i = 0; i < n; ++i) {
    multiplyOne(row + i * 4, light + i * 4);
    vignetteOne(row + i * 4, vigAlpha[i]);
  }
}

#ifdef VT_LIGHT_X86

// Lanes hold x <= 255·255; (x + 128)·257 >> 16 is x/255 rounded to nearest.
inline __m128i div255(__m128i x) {
  // The largest input plus 128 is 65153, which still fits an unsigned 16-bit lane. For 200 · 100 =
  // 20000 the high half of 20128 · 257 is 78, as 78.43 rounds.
  return _mm_mulhi_epu16(_mm_add_epi16(x, _mm_set1_epi16(128)), _mm_set1_epi16(257));
}

// Each channel of d times the same channel of s, /255. Red and blue sit in the low bytes of the
// 16-bit lanes, green and alpha in the high bytes: two multiplies cover four pixels.
inline __m128i mul4(__m128i d, __m128i s) {
  // Alpha is multiplied too, unlike in multiplyOne. The two agree only because a light alpha of
  // 255 gives back the canvas alpha exactly.
  const __m128i lo = _mm_set1_epi16(0x00FF);
  const __m128i rb = div255(_mm_mullo_epi16(_mm_and_si128(d, lo), _mm_and_si128(s, lo)));
  const __m128i ga = div255(_mm_mullo_epi16(_mm_srli_epi16(d, 8), _mm_srli_epi16(s, 8)));
  return _mm_or_si128(rb, _mm_slli_epi16(ga, 8));
}

// Source-over of the pixels (0, 0, 0, A) onto d, the four A in the low bytes of `four`.
inline __m128i over4(__m128i d, uint32_t four) {
  const __m128i lo = _mm_set1_epi16(0x00FF);
  const __m128i zero = _mm_setzero_si128();
  // Each A alone in its 32-bit lane, then in both 16-bit halves of it.
  __m128i a = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(four)), zero), zero);
  // The source pixel itself: A in the alpha byte and zero colour. It is taken before the next line
  // fills the upper half of each lane.
  const __m128i v = _mm_slli_epi32(a, 24);
  a = _mm_or_si128(a, _mm_slli_epi32(a, 16));
  // Both halves of a pixel's lane now hold 255 − A, so one factor serves red and blue as well as
  // green and alpha.
  const __m128i inv = _mm_sub_epi16(_mm_set1_epi16(255), a);
  const __m128i rb = div255(_mm_mullo_epi16(_mm_and_si128(d, lo), inv));
  const __m128i ga = div255(_mm_mullo_epi16(_mm_srli_epi16(d, 8), inv));
  return _mm_adds_epu8(v, _mm_or_si128(rb, _mm_slli_epi16(ga, 8)));
}

void addSSE2(uint8_t* dst, const uint8_t* src, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    auto* d = reinterpret_cast<__m128i*>(dst + i * 4);
    _mm_storeu_si128(d, _mm_adds_epu8(_mm_loadu_si128(d),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4))));
  }
  // At most three pixels are left here. With n below 4 the loop is skipped and the scalar form
  // does the whole row.
  addScalar(dst + i * 4, src + i * 4, n - i);
}

void addLookedSSE2(uint8_t* dst, const uint32_t* lut, const uint8_t* texels,
                   const uint16_t* cols, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i v = _mm_setr_epi32(static_cast<int>(lut[texels[cols[i] * 4 + 3]]),
                                     static_cast<int>(lut[texels[cols[i + 1] * 4 + 3]]),
                                     static_cast<int>(lut[texels[cols[i + 2] * 4 + 3]]),
                                     static_cast<int>(lut[texels[cols[i + 3] * 4 + 3]]));
    auto* d = reinterpret_cast<__m128i*>(dst + i * 4);
    _mm_storeu_si128(d, _mm_adds_epu8(_mm_loadu_si128(d), v));
  }
  addLookedScalar(dst + i * 4, lut, texels, cols + i, n - i);
}

void multiplySSE2(uint8_t* row, const uint8_t* light, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    auto* d = reinterpret_cast<__m128i*>(row + i * 4);
    _mm_storeu_si128(d, mul4(_mm_loadu_si128(d),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(light + i * 4))));
  }
  multiplyScalar(row + i * 4, light + i * 4, n - i);
}

void multiplyVignetteSSE2(uint8_t* row, const uint8_t* light, const uint8_t* vigAlpha, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    auto* d = reinterpret_cast<__m128i*>(row + i * 4);
    const __m128i m =
        mul4(_mm_loadu_si128(d), _mm_loadu_si128(reinterpret_cast<const __m128i*>(light + i * 4)));
    uint32_t four;
    // Reads exactly four alpha bytes from any address. On this little-endian target the first
    // lands in the lowest byte, which over4 applies to the first pixel.
    std::memcpy(&four, vigAlpha + i, 4);
    _mm_storeu_si128(d, over4(m, four));
  }
  multiplyVignetteScalar(row + i * 4, light + i * 4, vigAlpha + i, n - i);
}

// Enables AVX2 for the marked functions alone, so the rest of the file still runs on a processor
// without it. The helpers carry it as well, since the intrinsics they use require it.
#define VT_AVX2 __attribute__((target("avx2")))

VT_AVX2 inline __m256i div255x8(__m256i x) {
  return _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}

VT_AVX2 inline __m256i mul8(__m256i d, __m256i s) {
  const __m256i lo = _mm256_set1_epi16(0x00FF);
  const __m256i rb =
      div255x8(_mm256_mullo_epi16(_mm256_and_si256(d, lo), _mm256_and_si256(s, lo)));
  const __m256i ga =
      div255x8(_mm256_mullo_epi16(_mm256_srli_epi16(d, 8), _mm256_srli_epi16(s, 8)));
  return _mm256_or_si256(rb, _mm256_slli_epi16(ga, 8));
}

// Source-over of the pixels (0, 0, 0, A) onto d, the eight A at `alpha`.
VT_AVX2 inline __m256i over8(__m256i d, const uint8_t* alpha) {
  const __m256i lo = _mm256_set1_epi16(0x00FF);
  // Loads eight bytes and no more, so the last full group never reads past the row's alphas. The
  // widening keeps their order across both 128-bit halves, which unpacking as in over4 would not.
  __m256i a = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(alpha)));
  const __m256i v = _mm256_slli_epi32(a, 24);
  a = _mm256_or_si256(a, _mm256_slli_epi32(a, 16));
  const __m256i inv = _mm256_sub_epi16(_mm256_set1_epi16(255), a);
  const __m256i rb = div255x8(_mm256_mullo_epi16(_mm256_and_si256(d, lo), inv));
  const __m256i ga = div255x8(_mm256_mullo_epi16(_mm256_srli_epi16(d, 8), inv));
  return _mm256_adds_epu8(v, _mm256_or_si256(rb, _mm256_slli_epi16(ga, 8)));
}

VT_AVX2 void addAVX2(uint8_t* dst, const uint8_t* src, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    auto* d = reinterpret_cast<__m256i*>(dst + i * 4);
    _mm256_storeu_si256(
        d, _mm256_adds_epu8(_mm256_loadu_si256(d),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i * 4))));
  }
  addSSE2(dst + i * 4, src + i * 4, n - i);
}

VT_AVX2 void multiplyAVX2(uint8_t* row, const uint8_t* light, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    auto* d = reinterpret_cast<__m256i*>(row + i * 4);
    _mm256_storeu_si256(
        d, mul8(_mm256_loadu_si256(d),
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(light + i * 4))));
  }
  multiplySSE2(row + i * 4, light + i * 4, n - i);
}

VT_AVX2 void multiplyVignetteAVX2(uint8_t* row, const uint8_t* light, const uint8_t* vigAlpha, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    auto* d = reinterpret_cast<__m256i*>(row + i * 4);
    const __m256i m = mul8(_mm256_loadu_si256(d),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(light + i * 4)));
    _mm256_storeu_si256(d, over8(m, vigAlpha + i));
  }
  multiplyVignetteSSE2(row + i * 4, light + i * 4, vigAlpha + i, n - i);
}

#endif  // VT_LIGHT_X86

}  // namespace

Kernels Baseline() {
#ifdef VT_LIGHT_X86
  return {addSSE2, addLookedSSE2, multiplySSE2, multiplyVignetteSSE2};
#else
  return {addScalar, addLookedScalar, multiplyScalar, multiplyVignetteScalar};
#endif
}

Kernels Best() {
#ifdef VT_LIGHT_X86
  if (engine::CpuHasAvx2()) return {addAVX2, addLookedSSE2, multiplyAVX2, multiplyVignetteAVX2};
#endif
  return Baseline();
}

}  // namespace vantrel::client::lightrows
