/*
 * Scales and blends rows of premultiplied RGBA8 pixels, using SIMD loops for whole groups and
 * per-pixel code for what is left over. BlendRow chooses a loop by mode; for SourceOver the AVX2
 * loop takes groups of eight, the SSE2 loop groups of four, and blendOne the last pixels. ScaleRow
 * cleans the factors once and then works the same way through scaleChannel. A rounding change in
 * one path has to be made in the others too, or a pixel's value would depend on row length and
 * processor.
 */
#include "engine/composite_blend.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VT_BLEND_AVX2 1
#endif

#include "engine/cpu_features.h"

namespace vantrel::engine {

namespace {

// A colour-scale factor as the pixel loops use it: NaN and negatives give 0, and anything above
// 255 saturates every non-zero channel anyway, so the product stays small and exact.
float usableFactor(float k) {
  // Tested first because comparisons with NaN are false, so clamp would pass it on to a cast to
  // int, which is undefined.
  if (std::isnan(k)) return 0;
  return std::clamp(k, 0.0f, 255.0f);
}

// Adding 0.5 and truncating rounds halves up: 101 · 0.5 = 50.5 becomes 51. The cap comes before
// the casts, so 200 · 1.5 gives 255 instead of wrapping. scaleSSE2 repeats these steps in the same
// order.
uint8_t scaleChannel(uint8_t s, float k) {
  float v = static_cast<float>(s) * k;
  v = v + 0.5f;
  v = std::min(v, 255.0f);
  return static_cast<uint8_t>(static_cast<int>(v));
}

void blendOne(uint8_t* d, const uint8_t* s, BlendMode mode) {
  switch (mode) {
    case BlendMode::SourceOver: {
      const uint32_t inv = 255u - s[3];
      for (int c = 0; c < 4; ++c) {
        // With s = 100, alpha 128 and d = 200, inv is 127 and 200·127/255 rounds to 100, giving
        // 200. The cap matters when a colour exceeds its alpha: s = 255, alpha 0 and d = 10 would
        // reach 265.
        d[c] = static_cast<uint8_t>(std::min<uint32_t>(255u, s[c] + Div255(d[c] * inv)));
      }
      break;
    }
    case BlendMode::Lighter:
      for (int c = 0; c < 4; ++c) {
        d[c] = static_cast<uint8_t>(std::min<uint32_t>(255u, uint32_t{s[c]} + d[c]));
      }
      break;
    case BlendMode::Multiply:
      // Source alpha plays no part, so an all-zero source pixel turns the destination colour black
      // and leaves its alpha alone.
      for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(Div255(uint32_t{s[c]} * d[c]));
      break;
    case BlendMode::Copy:
      std::memcpy(d, s, 4);
      break;
  }
}

#ifdef __SSE2__

// x / 255 rounded to nearest in each 16-bit lane (x <= 255·255), as Div255.
inline __m128i div255x16(__m128i x) {
  // The sums stay within 16 bits: 65025 + 128 = 65153, plus 65153 >> 8 = 254, is 65407. Lanes can
  // exceed 32767, so the shifts must be logical, not arithmetic.
  x = _mm_add_epi16(x, _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
}

void sourceOverSSE2(uint8_t* dst, const uint8_t* src, int n) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i v255 = _mm_set1_epi16(255);
  const __m128i ones = _mm_set1_epi8(static_cast<char>(0xFF));
  const __m128i lowBytes = _mm_set1_epi16(0x00FF);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
    // Compares all sixteen bytes, not just alpha, because a pixel with alpha 0 and a non-zero
    // colour still adds light.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(s, zero)) == 0xFFFF) continue;  // fully transparent
    __m128i* dp = reinterpret_cast<__m128i*>(dst + i * 4);
    // The mask has one bit per byte, and 0x8888 picks the four alpha bytes. At alpha 255 the
    // destination's share is zero, so the source can be stored without reading dst.
    if ((_mm_movemask_epi8(_mm_cmpeq_epi8(s, ones)) & 0x8888) == 0x8888) {  // all opaque
      _mm_storeu_si128(dp, s);
      continue;
    }
    // Channels spread over 16-bit lanes in place: red/blue and green/alpha, no unpacking.
    const __m128i d = _mm_loadu_si128(dp);
    // Moves alpha to the bottom of each pixel and copies it to the upper half, 0x000000AA to
    // 0x00AA00AA, so both 16-bit lanes get the same multiplier.
    __m128i a = _mm_srli_epi32(s, 24);
    a = _mm_or_si128(a, _mm_slli_epi32(a, 16));
    const __m128i inv = _mm_sub_epi16(v255, a);
    const __m128i rb = div255x16(_mm_mullo_epi16(_mm_and_si128(d, lowBytes), inv));
    const __m128i ga = div255x16(_mm_mullo_epi16(_mm_srli_epi16(d, 8), inv));
    // Green and alpha return to the odd bytes, where rb is zero, so OR joins the halves. The
    // saturating add is blendOne's cap at 255.
    _mm_storeu_si128(dp, _mm_adds_epu8(s, _mm_or_si128(rb, _mm_slli_epi16(ga, 8))));
  }
  for (; i < n; ++i) blendOne(dst + i * 4, src + i * 4, BlendMode::SourceOver);
}

#ifdef VT_BLEND_AVX2
// div255x16 in twice the lanes.
__attribute__((target("avx2"))) inline __m256i div255x32(__m256i x) {
  x = _mm256_add_epi16(x, _mm256_set1_epi16(128));
  return _mm256_srli_epi16(_mm256_add_epi16(x, _mm256_srli_epi16(x, 8)), 8);
}

// sourceOverSSE2's arithmetic eight pixels at a time, for processors with AVX2; returns how many
// pixels it did (a multiple of eight), leaving the rest to the caller.
__attribute__((target("avx2"))) int sourceOverAVX2(uint8_t* dst, const uint8_t* src, int n) {
  const __m256i v255 = _mm256_set1_epi16(255);
  const __m256i ones = _mm256_set1_epi8(static_cast<char>(0xFF));
  const __m256i lowBytes = _mm256_set1_epi16(0x00FF);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i * 4));
    // testz is non-zero only when every bit of s is zero, the same condition as the SSE2 skip.
    if (_mm256_testz_si256(s, s)) continue;  // fully transparent
    __m256i* dp = reinterpret_cast<__m256i*>(dst + i * 4);
    const auto opaque = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(s, ones)));
    if ((opaque & 0x88888888u) == 0x88888888u) {
      _mm256_storeu_si256(dp, s);
      continue;
    }
    const __m256i d = _mm256_loadu_si256(dp);
    // These steps stay within each 32-bit pixel, so the split of the register into two 128-bit
    // halves cannot reorder pixels.
    __m256i a = _mm256_srli_epi32(s, 24);
    a = _mm256_or_si256(a, _mm256_slli_epi32(a, 16));
    const __m256i inv = _mm256_sub_epi16(v255, a);
    const __m256i rb = div255x32(_mm256_mullo_epi16(_mm256_and_si256(d, lowBytes), inv));
    const __m256i ga = div255x32(_mm256_mullo_epi16(_mm256_srli_epi16(d, 8), inv));
    _mm256_storeu_si256(dp, _mm256_adds_epu8(s, _mm256_or_si256(rb, _mm256_slli_epi16(ga, 8))));
  }
  return i;
}
// Set during static initialisation. A BlendRow call made before that reads false and takes the
// SSE2 loop, which produces the same bytes.
const bool kHasAvx2 = CpuHasAvx2();
#endif

