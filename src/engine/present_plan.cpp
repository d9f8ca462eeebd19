#include "engine/present_plan.h"

#include <algorithm>
#include <cmath>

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
  t.first.assign(static_cast<size_t>(dstSize), 0);
  t.offset.assign(static_cast<size_t>(dstSize) + 1, 0);
  t.weight.clear();
  // Positions in units of 1/dstSize of a source pixel: destination pixel j covers
  // [j·src, (j+1)·src), source pixel i covers [i·dst, (i+1)·dst). Exact in integers.
  const int64_t src = srcSize, dst = dstSize;
  for (int64_t j = 0; j < dst; ++j) {
    const int64_t a = j * src, b = (j + 1) * src;
    const int64_t i0 = a / dst, i1 = (b - 1) / dst;
    t.first[static_cast<size_t>(j)] = static_cast<int32_t>(i0);
    t.offset[static_cast<size_t>(j)] = static_cast<int32_t>(t.weight.size());
    int sum = 0;
    size_t heaviest = t.weight.size();
    for (int64_t i = i0; i <= i1; ++i) {
      const int64_t overlap = std::min(b, (i + 1) * dst) - std::max(a, i * dst);
      const auto w = static_cast<uint16_t>(overlap * 256 / src);
      if (heaviest == t.weight.size() || w > t.weight[heaviest]) heaviest = t.weight.size();
      t.weight.push_back(w);
      sum += w;
    }
    // The rounding left over goes to the heaviest tap, so a flat area stays exactly flat.
    t.weight[heaviest] = static_cast<uint16_t>(t.weight[heaviest] + (256 - sum));
  }
  t.offset[static_cast<size_t>(dst)] = static_cast<int32_t>(t.weight.size());
}

void AreaReducer::Reduce(const Image& src, Image& dst) {
  const int sw = src.Width(), sh = src.Height(), dw = dst.Width(), dh = dst.Height();
  if (src.Empty() || dst.Empty() || dw > sw || dh > sh) return;
  if (cols_.srcSize != sw || cols_.dstSize != dw) build(cols_, sw, dw);
  if (rows_.srcSize != sh || rows_.dstSize != dh) build(rows_, sh, dh);
  const size_t rowBytes = static_cast<size_t>(sw) * 4;
  rowAcc_.resize(rowBytes);
  for (int j = 0; j < dh; ++j) {
    // Vertical: the source rows this row covers, weighted, into one row of 16-bit sums
    // (at most 255 x 256).
    std::fill(rowAcc_.begin(), rowAcc_.end(), uint16_t{0});
    const int first = rows_.first[static_cast<size_t>(j)];
    const int from = rows_.offset[static_cast<size_t>(j)], to = rows_.offset[static_cast<size_t>(j) + 1];
    for (int t = from; t < to; ++t) {
      const uint16_t w = rows_.weight[static_cast<size_t>(t)];
      if (w == 0) continue;
      const uint8_t* s = src.Row(first + (t - from));
      uint16_t* acc = rowAcc_.data();
      for (size_t k = 0; k < rowBytes; ++k) acc[k] = static_cast<uint16_t>(acc[k] + s[k] * w);
    }
    // Horizontal: each destination pixel from the columns it covers.
    uint8_t* out = dst.Row(j);
    for (int i = 0; i < dw; ++i) {
      const int c0 = cols_.first[static_cast<size_t>(i)];
      const int cf = cols_.offset[static_cast<size_t>(i)], ct = cols_.offset[static_cast<size_t>(i) + 1];
      uint32_t r = 0, g = 0, b = 0, a = 0;
      const uint16_t* p = rowAcc_.data() + static_cast<size_t>(c0) * 4;
      for (int t = cf; t < ct; ++t, p += 4) {
        const uint32_t w = cols_.weight[static_cast<size_t>(t)];
        r += p[0] * w;
        g += p[1] * w;
        b += p[2] * w;
        a += p[3] * w;
      }
      out[0] = static_cast<uint8_t>((r + 32768) >> 16);
      out[1] = static_cast<uint8_t>((g + 32768) >> 16);
      out[2] = static_cast<uint8_t>((b + 32768) >> 16);
      out[3] = static_cast<uint8_t>((a + 32768) >> 16);
      out += 4;
    }
  }
}

}  // namespace vantrel::engine
