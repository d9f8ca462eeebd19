#include "engine/raster_scan.h"

#include "engine/shape_cache.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vantrel::engine {

namespace {

// Cells converted per band: about 256 KB of accumulators, whatever the canvas size.
constexpr int kBandCells = 1 << 16;
// Edge lists above this many entries are released after use instead of kept for the next shape.
constexpr size_t kKeepEdges = size_t{1} << 16;
// Shapes at most this wide are swept densely: every cell of a row, in one coverage run.
constexpr int kDenseWidth = 64;
// Room past the end of the row buffers for four-wide loads and stores.
constexpr size_t kPad = 4;

inline uint8_t CoverageOf(float acc, bool antialias) {
  const float v = std::fabs(acc);
  if (!antialias) return v > 0.5f ? 255 : 0;
  return v >= 1 ? 255 : static_cast<uint8_t>(v * 255 + 0.5f);
}

// Adds the area a segment from (xa, top) to (xb, top + |d|) covers in the cells of one row, as
// differences between neighbouring cells: a running sum along the row then gives each cell's
// coverage. d is the segment's height, signed by its direction; both x lie in [0, maxX].
template <typename Mark>
inline void AddRowSegment(float* cells, float xa, float xb, float d, Mark mark) {
  const float x0 = std::min(xa, xb), x1 = std::max(xa, xb);
  const int i0 = static_cast<int>(x0);
  if (x1 <= static_cast<float>(i0 + 1)) {
    // Within one cell: the covered part right of the segment is a trapezoid.
    const float xm = 0.5f * (x0 + x1) - static_cast<float>(i0);
    cells[i0] += d * (1 - xm);
    cells[i0 + 1] += d * xm;
    mark(i0);
    mark(i0 + 1);
    return;
  }
  // Across cells: a triangle in the first cell, equal steps in the middle, the rest in the last
  // one; k is the height gained per unit of x. The shares always add up to d.
  const float k = d / (x1 - x0);
  int i1 = static_cast<int>(x1);  // x1 >= 0: truncation is floor; then up to the ceiling
  if (static_cast<float>(i1) < x1) ++i1;
  const float f0 = 1 - (x0 - static_cast<float>(i0));
  const float f1 = x1 - static_cast<float>(i1) + 1;
  const float a0 = 0.5f * k * f0 * f0;
  const float am = 0.5f * k * f1 * f1;
  cells[i0] += a0;
  mark(i0);
  if (i1 == i0 + 2) {
    cells[i0 + 1] += d - a0 - am;
    mark(i0 + 1);
  } else {
    const float a1 = k * (f0 + 0.5f);
    cells[i0 + 1] += a1 - a0;
    mark(i0 + 1);
    for (int i = i0 + 2; i < i1 - 1; ++i) {
      cells[i] += k;
      mark(i);
    }
    const float a2 = a1 + static_cast<float>(i1 - i0 - 3) * k;
    cells[i1 - 1] += d - a2 - am;
    mark(i1 - 1);
  }
  cells[i1] += am;
  mark(i1);
}

}  // namespace

void Rasterizer::Reset() {
  if (edges_.capacity() > kKeepEdges) edges_ = {};
  if (pieces_.capacity() > kKeepEdges) pieces_ = {};
  edges_.clear();
  poisoned_ = false;
  minX_ = minY_ = std::numeric_limits<float>::infinity();
  maxX_ = maxY_ = -std::numeric_limits<float>::infinity();
}

inline void Rasterizer::PushEdge(float x0, float y0, float x1, float y1) {
  // x − x is 0 for every finite x and NaN otherwise (also for doubles beyond float range).
  if (!((x0 - x0) + (y0 - y0) + (x1 - x1) + (y1 - y1) == 0)) {
    poisoned_ = true;
    return;
  }
  PushFiniteEdge(x0, y0, x1, y1);
}

