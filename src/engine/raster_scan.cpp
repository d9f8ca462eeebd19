#include "engine/raster_scan.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace vantrel::engine {

namespace {

// Cells converted per band: about 256 KB of accumulators, whatever the canvas size.
constexpr int kBandCells = 1 << 16;
// Edge lists above this many entries are released after use instead of kept for the next shape.
constexpr size_t kKeepEdges = size_t{1} << 16;

}  // namespace

void Rasterizer::Reset() {
  if (edges_.capacity() > kKeepEdges) edges_ = {};
  if (pieces_.capacity() > kKeepEdges) pieces_ = {};
  edges_.clear();
  poisoned_ = false;
  minX_ = minY_ = std::numeric_limits<double>::infinity();
  maxX_ = maxY_ = -std::numeric_limits<double>::infinity();
}

void Rasterizer::AddEdge(double x0, double y0, double x1, double y1) {
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) {
    poisoned_ = true;
    return;
  }
  if (y0 == y1) return;  // a horizontal edge changes no winding
  float dir = 1;
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
    dir = -1;
  }
  edges_.push_back({x0, y0, x1, y1, dir});
  minX_ = std::min({minX_, x0, x1});
  maxX_ = std::max({maxX_, x0, x1});
  minY_ = std::min(minY_, y0);
  maxY_ = std::max(maxY_, y1);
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

// Clips every edge to the canvas: parts above or below are dropped, parts right of it are
// dropped (they change no visible pixel), parts left of it are pushed onto x = 0, where they
// still carry their winding into the row. The split points depend only on the edge and the
// canvas, so two shapes sharing an edge clip it identically.
void Rasterizer::BuildPieces(int width, int height, int gx0, int gy0) {
  pieces_.clear();
  const double w = width, h = height;
  for (const Edge& e : edges_) {
    const double ya = std::max(e.y0, 0.0), yb = std::min(e.y1, h);
    if (!(ya < yb)) continue;
    const double dy = e.y1 - e.y0, dx = e.x1 - e.x0;
    auto xAtEdge = [&](double y) {
      if (y == e.y0) return e.x0;
      if (y == e.y1) return e.x1;
      return e.x0 + dx * ((y - e.y0) / dy);
    };
    const double xa = xAtEdge(ya), xb = xAtEdge(yb);
    if (xa >= w && xb >= w) continue;
    auto emit = [&](double x0, double y0, double x1, double y1) {
      const Piece p{static_cast<float>(x0 - gx0), static_cast<float>(y0 - gy0),
                    static_cast<float>(x1 - gx0), static_cast<float>(y1 - gy0), e.dir};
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

// Adds the signed area one piece covers in every cell of the rows of [band0, band1), as the
// difference between neighbouring cells, so a running sum along the row gives the coverage.
void Rasterizer::AccumulateAA(const Piece& p, int band0, int band1) {
  const float ya = std::max(p.y0, static_cast<float>(band0));
  const float yb = std::min(p.y1, static_cast<float>(band1));
  if (!(ya < yb)) return;
  const float maxX = static_cast<float>(visW_);
  const float spanY = p.y1 - p.y0, spanX = p.x1 - p.x0;
  auto xAt = [&](float y) {
    if (y == p.y0) return p.x0;
    if (y == p.y1) return p.x1;
    return std::clamp(p.x0 + spanX * ((y - p.y0) / spanY), 0.0f, maxX);
  };
  float y = ya;
  float x = xAt(ya);
  int row = static_cast<int>(ya);
  while (y < yb) {
    const float yn = std::min(static_cast<float>(row + 1), yb);
    const float xn = xAt(yn);
    const float d = (yn - y) * p.dir;
    float* cells = &cells_[static_cast<size_t>(row - band0) * gridW_];
    uint64_t* bits = &touched_[static_cast<size_t>(row - band0) * words_];
    auto mark = [bits](int i) { bits[i >> 6] |= uint64_t{1} << (i & 63); };
    float x0 = std::clamp(std::min(x, xn), 0.0f, maxX);
    float x1 = std::clamp(std::max(x, xn), 0.0f, maxX);
    const int i0 = static_cast<int>(x0);
    if (x1 <= static_cast<float>(i0 + 1)) {
      // Within one cell: the covered part right of the segment is a trapezoid.
      const float xm = 0.5f * (x0 + x1) - static_cast<float>(i0);
      cells[i0] += d * (1 - xm);
      cells[i0 + 1] += d * xm;
      mark(i0);
      mark(i0 + 1);
    } else {
      // Across cells: a triangle in the first cell, equal steps in the middle, the rest in
      // the last one.
      const float s = 1 / (x1 - x0);
      const int i1 = static_cast<int>(std::ceil(x1));
      const float f0 = x0 - static_cast<float>(i0);
      const float a0 = 0.5f * s * (1 - f0) * (1 - f0);
      const float f1 = x1 - static_cast<float>(i1) + 1;
      const float am = 0.5f * s * f1 * f1;
      cells[i0] += d * a0;
      mark(i0);
      if (i1 == i0 + 2) {
        cells[i0 + 1] += d * (1 - a0 - am);
        mark(i0 + 1);
      } else {
        const float a1 = s * (1.5f - f0);
        cells[i0 + 1] += d * (a1 - a0);
        mark(i0 + 1);
        for (int i = i0 + 2; i < i1 - 1; ++i) {
          cells[i] += d * s;
          mark(i);
        }
        const float a2 = a1 + static_cast<float>(i1 - i0 - 3) * s;
        cells[i1 - 1] += d * (1 - a2 - am);
        mark(i1 - 1);
      }
      cells[i1] += d * am;
      mark(i1);
    }
    x = xn;
    y = yn;
    ++row;
  }
}

// Adds the winding of one edge at the pixel of every row centre it crosses.
void Rasterizer::AccumulateAliased(const Edge& e, int band0, int band1) {
  const double top = static_cast<double>(gy0_) + band0, bottom = static_cast<double>(gy0_) + band1;
  const double r0 = std::max(std::ceil(e.y0 - 0.5), top);
  const double r1 = std::min(std::ceil(e.y1 - 0.5), bottom);
  if (!(r0 < r1)) return;
  const double dy = e.y1 - e.y0, dx = e.x1 - e.x0;
  const double maxX = visW_;
  for (int r = static_cast<int>(r0); r < static_cast<int>(r1); ++r) {
    const double xc = e.x0 + dx * ((r + 0.5 - e.y0) / dy);
    const int i = static_cast<int>(std::clamp(std::ceil(xc - 0.5) - gx0_, 0.0, maxX));
    const size_t row = static_cast<size_t>(r - gy0_ - band0);
    cells_[row * gridW_ + i] += e.dir;
    touched_[row * words_ + (i >> 6)] |= uint64_t{1} << (i & 63);
  }
}

void Rasterizer::SweepRow(int bandRow, int y, SpanSink& sink, bool antialias) {
  float* cells = &cells_[static_cast<size_t>(bandRow) * gridW_];
  uint64_t* bits = &touched_[static_cast<size_t>(bandRow) * words_];
  auto coverage = [antialias](float acc) -> uint8_t {
    const float v = std::fabs(acc);
    if (!antialias) return v > 0.5f ? 255 : 0;
    return v >= 1 ? 255 : static_cast<uint8_t>(v * 255 + 0.5f);
  };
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
        const uint8_t c = coverage(acc);
        const int gapEnd = std::min(x, visW_);
        if (c != 0 && gapEnd > prev + 1) sink.SolidSpan(y, gx0_ + prev + 1, gapEnd - prev - 1, c);
        runStart = x;
      }
      acc += cells[x];
      cells[x] = 0;
      if (x < visW_) covRun_[runLen++] = coverage(acc);
      prev = x;
    }
  }
  flush();
  const uint8_t c = coverage(acc);
  if (c != 0 && prev + 1 < visW_) sink.SolidSpan(y, gx0_ + prev + 1, visW_ - prev - 1, c);
}