void lighterSSE2(uint8_t* dst, const uint8_t* src, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
    __m128i* dp = reinterpret_cast<__m128i*>(dst + i * 4);
    _mm_storeu_si128(dp, _mm_adds_epu8(s, _mm_loadu_si128(dp)));
  }
  for (; i < n; ++i) blendOne(dst + i * 4, src + i * 4, BlendMode::Lighter);
}

// There is no skip for transparent groups as in SourceOver, since zero source pixels still change
// the destination.
void multiplySSE2(uint8_t* dst, const uint8_t* src, int n) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
    __m128i* dp = reinterpret_cast<__m128i*>(dst + i * 4);
    const __m128i d = _mm_loadu_si128(dp);
    // Interleaving with zero widens bytes to 16 bits so the products fit; the low half holds
    // pixels 0 and 1, the high half 2 and 3.
    const __m128i rlo =
        div255x16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero)));
    const __m128i rhi =
        div255x16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero)));
    // Packing restores pixel order. The alpha products are then masked out and replaced by the
    // destination's own alpha.
    const __m128i colour = _mm_andnot_si128(alphaMask, _mm_packus_epi16(rlo, rhi));
    _mm_storeu_si128(dp, _mm_or_si128(colour, _mm_and_si128(d, alphaMask)));
  }
  for (; i < n; ++i) blendOne(dst + i * 4, src + i * 4, BlendMode::Multiply);
}

