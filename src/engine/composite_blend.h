// The pixel stage of drawing: colour scaling and the four blend modes over rows of premultiplied
// RGBA8 pixels. Every drawing routine (images, paths, text, the pixel effect) ends here, so each
// blend mode has exactly one definition of its arithmetic.
//
// Arithmetic (all channels premultiplied, 0..255; x/255 rounds to nearest):
//   scale:      s'  = min(255, floor(s · k + 0.5)), k a colour-scale factor (NaN → 0, negative → 0)
//   SourceOver: out = min(255, s + d·(255 − s.a)/255)
//   Lighter:    out = min(255, s + d)
//   Multiply:   out colour = s·d/255, out alpha = d.a
//   Copy:       out = s
// The SSE2 loops and the scalar loops give identical bytes.
#pragma once

#include <cstdint>

#include "engine/image.h"

namespace vantrel::engine {

// True when the scale leaves every pixel unchanged (all four factors exactly 1).
bool IsIdentityScale(const ColorScale& cs);

// out[i] = src[i] scaled by cs, for n pixels. out may equal src.
void ScaleRow(uint8_t* out, const uint8_t* src, int n, const ColorScale& cs);

// Blends n source pixels onto n destination pixels. The rows must not overlap unless dst == src.
void BlendRow(uint8_t* dst, const uint8_t* src, int n, BlendMode mode);

// Blends one source pixel (4 bytes) onto one destination pixel.
void BlendPixel(uint8_t* dst, const uint8_t* src, BlendMode mode);

// Blends the single pixel `color` onto n destination pixels (the solid-colour span of a fill).
void BlendSolidRow(uint8_t* dst, Color color, int n, BlendMode mode);

// x / 255 rounded to nearest, exact for 0 <= x <= 255·255.
constexpr uint32_t Div255(uint32_t x) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}

namespace scalar {
// The plain loops behind the functions above; the SIMD paths must match them byte for byte.
void ScaleRow(uint8_t* out, const uint8_t* src, int n, const ColorScale& cs);
void BlendRow(uint8_t* dst, const uint8_t* src, int n, BlendMode mode);
}  // namespace scalar

}  // namespace vantrel::engine