void Rasterizer::Fill(int width, int height, bool antialias, SpanSink& sink) {
  if (poisoned_ || edges_.empty() || width <= 0 || height <= 0) return;
  const double bx0 = std::max(0.0, std::floor(minX_));
  const double bx1 = std::min(static_cast<double>(width), std::ceil(maxX_));
  const double by0 = std::max(0.0, std::floor(minY_));
  const double by1 = std::min(static_cast<double>(height), std::ceil(maxY_));
  if (!(bx0 < bx1) || !(by0 < by1)) return;
  gx0_ = static_cast<int>(bx0);
  gy0_ = static_cast<int>(by0);
  visW_ = static_cast<int>(bx1) - gx0_;
  gridW_ = visW_ + 2;
  words_ = (gridW_ + 63) / 64;
  const int rows = static_cast<int>(by1) - gy0_;
  const int bandRows = std::clamp(kBandCells / gridW_, 1, rows);
  // Grown buffers come zeroed and used ones are zeroed by the sweep, so no clearing is needed.
  if (cells_.size() < static_cast<size_t>(gridW_) * bandRows) cells_.resize(static_cast<size_t>(gridW_) * bandRows);
  if (touched_.size() < static_cast<size_t>(words_) * bandRows) touched_.resize(static_cast<size_t>(words_) * bandRows);
  if (covRun_.size() < static_cast<size_t>(gridW_)) covRun_.resize(gridW_);
  if (antialias) BuildPieces(width, height, gx0_, gy0_);
  for (int band0 = 0; band0 < rows; band0 += bandRows) {
    const int band1 = std::min(rows, band0 + bandRows);
    if (antialias) {
      const float top = static_cast<float>(band0), bottom = static_cast<float>(band1);
      for (const Piece& p : pieces_) {
        if (p.y1 > top && p.y0 < bottom) AccumulateAA(p, band0, band1);
      }
    } else {
      for (const Edge& e : edges_) AccumulateAliased(e, band0, band1);
    }
    for (int r = band0; r < band1; ++r) SweepRow(r - band0, gy0_ + r, sink, antialias);
  }
}

}  // namespace vantrel::engine
