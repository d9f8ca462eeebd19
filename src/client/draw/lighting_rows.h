// Row kernels of the lighting composite: the saturating sum of the lightmap row, and the
// multiply of a canvas row by it with the vignette laid over in the same pass. Each kernel has
// an SSE2 form and an AVX2 form for processors that have it; every form gives the bytes of the
// image drawing's arithmetic (x/255 rounded to nearest, sums clamped at 255).
#pragma once

#include <cstdint>

namespace vantrel::client::lightrows {

struct Kernels {
  // dst = min(255, dst + src) on each of n·4 bytes.
  void (*add)(uint8_t* dst, const uint8_t* src, int n);
  // The same with src[i] = lut[texels[cols[i]·4 + 3]]: a grey texel row looked up column by
  // column (the alpha of texel cols[i], through a 256-entry table of pixels).
  void (*addLooked)(uint8_t* dst, const uint32_t* lut, const uint8_t* texels,
                    const uint16_t* cols, int n);
  // Colour of each of n pixels ← light·row/255; alpha kept. The light's alpha must be 255.
  void (*multiply)(uint8_t* row, const uint8_t* light, int n);
  // multiply, then the vignette pixel (0, 0, 0, A) laid over with source-over; vigAlpha holds
  // the A of each of the n pixels, one byte per pixel.
  void (*multiplyVignette)(uint8_t* row, const uint8_t* light, const uint8_t* vigAlpha, int n);
};

// The widest kernels the processor runs.
Kernels Best();
// The SSE2 kernels (plain loops without SSE2).
Kernels Baseline();

}  // namespace vantrel::client::lightrows
