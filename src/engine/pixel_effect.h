// The pixelating, posterising composite used for the spell-effect layer.
#pragma once

#include "core/expected.h"
#include "engine/image.h"

namespace vantrel::engine {

struct PixelEffectParams {
  float PixelSize = 4;
  float Levels = 5;
};

// Checks the effect's set-up once at start-up (the counterpart of compiling a shader): both
// parameters must be finite and positive. An error here is fatal for the program.
Status PreparePixelEffect(const PixelEffectParams& params = PixelEffectParams{});

// Draws src onto dst at the origin (source-over), over src's size clipped to dst. Output pixel
// (X, Y) takes the source pixel under q = floor(p / PixelSize)·PixelSize + PixelSize/2, p being
// the pixel's centre (X + 0.5, Y + 0.5), i.e. one sample per PixelSize block; a sample outside
// src or with alpha <= 0.004 gives nothing. Otherwise the sample is un-premultiplied, every
// colour channel and the alpha are quantised to floor(v·Levels + 0.5)/Levels (32-bit float, as
// on a GPU) and the result is re-premultiplied (clamped to 0..1). Parameters that
// PreparePixelEffect would refuse draw nothing.
void DrawPixelEffect(Image& dst, const Image& src, const PixelEffectParams& params);

// DrawPixelEffect, leaving every pixel of src that the effect samples transparent. The effect
// reads no other pixel of src and drawing never reads a neighbouring pixel, so the same effect
// over a layer drawn anew after this shows exactly what it would over a cleared layer, without
// clearing the pixels it never reads. (When src and dst share pixels, all of src is cleared.)
void DrawPixelEffectAndReset(Image& dst, Image& src, const PixelEffectParams& params);

}  // namespace vantrel::engine
