// How the lighting composite prepares its lights: which lights a frame sums, and for each the
// texel rows and columns it reads and the colour-scaled texels it adds.
#pragma once

#include <span>

#include "client/draw/camera.h"
#include "client/draw/lighting.h"
#include "engine/image.h"

namespace vantrel::client {

// Fills s.picks with the lights of `lights` whose square reaches the lightmap, within the
// frame's bounds (kMaxSummedLights, kSummedLightCanvases); counts the others in
// s.stats.lightsDropped. When every light fits, they keep their order.
void chooseLights(const CameraView& cam, std::span<const lightSrc> lights, lightingCache& s);

// Fills the plan of one light drawn at canvas (sx − R, sy − R) with side 2R; false when the
// drawing covers no pixel of the lightmap.
bool planLight(lightPlan& p, const engine::Image& tex, double sx, double sy, double R,
               const lightSrc& l);

// Makes p.prepared hold the colour-scaled texels of texel row `row` for the columns where the
// row is lit.
void prepareRow(lightPlan& p, const engine::Image& tex, int row, const lightingCache& s);

// Adds (sign +1) or takes away (−1) the runs of equal texels of texel row `row` of a magnified
// light to s.magDelta; returns how many runs it touched. The plan must be increasing.
int applyMagnifiedRuns(const lightPlan& p, const engine::Image& tex, int row, int sign,
                       lightingCache& s);

// The lit columns [lo, hi) of every texel row: a light adds nothing outside them.
void findTexSpans(const engine::Image& tex, lightingCache& s);

}  // namespace vantrel::client
