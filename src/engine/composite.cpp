// DrawImage: nearest-neighbour image drawing through an affine transform.
//
// Both paths decide coverage and sampling with the same inverse mapping (sourcePoint), so an
// axis-aligned transform drawn through the general path gives the same pixels as the fast path.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VT_GATHER_SSSE3 1
#endif

#include "engine/composite_blend.h"
#include "engine/cpu_features.h"
#include "engine/draw_bounds.h"
#include "engine/image.h"

namespace vantrel::engine {

namespace {

// The source position of destination pixel (X, Y): its centre through the inverse transform.
inline void sourcePoint(const GeoM& inv, int x, int y, double& sx, double& sy) {
  const double px = x + 0.5, py = y + 0.5;
  sx = inv.a * px + inv.c * py + inv.tx;
  sy = inv.b * px + inv.d * py + inv.ty;
}

// The source column or row containing coordinate v, or -1 when v is outside [0, size).
inline int sourceIndex(double v, int size) {
  if (!(v >= 0) || !(v < size)) return -1;
  return static_cast<int>(v);  // v >= 0, so truncation is floor
}

// Clamps a real destination coordinate into [lo, hi] before it becomes an int.
inline int clampCoord(double v, int lo, int hi) {
  if (!(v > lo)) return lo;
  if (!(v < hi)) return hi;
  return static_cast<int>(v);
}

// Whether the bytes of two views overlap, so that writing one could change what the other reads.
bool bytesOverlap(const Image& a, const Image& b) {
  if (!a.SharesPixelsWith(b)) return false;
  const uint8_t* a0 = a.Row(0);
  const uint8_t* a1 = a.Row(a.Height() - 1) + static_cast<ptrdiff_t>(a.Width()) * 4;
  const uint8_t* b0 = b.Row(0);
  const uint8_t* b1 = b.Row(b.Height() - 1) + static_cast<ptrdiff_t>(b.Width()) * 4;
  return a0 < b1 && b0 < a1;
}


// Gathering the source pixels of a row of destination pixels, cols[i] being the source column of
// destination pixel i. When magnifying, the four columns of a group lie within four pixels of
// the group's first one, so a group is one 16-byte load and one byte shuffle; the shuffles are
// made once per draw.
class RowGather {
 public:
  // cols: the n source columns, relative to the start of the rows gathered from; readable: how
  // many pixels from that start a row holds (loads never go past it).
  // shuffles: scratch memory for the shuffles, kept by the caller.
  RowGather(const std::vector<int>& cols, int n, int readable, std::vector<uint8_t>& shuffles)
      : cols_(cols), n_(n), shuffles_(shuffles) {
    shuffles_.clear();
#ifdef VT_GATHER_SSSE3
    if (!CpuHasAvx2()) return;
    for (int g = 0; g + 4 <= n; g += 4) {
      const int base = cols[g];
      bool near = base + 4 <= readable;
      for (int k = 1; k < 4; ++k) near = near && cols[g + k] >= base && cols[g + k] - base <= 3;
      if (!near) break;  // minifying or at the end of the readable pixels: the rest one by one
      for (int k = 0; k < 4; ++k) {
        for (int b = 0; b < 4; ++b) shuffles_.push_back(static_cast<uint8_t>((cols[g + k] - base) * 4 + b));
      }
    }
#else
    (void)readable;
#endif
  }

  void Gather(uint8_t* out, const uint8_t* row) const {
    int i = 0;
#ifdef VT_GATHER_SSSE3
    i = gatherShuffled(out, row);
#endif
    for (; i < n_; ++i) std::memcpy(out + i * 4, row + cols_[i] * 4, 4);
  }

 private:
#ifdef VT_GATHER_SSSE3
  __attribute__((target("ssse3"))) int gatherShuffled(uint8_t* out, const uint8_t* row) const {
    const int groups = static_cast<int>(shuffles_.size() / 16);
    for (int g = 0; g < groups; ++g) {
      const __m128i ctl = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffles_.data() + g * 16));
      const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + cols_[g * 4] * 4));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + g * 16), _mm_shuffle_epi8(px, ctl));
    }
    return groups * 4;
  }
#endif
  const std::vector<int>& cols_;
  int n_;
  std::vector<uint8_t>& shuffles_;  // 16 bytes per group of four pixels
};

// Working memory of the axis-aligned draws of one thread: buffers only, kept to spare
// allocations per draw; every draw sizes and fills what it uses.
struct AxisScratch {
  std::vector<int> cols, gatherCols;
  std::vector<uint8_t> rowBuf, srcBuf, shuffles;
};
thread_local AxisScratch tAxis;

