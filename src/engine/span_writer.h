// The pixel stage of the vector drawing: coverage spans painted with one colour and blend mode.
#pragma once

#include <cstdint>

#include "engine/image.h"
#include "engine/raster_scan.h"

namespace vantrel::engine {

// Paints coverage onto an image (its own rows, so a sub-image is drawn only inside its view).
// With coverage c (0..1) the source is colour·c, combined per blend mode as
//   SourceOver  s + d·(1 − s.a)
//   Lighter     s + d
//   Multiply    colour·d in colour, d.a in alpha, mixed with d by c
//   Copy        d·(1 − c) + colour·c
// every channel clamped to 0..255 and rounded to nearest. Spans outside the image are clipped.
class PixelSpanWriter final : public SpanSink {
 public:
  PixelSpanWriter(Image& dst, Color color, BlendMode blend) : dst_(dst), color_(color), blend_(blend) {}

  // True when no coverage can change any pixel (a transparent colour added or laid over).
  bool NoOp() const {
    return color_ == Color{} && (blend_ == BlendMode::SourceOver || blend_ == BlendMode::Lighter);
  }

  void SolidSpan(int y, int x, int len, uint8_t cov) override;
  void MaskSpan(int y, int x, int len, const uint8_t* covs) override;
  void WillPaint(int y, int x0, int x1) override;

 private:
  Image& dst_;
  Color color_;
  BlendMode blend_;
};

}  // namespace vantrel::engine