inline void Rasterizer::PushFiniteEdge(float x0, float y0, float x1, float y1) {
  if (y0 == y1) return;  // a horizontal edge changes no winding
  float dir = 1;
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
    dir = -1;
  }
  edges_.push_back({x0, y0, x1, y1, dir});
  minX_ = std::min(minX_, std::min(x0, x1));
  maxX_ = std::max(maxX_, std::max(x0, x1));
  minY_ = std::min(minY_, y0);
  maxY_ = std::max(maxY_, y1);
}

void Rasterizer::AddEdge(double x0, double y0, double x1, double y1) {
  PushEdge(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1));
}

void Rasterizer::AddPolygon(std::span<const Pt> pts) {
  // Every point is checked, a lone one too: a non-finite coordinate anywhere spoils the shape.
  float check = 0;
  for (const Pt& p : pts) check += (p.x - p.x) + (p.y - p.y);
  if (!(check == 0)) {
    poisoned_ = true;
    return;
  }
  if (pts.size() < 2) return;
  edges_.reserve(edges_.size() + pts.size());
  for (size_t i = 0; i + 1 < pts.size(); ++i) PushFiniteEdge(pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y);
  PushFiniteEdge(pts.back().x, pts.back().y, pts.front().x, pts.front().y);
}

void Rasterizer::AddPolygon(std::span<const PtD> pts) {
  if (pts.size() < 2) return;
  for (size_t i = 0; i + 1 < pts.size(); ++i) AddEdge(pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y);
  AddEdge(pts.back().x, pts.back().y, pts.front().x, pts.front().y);
}

void Rasterizer::AddConvex(std::span<const PtD> pts) {
  if (pts.size() < 3) return;
  // Twice the signed area, taken relative to the first point to keep far-off shapes exact.
  const PtD o = pts[0];
  double area = 0;
  for (size_t i = 1; i + 1 < pts.size(); ++i) {
    area += (pts[i].x - o.x) * (pts[i + 1].y - o.y) - (pts[i + 1].x - o.x) * (pts[i].y - o.y);
  }
  if (!std::isfinite(area)) {
    poisoned_ = true;
    return;
  }
  if (std::fabs(area) < 1e-12) return;
  if (area > 0) {
    AddPolygon(pts);
    return;
  }
  for (size_t i = pts.size() - 1; i > 0; --i) AddEdge(pts[i].x, pts[i].y, pts[i - 1].x, pts[i - 1].y);
  AddEdge(pts[0].x, pts[0].y, pts.back().x, pts.back().y);
}

// Turns the edges into pieces relative to the cell grid, clipped to the canvas: parts above or
// below it are dropped, parts right of it are dropped (they change no visible pixel), parts left
// of it are pushed onto x = 0, where they still carry their winding into the row. The split
// points depend only on the edge and the canvas, so two shapes sharing an edge clip it alike.
void Rasterizer::BuildPieces(int width, int height) {
  pieces_.clear();
  const double w = width, h = height;
  for (const Edge& e : edges_) {
    const double ya = std::max<double>(e.y0, 0.0), yb = std::min<double>(e.y1, h);
    if (!(ya < yb)) continue;
    const double ex0 = e.x0, ey0 = e.y0, ex1 = e.x1, ey1 = e.y1;
    auto xAtEdge = [&](double y) {
      if (y == ey0) return ex0;
      if (y == ey1) return ex1;
      return ex0 + (ex1 - ex0) * ((y - ey0) / (ey1 - ey0));
    };
    const double xa = xAtEdge(ya), xb = xAtEdge(yb);
    if (xa >= w && xb >= w) continue;
    auto emit = [&](double x0, double y0, double x1, double y1) {
      const Edge p{static_cast<float>(x0 - gx0_), static_cast<float>(y0 - gy0_), static_cast<float>(x1 - gx0_),
                   static_cast<float>(y1 - gy0_), e.dir};
      if (p.y1 > p.y0) pieces_.push_back(p);
    };
    if (xa <= 0 && xb <= 0) {
      emit(0, ya, 0, yb);
      continue;
    }
    if (xa >= 0 && xa <= w && xb >= 0 && xb <= w) {
      emit(xa, ya, xb, yb);
      continue;
    }
    // The edge crosses x = 0 or x = w (or both): split it where it does.
    auto yAt = [&](double x) { return std::clamp(ya + (yb - ya) * ((x - xa) / (xb - xa)), ya, yb); };
    double ys[4];
    int n = 0;
    ys[n++] = ya;
    const double lo = std::min(xa, xb), hi = std::max(xa, xb);
    double cuts[2];
    int nc = 0;
    if (lo < 0 && hi > 0) cuts[nc++] = yAt(0);
    if (lo < w && hi > w) cuts[nc++] = yAt(w);
    if (nc == 2 && cuts[0] > cuts[1]) std::swap(cuts[0], cuts[1]);
    for (int i = 0; i < nc; ++i) ys[n++] = cuts[i];
    ys[n++] = yb;
    auto xAt = [&](double y) {
      if (y == ya) return xa;
      if (y == yb) return xb;
      return xa + (xb - xa) * ((y - ya) / (yb - ya));
    };
    for (int i = 0; i + 1 < n; ++i) {
      const double s = ys[i], t = ys[i + 1];
      if (!(s < t)) continue;
      const double xm = xAt(0.5 * (s + t));
      if (xm >= w) continue;
      if (xm <= 0) {
        emit(0, s, 0, t);
      } else {
        emit(std::clamp(xAt(s), 0.0, w), s, std::clamp(xAt(t), 0.0, w), t);
      }
    }
  }
}