// Axis-aligned transforms: the source column of every destination column is computed once,
// then each destination row blends one prepared source row (gathered and colour-scaled once per
// distinct source row).
void drawAxisAligned(Image& dst, const Image& src, const GeoM& inv, const DestBox& box,
                     const DrawImageOptions& opts) {
  std::vector<int>& cols = tAxis.cols;
  cols.clear();
  int x0 = box.x1, x1 = box.x0;  // the run of columns that sample the source
  for (int x = box.x0; x < box.x1; ++x) {
    double sx, sy;
    sourcePoint(inv, x, box.y0, sx, sy);
    const int col = sourceIndex(sx, src.Width());
    if (col < 0) continue;
    if (x0 > x) x0 = x;
    x1 = x + 1;
    cols.push_back(col);
  }
  const int n = x1 - x0;
  if (n <= 0) return;
  // The mapping is monotonic, so the sampled columns are one run of n entries.
  bool contiguous = true;
  for (int i = 1; i < n && contiguous; ++i) contiguous = cols[i] == cols[i - 1] + 1;
  const bool scaled = !IsIdentityScale(opts.colorScale);
  // Scaling commutes with gathering: when magnifying, scale the m source pixels the row reads
  // rather than the n destination pixels they spread over.
  const int cmin = std::min(cols.front(), cols.back());
  const int m = std::max(cols.front(), cols.back()) - cmin + 1;
  const bool scaleSource = scaled && !contiguous && m < n;

  std::vector<uint8_t>& rowBuf = tAxis.rowBuf;
  std::vector<uint8_t>& srcBuf = tAxis.srcBuf;
  const bool buffered = !contiguous || scaled;
  if (buffered) rowBuf.resize(static_cast<size_t>(n) * 4);
  // The scaled source pixels of a row, with room for a last four-pixel load.
  if (scaleSource) srcBuf.resize(static_cast<size_t>(m + 4) * 4);
  std::vector<int>& gatherCols = tAxis.gatherCols;
  gatherCols.clear();
  if (!contiguous) {
    gatherCols.assign(cols.begin(), cols.end());
    if (scaleSource) {
      for (int& c : gatherCols) c -= cmin;
    }
  }
  const RowGather gather(gatherCols, contiguous ? 0 : n, scaleSource ? m + 4 : src.Width(),
                         tAxis.shuffles);
  int preparedRow = -1;
  for (int y = box.y0; y < box.y1; ++y) {
    double sx, sy;
    sourcePoint(inv, x0, y, sx, sy);
    const int row = sourceIndex(sy, src.Height());
    if (row < 0) continue;
    const uint8_t* srow = src.Row(row);
    const uint8_t* span = srow + static_cast<ptrdiff_t>(cols[0]) * 4;
    if (buffered) {
      if (row != preparedRow) {
        if (contiguous) {
          ScaleRow(rowBuf.data(), span, n, opts.colorScale);
        } else if (scaleSource) {
          ScaleRow(srcBuf.data(), srow + static_cast<ptrdiff_t>(cmin) * 4, m, opts.colorScale);
          gather.Gather(rowBuf.data(), srcBuf.data());
        } else {
          gather.Gather(rowBuf.data(), srow);
          if (scaled) ScaleRow(rowBuf.data(), rowBuf.data(), n, opts.colorScale);
        }
        preparedRow = row;
      }
      span = rowBuf.data();
    }
    BlendRow(dst.Row(y) + static_cast<ptrdiff_t>(x0) * 4, span, n, opts.blend);
  }
}

// Any other affine transform: every pixel of the box is mapped back on its own; runs of
// consecutive covered pixels are gathered, scaled and blended together.
void drawAffine(Image& dst, const Image& src, const GeoM& inv, const DestBox& box,
                const DrawImageOptions& opts) {
  const int w = box.x1 - box.x0;
  if (w <= 0) return;
  std::vector<uint8_t> run(static_cast<size_t>(w) * 4);
  const bool scaled = !IsIdentityScale(opts.colorScale);
  for (int y = box.y0; y < box.y1; ++y) {
    uint8_t* drow = dst.Row(y);
    int start = -1, len = 0;
    auto flush = [&] {
      if (len == 0) return;
      if (scaled) ScaleRow(run.data(), run.data(), len, opts.colorScale);
      BlendRow(drow + static_cast<ptrdiff_t>(start) * 4, run.data(), len, opts.blend);
      len = 0;
    };
    for (int x = box.x0; x < box.x1; ++x) {
      double sx, sy;
      sourcePoint(inv, x, y, sx, sy);
      const int col = sourceIndex(sx, src.Width()), row = sourceIndex(sy, src.Height());
      if (col < 0 || row < 0) {
        flush();
        continue;
      }
      if (len == 0) start = x;
      std::memcpy(&run[static_cast<size_t>(len) * 4], src.Row(row) + col * 4, 4);
      ++len;
    }
    flush();
  }
}

}  // namespace

DestBox destinationBox(const GeoM& m, int sw, int sh, int dw, int dh) {
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  const double cx[4] = {0, double(sw), 0, double(sw)}, cy[4] = {0, 0, double(sh), double(sh)};
  for (int i = 0; i < 4; ++i) {
    double x, y;
    m.Apply(cx[i], cy[i], x, y);
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  }
  return {clampCoord(std::floor(minX) - 1, 0, dw), clampCoord(std::floor(minY) - 1, 0, dh),
          clampCoord(std::ceil(maxX) + 1, 0, dw), clampCoord(std::ceil(maxY) + 1, 0, dh)};
}

void DrawImage(Image& dst, const Image& src, const DrawImageOptions& opts) {
  if (dst.Empty() || src.Empty()) return;
  const GeoM& m = opts.geom;
  if (!m.IsFinite()) return;
  GeoM inv = m;
  if (!inv.Invert() || !inv.IsFinite()) return;
  const DestBox box = destinationBox(m, src.Width(), src.Height(), dst.Width(), dst.Height());
  if (box.x0 >= box.x1 || box.y0 >= box.y1) return;

  // Reading pixels that this draw overwrites would smear them: draw from a copy instead.
  const Image source = bytesOverlap(src, dst) ? src.Clone() : src;
  if (m.IsAxisAligned()) {
    drawAxisAligned(dst, source, inv, box, opts);
  } else {
    drawAffine(dst, source, inv, box, opts);
  }
}

}  // namespace vantrel::engine
