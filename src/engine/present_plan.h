// How the fixed canvas reaches a window of any size: where its letterboxed picture lies on the
// output, and which of three ways scales it there. Pure arithmetic and pixels, no SDL, so the
// window's picture can be checked without a display.
//
//   Exact:  the output holds the canvas a whole number of times (1x, 2x, 3x): every canvas
//           pixel becomes a square of output pixels, nearest-neighbour, nothing blended.
//   Sharp:  larger than 1x but not whole: the canvas is enlarged nearest-neighbour by the
//           largest whole factor that fits, and that is scaled the rest of the way with linear
//           filtering, so every canvas pixel keeps its size and only its edges are blended.
//   Reduce: smaller than 1x: each output pixel is the mean of the canvas area it covers, so no
//           canvas column or row is ever dropped, whatever the size.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/image.h"

namespace vantrel::engine {

struct PresentPlan {
  enum class Mode : uint8_t { Exact, Sharp, Reduce };
  Mode mode = Mode::Exact;
  // The picture's rectangle on the output, in output pixels; the rest are the black bars.
  int x = 0, y = 0, w = 0, h = 0;
  // Exact: the whole factor. Sharp: the whole factor of the nearest-neighbour enlargement
  // (1 when the canvas is filtered straight to the output). Reduce: 0.
  int factor = 0;
  bool Empty() const { return w <= 0 || h <= 0; }
  friend bool operator==(const PresentPlan&, const PresentPlan&) = default;
};

// The plan for a canvas of cw x ch on an output of ow x oh pixels (the drawable's size in
// pixels, which on a high-density screen is larger than the window's size in points). The
// picture keeps the canvas's shape, fills the output along one axis and is centred along the
// other. maxTexW and maxTexH bound the enlargement of the Sharp mode (the renderer's largest
// texture; 0 means no bound). An empty output or canvas gives an empty plan.
PresentPlan PlanPresent(int cw, int ch, int ow, int oh, int maxTexW = 0, int maxTexH = 0);

// The canvas pixel under the output point (px, py) (output pixels, fractional), floored; a
// point on a bar maps outside the canvas.
void OutputToCanvas(const PresentPlan& plan, int cw, int ch, double px, double py, int& cx, int& cy);

// Reduces an image by area averaging: every destination pixel is the mean of the source
// rectangle it covers, weighted by how much of each source pixel lies in it. A source line one
// pixel wide always reaches the destination with its share of the area (at least the scale
// factor, spread over at most two pixels). Premultiplied colours average correctly. The weight
// tables are kept between calls of the same sizes.
class AreaReducer {
 public:
  // Writes src reduced to dst's size into dst. dst must not be larger than src along either
  // axis; otherwise, or when either is empty, nothing is written.
  void Reduce(const Image& src, Image& dst);

 private:
  // Every destination index reads the same number of source indices (`count`, the most any
  // needs), from first[j] on; the ones it does not need weigh 0.
  struct Taps {
    std::vector<int32_t> first;
    std::vector<uint16_t> weight;  // count per destination index, in 1/256, summing to 256
    int count = 0;
    int srcSize = 0, dstSize = 0;
  };
  static void build(Taps& t, int srcSize, int dstSize);
  Taps cols_, rows_;
  // The column weights spread to one 16-bit factor per channel of four source pixels, per
  // destination pixel (when a pixel reads at most four).
  std::vector<uint16_t> colLanes_;
  std::vector<uint8_t> row_;  // one source-width row averaged vertically, and 16 spare bytes
};

}  // namespace vantrel::engine