// Adds the signed area one piece covers in the cells of the rows of [band0, band1). The piece's
// coordinates are taken relative to (ox, oy): the grid origin for edges that needed no clipping,
// 0 for pieces already made relative.
template <bool kMark>
void Rasterizer::AccumulateAA(const Edge& e, float ox, float oy, int band0, int band1) {
  const float maxX = static_cast<float>(visW_);
  const float x0 = e.x0 - ox, y0 = e.y0 - oy, x1 = e.x1 - ox, y1 = e.y1 - oy;
  auto addRow = [&](int row, float xa, float xb, float d) {
    const size_t r = static_cast<size_t>(row - band0);
    if constexpr (kMark) {
      uint64_t* bits = &touched_[r * words_];
      AddRowSegment(&cells_[r * gridW_], xa, xb, d, [bits](int i) { bits[i >> 6] |= uint64_t{1} << (i & 63); });
    } else {
      // Narrow shapes keep the range of cells written in each row instead of marking cells.
      AddRowSegment(&cells_[r * gridW_], xa, xb, d, [](int) {});
      rowLo_[r] = std::min(rowLo_[r], static_cast<int>(std::min(xa, xb)));
      rowHi_[r] = std::max(rowHi_[r], static_cast<int>(std::max(xa, xb)) + 1);
    }
  };
  const float top = static_cast<float>(band0), bottom = static_cast<float>(band1);
  if (y0 >= top && y1 <= bottom) {
    const int row = static_cast<int>(y0);
    if (y1 <= static_cast<float>(row + 1)) {
      // The whole piece lies in one row.
      addRow(row, std::clamp(x0, 0.0f, maxX), std::clamp(x1, 0.0f, maxX), (y1 - y0) * e.dir);
      return;
    }
  }
  // A piece too flat for its slope to be worth dividing for crosses a row boundary at its start.
  const float spanY = y1 - y0;
  const float dxdy = spanY > 1e-6f ? (x1 - x0) / spanY : 0;
  auto xAt = [&](float at) { return std::clamp(x0 + (at - y0) * dxdy, 0.0f, maxX); };
  float y = y0, x = std::clamp(x0, 0.0f, maxX);
  if (y < top) {
    y = top;
    x = xAt(top);
  }
  const float yEnd = std::min(y1, bottom);
  const float xEnd = y1 <= bottom ? std::clamp(x1, 0.0f, maxX) : xAt(bottom);
  for (int row = static_cast<int>(y);; ++row) {
    const float rowEnd = static_cast<float>(row + 1);
    if (rowEnd >= yEnd) {
      addRow(row, x, xEnd, (yEnd - y) * e.dir);
      return;
    }
    const float xn = xAt(rowEnd);
    addRow(row, x, xn, (rowEnd - y) * e.dir);
    x = xn;
    y = rowEnd;
  }
}

