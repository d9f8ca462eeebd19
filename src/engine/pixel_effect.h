// The pixelating, posterising composite used for the spell-effect layer.
#pragma once

#include "core/expected.h"
#include "engine/image.h"

namespace vantrel::engine {

struct PixelEffectParams {
  float PixelSize = 4;
  float Levels = 5;
};

// Checks the effect's set-up once at start-up (the counterpart of compiling a shader); an error
// here is fatal for the program.
Status PreparePixelEffect();

// Draws src onto dst at the origin (source-over): each output pixel samples src at the centre of
// its PixelSize block, drops samples with alpha <= 0.004, un-premultiplies, quantises every
// channel and alpha to floor(v·Levels + 0.5)/Levels and re-premultiplies.
void DrawPixelEffect(Image& dst, const Image& src, const PixelEffectParams& params);

}  // namespace vantrel::engine
