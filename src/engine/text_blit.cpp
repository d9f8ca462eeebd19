/*
 * Blends one colour into an image through a coverage mask. BlendCoverage turns away empty input,
 * then picks a route by blend mode: source-over and lighter hand whole rows to a PixelSpanWriter,
 * while multiply and copy share a per-pixel loop that takes its arithmetic from an op type at
 * compile time.
 */
#include "engine/text_blit.h"

#include <algorithm>

#include "engine/span_writer.h"

namespace vantrel::engine {

namespace {

// a·b/255 rounded to nearest, exact for all 8-bit a and b.
inline unsigned mul255(unsigned a, unsigned b) {
  const unsigned t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}

inline uint8_t clamp255(unsigned v) { return static_cast<uint8_t>(std::min(v, 255u)); }

struct MultiplyOp {
  static void apply(uint8_t* d, const uint8_t* c, unsigned cov) {
    const unsigned keep = 255 - cov;
    // With c 128, d 200 and coverage 128, the product is 100, and 50 + 100 gives 150.
    for (int k = 0; k < 3; ++k) d[k] = clamp255(mul255(mul255(c[k], d[k]), cov) + mul255(d[k], keep));
  }
};

struct CopyOp {
  static void apply(uint8_t* d, const uint8_t* c, unsigned cov) {
    const unsigned keep = 255 - cov;
    // Alpha is mixed too, so a fully transparent colour at coverage 255 clears the pixel.
    for (int k = 0; k < 4; ++k) d[k] = clamp255(mul255(c[k], cov) + mul255(d[k], keep));
  }
};

template <typename Op>
void paint(Image& dst, const CoverageMask& mask, int x, int y, Color color) {
  const uint8_t c[4] = {color.r, color.g, color.b, color.a};
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  // At x = -3 a mask 10 wide covers columns 0 to 6, read from mask column 3; a mask wholly outside
  // leaves x1 <= x0 and the loop idle.
  const int x1 = static_cast<int>(std::min<long>(static_cast<long>(x) + mask.width, dst.Width()));
  const int y1 = static_cast<int>(std::min<long>(static_cast<long>(y) + mask.height, dst.Height()));
  for (int py = y0; py < y1; ++py) {
    const uint8_t* m = mask.data + static_cast<ptrdiff_t>(py - y) * mask.stride + (x0 - x);
    uint8_t* d = dst.Row(py) + static_cast<ptrdiff_t>(x0) * 4;
    for (int px = x0; px < x1; ++px, ++m, d += 4) {
      if (*m != 0) Op::apply(d, c, *m);
    }
  }
}

// Source-over and lighter rows through the vector drawing's span writer, whose vector loops do
// the same arithmetic as the ops above.
void paintSpans(Image& dst, const CoverageMask& mask, int x, int y, Color color, BlendMode blend) {
  PixelSpanWriter writer(dst, color, blend);
  if (writer.NoOp()) return;
  const int y0 = std::max(y, 0);
  const int y1 = static_cast<int>(std::min<long>(static_cast<long>(y) + mask.height, dst.Height()));
  for (int py = y0; py < y1; ++py) {
    // Only rows are clipped here; x and the width go in uncut, so MaskSpan has to clip the
    // columns.
    writer.MaskSpan(py, x, mask.width, mask.data + static_cast<ptrdiff_t>(py - y) * mask.stride);
  }
}

}  // namespace

void BlendCoverage(Image& dst, const CoverageMask& mask, int x, int y, Color color,
                   BlendMode blend) {
  if (dst.Empty() || mask.data == nullptr || mask.width <= 0 || mask.height <= 0) return;
  switch (blend) {
    case BlendMode::SourceOver:
    case BlendMode::Lighter: paintSpans(dst, mask, x, y, color, blend); break;
    case BlendMode::Multiply: paint<MultiplyOp>(dst, mask, x, y, color); break;
    case BlendMode::Copy: paint<CopyOp>(dst, mask, x, y, color); break;
  }
}

}  // namespace vantrel::engine
