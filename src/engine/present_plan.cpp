#include "engine/present_plan.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif


namespace vantrel::engine {

PresentPlan PlanPresent(int cw, int ch, int ow, int oh, int maxTexW, int maxTexH) {
  PresentPlan p;
  if (cw <= 0 || ch <= 0 || ow <= 0 || oh <= 0) return p;
  // The picture fills the axis that is tighter and keeps the canvas's shape on the other,
  // rounded to the nearest pixel.
  int64_t w, h;
  if (int64_t{ow} * ch <= int64_t{oh} * cw) {
    w = ow;
    h = (2 * int64_t{ow} * ch + cw) / (2 * int64_t{cw});
  } else {
    h = oh;
    w = (2 * int64_t{oh} * cw + ch) / (2 * int64_t{ch});
  }
  p.w = static_cast<int>(std::clamp<int64_t>(w, 1, ow));
  p.h = static_cast<int>(std::clamp<int64_t>(h, 1, oh));
  p.x = (ow - p.w) / 2;
  p.y = (oh - p.h) / 2;
  if (p.w % cw == 0 && p.h % ch == 0 && p.w / cw == p.h / ch) {
    p.mode = PresentPlan::Mode::Exact;
    p.factor = p.w / cw;
  } else if (p.w < cw || p.h < ch) {
    p.mode = PresentPlan::Mode::Reduce;
    p.factor = 0;
  } else {
    p.mode = PresentPlan::Mode::Sharp;
    int k = std::min(p.w / cw, p.h / ch);
    while (k > 1 && ((maxTexW > 0 && int64_t{k} * cw > maxTexW) || (maxTexH > 0 && int64_t{k} * ch > maxTexH))) --k;
    p.factor = k;
  }
  return p;
}

void OutputToCanvas(const PresentPlan& plan, int cw, int ch, double px, double py, int& cx, int& cy) {
  if (plan.Empty()) {
    cx = cy = 0;
    return;
  }
  const double fx = std::floor((px - plan.x) * cw / plan.w);
  const double fy = std::floor((py - plan.y) * ch / plan.h);
  // Far outside the window (a cursor grabbed elsewhere) stays a plain, bounded number.
  cx = static_cast<int>(std::clamp(std::isfinite(fx) ? fx : 0.0, -1e6, 1e6));
  cy = static_cast<int>(std::clamp(std::isfinite(fy) ? fy : 0.0, -1e6, 1e6));
}

void AreaReducer::build(Taps& t, int srcSize, int dstSize) {
  t.srcSize = srcSize;
  t.dstSize = dstSize;
  // Positions in units of 1/dstSize of a source pixel: destination pixel j covers
  // [j·src, (j+1)·src), source pixel i covers [i·dst, (i+1)·dst). Exact in integers.
  const int64_t src = srcSize, dst = dstSize;
  int count = 1;
  for (int64_t j = 0; j < dst; ++j) {
    count = std::max(count, static_cast<int>(((j + 1) * src - 1) / dst - (j * src) / dst + 1));
  }
  t.count = count;
  t.first.assign(static_cast<size_t>(dstSize), 0);
  t.weight.assign(static_cast<size_t>(dstSize) * static_cast<size_t>(count), 0);
  for (int64_t j = 0; j < dst; ++j) {
    const int64_t a = j * src, b = (j + 1) * src;
    const int64_t i0 = a / dst, i1 = (b - 1) / dst;
    // The window of `count` source indices starts early enough to stay inside the source.
    const int64_t first = std::min(i0, src - count);
    t.first[static_cast<size_t>(j)] = static_cast<int32_t>(first);
    uint16_t* w = t.weight.data() + static_cast<size_t>(j) * static_cast<size_t>(count);
    int sum = 0, heaviest = static_cast<int>(i0 - first);
    for (int64_t i = i0; i <= i1; ++i) {
      const int64_t overlap = std::min(b, (i + 1) * dst) - std::max(a, i * dst);
      const auto k = static_cast<size_t>(i - first);
      w[k] = static_cast<uint16_t>(overlap * 256 / src);
      if (w[k] > w[heaviest]) heaviest = static_cast<int>(k);
      sum += w[k];
    }
    // The rounding left over goes to the heaviest tap, so a flat area stays exactly flat.
    w[heaviest] = static_cast<uint16_t>(w[heaviest] + (256 - sum));
  }
}

namespace {

// One destination row averaged from the source rows the taps name (vertically).
void sumRows(const Image& src, int first, const uint16_t* w, int count, uint8_t* out, size_t bytes) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
  for (; i + 16 <= bytes; i += 16) {
    __m128i lo = half, hi = half;  // at most 255 x 256 + 128: no 16-bit lane overflows
    for (int t = 0; t < count; ++t) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src.Row(first + t) + i));
      const __m128i k = _mm_set1_epi16(static_cast<int16_t>(w[t]));
      lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), k));
      hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), k));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8)));
  }