void scaleSSE2(uint8_t* out, const uint8_t* src, int n, const float k[4]) {
  const __m128i zero = _mm_setzero_si128();
  const __m128 kv = _mm_loadu_ps(k);
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 top = _mm_set1_ps(255.0f);
  // Takes one pixel as four 32-bit integers, so each channel lines up with its factor in kv. The
  // cvtt form truncates, like the cast in scaleChannel.
  auto lane = [&](__m128i px16) {
    __m128 f = _mm_mul_ps(_mm_cvtepi32_ps(px16), kv);
    f = _mm_min_ps(_mm_add_ps(f, half), top);
    return _mm_cvttps_epi32(f);
  };
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    // All four pixels are loaded before any is written, which lets out equal src.
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
    const __m128i lo = _mm_unpacklo_epi8(p, zero), hi = _mm_unpackhi_epi8(p, zero);
    // Values are already within 0..255, so neither signed packing here nor the unsigned packing
    // below alters them.
    const __m128i a = _mm_packs_epi32(lane(_mm_unpacklo_epi16(lo, zero)),
                                      lane(_mm_unpackhi_epi16(lo, zero)));
    const __m128i b = _mm_packs_epi32(lane(_mm_unpacklo_epi16(hi, zero)),
                                      lane(_mm_unpackhi_epi16(hi, zero)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), _mm_packus_epi16(a, b));
  }
  for (; i < n; ++i) {
    for (int c = 0; c < 4; ++c) out[i * 4 + c] = scaleChannel(src[i * 4 + c], k[c]);
  }
}

#endif  // __SSE2__

}  // namespace

bool IsIdentityScale(const ColorScale& cs) {
  // The test is exact: a factor of 1.001 gives false even though every byte would round back to
  // itself, and NaN gives false too.
  return cs.r == 1 && cs.g == 1 && cs.b == 1 && cs.a == 1;
}

namespace scalar {

void ScaleRow(uint8_t* out, const uint8_t* src, int n, const ColorScale& cs) {
  const float k[4] = {usableFactor(cs.r), usableFactor(cs.g), usableFactor(cs.b),
                      usableFactor(cs.a)};
  for (int i = 0; i < n; ++i) {
    for (int c = 0; c < 4; ++c) out[i * 4 + c] = scaleChannel(src[i * 4 + c], k[c]);
  }
}

void BlendRow(uint8_t* dst, const uint8_t* src, int n, BlendMode mode) {
  if (mode == BlendMode::Copy) {
    // The n > 0 test keeps a negative count from becoming a huge size_t.
    if (n > 0 && dst != src) std::memmove(dst, src, static_cast<size_t>(n) * 4);
    return;
  }
  for (int i = 0; i < n; ++i) blendOne(dst + i * 4, src + i * 4, mode);
}

}  // namespace scalar

void ScaleRow(uint8_t* out, const uint8_t* src, int n, const ColorScale& cs) {
#ifdef __SSE2__
  const float k[4] = {usableFactor(cs.r), usableFactor(cs.g), usableFactor(cs.b),
                      usableFactor(cs.a)};
  scaleSSE2(out, src, n, k);
#else
  scalar::ScaleRow(out, src, n, cs);
#endif
}

void BlendRow(uint8_t* dst, const uint8_t* src, int n, BlendMode mode) {
  if (n <= 0) return;
#ifdef __SSE2__
  switch (mode) {
    case BlendMode::SourceOver: {
#ifdef VT_BLEND_AVX2
      // For n = 23 the AVX2 loop does 16 pixels, the SSE2 loop 4 and blendOne 3. The pointers and
      // n must advance together, and a remainder of 0 is harmless.
      if (kHasAvx2 && n >= 8) {
        const int done = sourceOverAVX2(dst, src, n);
        dst += static_cast<ptrdiff_t>(done) * 4;
        src += static_cast<ptrdiff_t>(done) * 4;
        n -= done;
      }
#endif
      sourceOverSSE2(dst, src, n);
      return;
    }
    case BlendMode::Lighter: lighterSSE2(dst, src, n); return;
    case BlendMode::Multiply: multiplySSE2(dst, src, n); return;
    // Leaves the switch to reach the memmove in scalar::BlendRow.
    case BlendMode::Copy: break;
  }
#endif
  scalar::BlendRow(dst, src, n, mode);
}

void BlendPixel(uint8_t* dst, const uint8_t* src, BlendMode mode) { blendOne(dst, src, mode); }

// Repeats the pixel in a 64-pixel buffer so solid spans use the row loops; n = 150 becomes runs of
// 64, 64 and 22. Only min(n, 64) entries are filled, and no run reads beyond them.
void BlendSolidRow(uint8_t* dst, Color color, int n, BlendMode mode) {
  constexpr int kChunk = 64;
  uint8_t run[kChunk * 4];
  const uint8_t px[4] = {color.r, color.g, color.b, color.a};
  for (int i = 0; i < std::min(n, kChunk); ++i) std::memcpy(run + i * 4, px, 4);
  for (int i = 0; i < n; i += kChunk) BlendRow(dst + i * 4, run, std::min(kChunk, n - i), mode);
}

}  // namespace vantrel::engine