// Adds the winding of one edge at the pixel of every row centre it crosses.
template <bool kMark>
void Rasterizer::AccumulateAliased(const Edge& e, int band0, int band1) {
  const double top = static_cast<double>(gy0_) + band0, bottom = static_cast<double>(gy0_) + band1;
  const double r0 = std::max(std::ceil(static_cast<double>(e.y0) - 0.5), top);
  const double r1 = std::min(std::ceil(static_cast<double>(e.y1) - 0.5), bottom);
  if (!(r0 < r1)) return;
  const double x0 = e.x0, y0 = e.y0;
  const double dy = static_cast<double>(e.y1) - y0, dx = static_cast<double>(e.x1) - x0;
  const double maxX = visW_;
  for (int r = static_cast<int>(r0); r < static_cast<int>(r1); ++r) {
    const double xc = x0 + dx * ((r + 0.5 - y0) / dy);
    const int i = static_cast<int>(std::clamp(std::ceil(xc - 0.5) - gx0_, 0.0, maxX));
    const size_t row = static_cast<size_t>(r - gy0_ - band0);
    cells_[row * gridW_ + i] += e.dir;
    if constexpr (kMark) {
      touched_[row * words_ + (i >> 6)] |= uint64_t{1} << (i & 63);
    } else {
      rowLo_[row] = std::min(rowLo_[row], i);
      rowHi_[row] = std::max(rowHi_[row], i);
    }
  }
}

// Tells the sink, for every row of the band, where its first and last edges are, so the pixels
// there can be on their way while the rows before them are painted.
void Rasterizer::AnnounceRows(int band0, int band1, SpanSink& sink) {
  for (int r = band0; r < band1; ++r) {
    const uint64_t* bits = &touched_[static_cast<size_t>(r - band0) * words_];
    int first = 0, last = words_ - 1;
    while (first < words_ && bits[first] == 0) ++first;
    if (first == words_) continue;
    while (bits[last] == 0) --last;
    const int x0 = first * 64 + std::countr_zero(bits[first]);
    const int x1 = std::min(last * 64 + 63 - std::countl_zero(bits[last]), visW_ - 1);
    sink.WillPaint(gy0_ + r, gx0_ + x0, gx0_ + std::max(x0, x1));
  }
}

// Narrow shapes: the running sum over the cells the row's edges wrote, then the coverage of
// all of them at once, handed over as one run trimmed of uncovered ends. Right of the last
// edge the coverage stays what it is there (a shape cut by the canvas's right side).
void Rasterizer::SweepRowDense(int bandRow, int y, SpanSink& sink, bool antialias) {
  const int lo = rowLo_[bandRow], hi = rowHi_[bandRow];
  rowLo_[bandRow] = std::numeric_limits<int>::max();
  rowHi_[bandRow] = -1;
  if (lo > hi) return;
  float* cells = &cells_[static_cast<size_t>(bandRow) * gridW_];
  const int end = std::min(hi + 1, visW_);  // pixels [lo, end) get their own coverage
  uint8_t* cov = covRun_.data();
  float tail = 0;  // the running sum after the last pixel, which holds right of it
#ifdef __SSE2__
  // Four cells at a time: the running sum inside the group, plus what came before it. The last
  // group may read past the row's pixels (into its spill cells, padding or the next row, which
  // is left alone): those lanes only feed coverage past the end, which is not used.
  const __m128i zero = _mm_setzero_si128();
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 one = _mm_set1_ps(1), scale = _mm_set1_ps(255), half = _mm_set1_ps(0.5f);
  __m128 carry = _mm_setzero_ps();
  for (int x = lo; x < end; x += 4) {
    __m128 v = _mm_loadu_ps(cells + x);
    v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)));
    v = _mm_add_ps(v, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 8)));
    v = _mm_add_ps(v, carry);
    carry = _mm_shuffle_ps(v, v, 0xFF);
    if (x + 4 >= end) {
      alignas(16) float sums[4];
      _mm_store_ps(sums, v);
      tail = sums[end - 1 - x];
    }
    v = _mm_and_ps(v, magnitude);
    __m128i c;
    if (antialias) {
      c = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_min_ps(v, one), scale), half));
    } else {
      c = _mm_and_si128(_mm_castps_si128(_mm_cmpgt_ps(v, half)), _mm_set1_epi32(255));
    }
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(c, zero), zero);
    const int packed = _mm_cvtsi128_si32(bytes);
    std::memcpy(cov + x, &packed, 4);
  }