#endif
  for (; i < bytes; ++i) {
    uint32_t v = 128;
    for (int t = 0; t < count; ++t) v += uint32_t{src.Row(first + t)[i]} * w[t];
    out[i] = static_cast<uint8_t>(v >> 8);
  }
}

#if defined(__SSE2__)
// One destination row from the averaged source row, four source pixels to each destination
// pixel (the spare bytes keep the last load inside the row): each channel times its pixel's
// weight, the four summed, at most 255 x 256 + 128 in a 16-bit lane. Returns how many pixels
// it wrote.
int sumColumnsSSE2(const uint8_t* row, const int32_t* first, const uint16_t* lanes, int dw, uint8_t* out) {
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
  for (int i = 0; i < dw; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + static_cast<size_t>(first[i]) * 4));
    const uint16_t* k = lanes + static_cast<size_t>(i) * 16;
    __m128i s = _mm_add_epi16(
        _mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), _mm_loadu_si128(reinterpret_cast<const __m128i*>(k))),
        _mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + 8))));
    s = _mm_add_epi16(_mm_add_epi16(s, _mm_srli_si128(s, 8)), half);
    const int px = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_srli_epi16(s, 8), zero));
    std::memcpy(out + 4 * static_cast<size_t>(i), &px, 4);
  }
  return dw;
}

#endif

}  // namespace

void AreaReducer::Reduce(const Image& src, Image& dst) {
  const int sw = src.Width(), sh = src.Height(), dw = dst.Width(), dh = dst.Height();
  if (src.Empty() || dst.Empty() || dw > sw || dh > sh) return;
  if (cols_.srcSize != sw || cols_.dstSize != dw) {
    build(cols_, sw, dw);
    colLanes_.clear();
    if (cols_.count <= 4) {
      colLanes_.assign(static_cast<size_t>(dw) * 16, 0);
      for (size_t j = 0; j < static_cast<size_t>(dw); ++j) {
        for (size_t t = 0; t < static_cast<size_t>(cols_.count); ++t) {
          for (size_t c = 0; c < 4; ++c) colLanes_[j * 16 + t * 4 + c] = cols_.weight[j * cols_.count + t];
        }
      }
    }
  }
  if (rows_.srcSize != sh || rows_.dstSize != dh) build(rows_, sh, dh);
  const size_t rowBytes = static_cast<size_t>(sw) * 4;
  row_.assign(rowBytes + 16, 0);
  for (int j = 0; j < dh; ++j) {
    const auto jj = static_cast<size_t>(j);
    sumRows(src, rows_.first[jj], rows_.weight.data() + jj * static_cast<size_t>(rows_.count), rows_.count,
            row_.data(), rowBytes);
    uint8_t* out = dst.Row(j);
    int i = 0;
#if defined(__SSE2__)
    if (!colLanes_.empty()) {
      i = sumColumnsSSE2(row_.data(), cols_.first.data(), colLanes_.data(), dw, out);
    }
#endif
    for (; i < dw; ++i) {
      const uint8_t* p = row_.data() + static_cast<size_t>(cols_.first[static_cast<size_t>(i)]) * 4;
      const uint16_t* w = cols_.weight.data() + static_cast<size_t>(i) * static_cast<size_t>(cols_.count);
      for (int c = 0; c < 4; ++c) {
        uint32_t v = 128;
        for (int t = 0; t < cols_.count; ++t) v += uint32_t{p[4 * t + c]} * w[t];
        out[4 * static_cast<size_t>(i) + static_cast<size_t>(c)] = static_cast<uint8_t>(v >> 8);
      }
    }
  }
}

}  // namespace vantrel::engine
