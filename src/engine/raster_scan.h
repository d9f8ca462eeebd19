// Scan conversion: polygon edges in, runs of pixel coverage out (non-zero winding rule).
//
// Anti-aliased: every pixel gets the exact area of it the shape covers, accumulated as signed
// trapezoid areas per cell and summed along the row, with |winding| clamped to 1. Aliased: a
// pixel is covered when its centre (x + 0.5, y + 0.5) is inside; a centre lying exactly on an
// edge counts as right of it, and an edge spans the rows whose centre y is in [top, bottom), so
// shapes that share an edge cover each pixel of it exactly once.
//
// Edges are stored in single precision (path coordinates are floats); geometry made in double
// precision, like stroke outlines, is rounded to float when it is added.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/path.h"

namespace vantrel::engine {

struct PtD {
  double x = 0, y = 0;
};

// Receives the coverage of one shape, row by row, left to right, each pixel at most once.
class SpanSink {
 public:
  virtual ~SpanSink() = default;
  // Pixels [x, x + len) of row y all have coverage cov (1..255, 255 = fully covered).
  virtual void SolidSpan(int y, int x, int len, uint8_t cov) = 0;
  // Pixels [x, x + len) of row y have coverage covs[0 .. len) (0..255).
  virtual void MaskSpan(int y, int x, int len, const uint8_t* covs) = 0;
  // A hint ahead of the spans: row y will be painted from pixel x0 to pixel x1 (inclusive),
  // with edges at both ends. A sink may use it to fetch the pixels early; it may ignore it.
  virtual void WillPaint(int /*y*/, int /*x0*/, int /*x1*/) {}
};

// Collects the edges of one shape and turns them into coverage spans on a width x height
// canvas. The object is scratch memory meant to be reused: every shape starts with Reset(), and
// Fill() leaves the working buffers zeroed, so nothing of one shape carries over to the next.
// Memory stays bounded whatever the coordinates: shapes are clipped to the canvas and converted
// in bands of a few hundred kilobytes. Shapes up to 64 pixels wide are summed over whole rows
// and handed over as one coverage run per row; wider ones visit only the cells their edges
// touched, with solid runs in between.
class Rasterizer {
 public:
  void Reset();

  // Adds the directed edge (x0, y0) -> (x1, y1). A non-finite coordinate poisons the shape:
  // Fill() then draws nothing.
  void AddEdge(double x0, double y0, double x1, double y1);
  // Adds the closed polygon through pts (the last point joins the first).
  void AddPolygon(std::span<const PtD> pts);
  // The same for a contour of a path; a non-finite point poisons the shape even when the
  // contour has too few points to add edges.
  void AddPolygon(std::span<const Pt> pts);
  // Adds a convex polygon with its points in either order, turned so its winding is positive:
  // pieces added this way union under the non-zero rule. Polygons of no area are dropped.
  void AddConvex(std::span<const PtD> pts);

  bool Valid() const { return !poisoned_; }
  bool HasEdges() const { return !edges_.empty(); }

  // Converts the shape and hands the coverage of the pixels inside [0, width) x [0, height) to
  // sink. Does nothing for an empty or poisoned shape. Inside a ShapeCacheScope a shape the
  // scope's cache knows is replayed from it instead, and a new one is recorded into it.
  void Fill(int width, int height, bool antialias, SpanSink& sink);

 private:
  // An edge or a clipped piece of one, top to bottom (y0 < y1); dir is +1 when the original
  // edge ran downward, -1 upward. Edges are in canvas pixels, pieces relative to the cell grid.
  struct Edge {
    float x0, y0, x1, y1;
    float dir;
  };

  void Convert(int width, int height, bool antialias, SpanSink& sink);
  void PushEdge(float x0, float y0, float x1, float y1);
  void PushFiniteEdge(float x0, float y0, float x1, float y1);
  void BuildPieces(int width, int height);
  template <bool kMark>
  void AccumulateAA(const Edge& e, float ox, float oy, int band0, int band1);
  template <bool kMark>
  void AccumulateAliased(const Edge& e, int band0, int band1);
  void AnnounceRows(int band0, int band1, SpanSink& sink);
  void SweepRow(int bandRow, int y, SpanSink& sink, bool antialias);
  void SweepRowDense(int bandRow, int y, SpanSink& sink, bool antialias);

  std::vector<Edge> edges_;
  std::vector<Edge> pieces_;
  std::vector<float> cells_;       // gridW_ per band row, zero between shapes
  std::vector<uint64_t> touched_;  // one bit per cell written (wide shapes), zero between shapes
  std::vector<int> rowLo_, rowHi_;  // cells written per band row (narrow shapes), empty: lo > hi
  std::vector<uint8_t> covRun_;
  std::vector<uint8_t> key_;  // the shape's cache key
  float minX_ = 0, minY_ = 0, maxX_ = 0, maxY_ = 0;
  bool poisoned_ = false;
  // Grid geometry of the current Fill.
  int gx0_ = 0, gy0_ = 0, visW_ = 0, gridW_ = 0, words_ = 0;
  bool dense_ = false;  // narrow shapes: whole rows are summed instead of the touched cells
};

}  // namespace vantrel::engine