#else
  float acc = 0;
  for (int x = lo; x < end; ++x) {
    acc += cells[x];
    cov[x] = CoverageOf(acc, antialias);
  }
  tail = acc;
#endif
  for (int i = lo; i <= hi; ++i) cells[i] = 0;
  int first = lo, last = end - 1;
  while (first <= last && cov[first] == 0) ++first;
  while (last >= first && cov[last] == 0) --last;
  if (first <= last) sink.MaskSpan(y, gx0_ + first, last - first + 1, cov + first);
  const uint8_t rest = CoverageOf(tail, antialias);
  if (rest != 0 && end < visW_) sink.SolidSpan(y, gx0_ + end, visW_ - end, rest);
}

// Wide shapes: only the touched cells are visited; between them the coverage is constant and
// goes out as solid runs.
void Rasterizer::SweepRow(int bandRow, int y, SpanSink& sink, bool antialias) {
  float* cells = &cells_[static_cast<size_t>(bandRow) * gridW_];
  uint64_t* bits = &touched_[static_cast<size_t>(bandRow) * words_];
  float acc = 0;
  int prev = -1, runStart = 0, runLen = 0;
  auto flush = [&] {
    if (runLen > 0) sink.MaskSpan(y, gx0_ + runStart, runLen, covRun_.data());
    runLen = 0;
  };
  for (int w = 0; w < words_; ++w) {
    uint64_t m = bits[w];
    if (m == 0) continue;
    bits[w] = 0;
    while (m != 0) {
      const int x = w * 64 + std::countr_zero(m);
      m &= m - 1;
      if (x != prev + 1) {
        flush();
        const uint8_t c = CoverageOf(acc, antialias);
        const int gapEnd = std::min(x, visW_);
        if (c != 0 && gapEnd > prev + 1) sink.SolidSpan(y, gx0_ + prev + 1, gapEnd - prev - 1, c);
        runStart = x;
      }
      acc += cells[x];
      cells[x] = 0;
      if (x < visW_) covRun_[runLen++] = CoverageOf(acc, antialias);
      prev = x;
    }
  }
  flush();
  const uint8_t c = CoverageOf(acc, antialias);
  if (c != 0 && prev + 1 < visW_) sink.SolidSpan(y, gx0_ + prev + 1, visW_ - prev - 1, c);
}

void Rasterizer::Fill(int width, int height, bool antialias, SpanSink& sink) {
  if (poisoned_ || edges_.empty() || width <= 0 || height <= 0) return;
  ShapeCache* cache = ActiveShapeCache();
  if (!cache) {
    Convert(width, height, antialias, sink);
    return;
  }
  // The key: a tag, the canvas size, the switch and the edges, byte for byte.
  const int32_t head[4] = {'S', width, height, antialias ? 1 : 0};
  const size_t edgeBytes = edges_.size() * sizeof(Edge);
  key_.resize(sizeof head + edgeBytes);
  std::memcpy(key_.data(), head, sizeof head);
  std::memcpy(key_.data() + sizeof head, edges_.data(), edgeBytes);
  const uint64_t hash = HashShapeKey(key_);
  if (cache->Replay(key_, hash, sink) == ShapeCache::Found::Drawn) return;
  ShapeCache::Recorder recorder = cache->Record(key_, hash, sink);
  Convert(width, height, antialias, recorder);
  recorder.Commit();
}

void Rasterizer::Convert(int width, int height, bool antialias, SpanSink& sink) {
  const double bx0 = std::max(0.0, std::floor(static_cast<double>(minX_)));
  const double bx1 = std::min(static_cast<double>(width), std::ceil(static_cast<double>(maxX_)));
  const double by0 = std::max(0.0, std::floor(static_cast<double>(minY_)));
  const double by1 = std::min(static_cast<double>(height), std::ceil(static_cast<double>(maxY_)));
  if (!(bx0 < bx1) || !(by0 < by1)) return;
  gx0_ = static_cast<int>(bx0);
  gy0_ = static_cast<int>(by0);
  visW_ = static_cast<int>(bx1) - gx0_;
  gridW_ = visW_ + 2;
  words_ = (gridW_ + 63) / 64;
  dense_ = visW_ <= kDenseWidth;
  const int rows = static_cast<int>(by1) - gy0_;
  const int bandRows = std::clamp(kBandCells / gridW_, 1, rows);
  // Grown buffers come zeroed and used ones are zeroed by the sweep, so no clearing is needed.
  const size_t cellCount = static_cast<size_t>(gridW_) * bandRows + kPad;
  if (cells_.size() < cellCount) cells_.resize(cellCount);
  if (!dense_ && touched_.size() < static_cast<size_t>(words_) * bandRows) {
    touched_.resize(static_cast<size_t>(words_) * bandRows);
  }
  if (dense_ && rowLo_.size() < static_cast<size_t>(bandRows)) {
    rowLo_.resize(bandRows, std::numeric_limits<int>::max());
    rowHi_.resize(bandRows, -1);
  }
  if (covRun_.size() < gridW_ + kPad) covRun_.resize(gridW_ + kPad);
  // Anti-aliased shapes inside the canvas are converted straight from their edges; the others
  // from their edges' pieces clipped to it.
  const bool inside = minX_ >= 0 && maxX_ <= static_cast<float>(width) && minY_ >= 0 &&
                      maxY_ <= static_cast<float>(height);
  if (antialias && !inside) BuildPieces(width, height);
  const std::vector<Edge>& pieces = inside ? edges_ : pieces_;
  const float ox = inside ? static_cast<float>(gx0_) : 0, oy = inside ? static_cast<float>(gy0_) : 0;
  for (int band0 = 0; band0 < rows; band0 += bandRows) {
    const int band1 = std::min(rows, band0 + bandRows);
    if (dense_) {
      // The pixels of a narrow shape's rows start on their way before its edges are summed.
      for (int r = band0; r < band1; ++r) sink.WillPaint(gy0_ + r, gx0_, gx0_ + visW_ - 1);
    }
    if (antialias) {
      const float top = static_cast<float>(band0) + oy, bottom = static_cast<float>(band1) + oy;
      for (const Edge& p : pieces) {
        if (!(p.y1 > top && p.y0 < bottom)) continue;
        if (dense_) {
          AccumulateAA<false>(p, ox, oy, band0, band1);
        } else {
          AccumulateAA<true>(p, ox, oy, band0, band1);
        }
      }
    } else {
      for (const Edge& e : edges_) {
        if (dense_) {
          AccumulateAliased<false>(e, band0, band1);
        } else {
          AccumulateAliased<true>(e, band0, band1);
        }
      }
    }
    if (dense_) {
      for (int r = band0; r < band1; ++r) SweepRowDense(r - band0, gy0_ + r, sink, antialias);
    } else {
      AnnounceRows(band0, band1, sink);
      for (int r = band0; r < band1; ++r) SweepRow(r - band0, gy0_ + r, sink, antialias);
    }
  }
}

}  // namespace vantrel::engine
