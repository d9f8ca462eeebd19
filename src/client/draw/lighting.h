// The lightmap multiplied over the world, the drifting motes and the vignette.
//
// The world is drawn bright and darkened afterwards: every canvas pixel is multiplied by the
// lightmap, an ambient colour plus one soft radial light per light source (the shared light
// texture scaled to the light's radius, added). The composite is computed one canvas row at a
// time: the lightmap row is summed from each light's prepared texel row, multiplied into the
// canvas row, and the vignette is laid over it in the same pass. The result is byte for byte
// what drawing the lights into a 1280 × 720 lightmap with DrawImage (lighter, colour scale),
// drawing that over the canvas (multiply) and then the vignette (source-over) gives.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "client/draw/camera.h"
#include "client/draw/lighting_rows.h"
#include "engine/image.h"

namespace vantrel::client {

struct WorldGeometry;
struct ShopState;

// One light: world position, world radius and colour multipliers (normally 0..1, may exceed 1).
struct lightSrc {
  double x = 0, y = 0, radius = 0;
  double cr = 0, cg = 0, cb = 0;
};

// A dust mote drifting around its home position.
struct mote {
  double bx = 0, by = 0;  // home, world units
  double phase = 0;       // radians
  double spd = 0;         // angular speed factor
  double orbit = 0;       // drift radius, world units
};

// The lightmap's size: lights are culled against it and the canvas is lit inside it.
inline constexpr int kLightmapW = 1280, kLightmapH = 720;
// The lightmap where no light reaches: a cold dark blue.
inline constexpr engine::Color kAmbientLight{54, 58, 76, 255};
inline constexpr std::size_t kMoteCount = 320;

// Every light of the world in a fixed order of sources: downed players (small, reddish), the
// other living players, stations, the camp's device (none at (0, 0)), vendors, player
// projectiles, enemy projectiles, zones, novas, orbiters, non-permanent structures. t is
// wall-clock seconds (the flicker of stations, device, vendors and zones). out is cleared
// first. The caller holds the lock that guards w, geo and shop.
void gatherLights(const WorldView& w, const WorldGeometry& geo, const ShopState& shop, double t,
                  std::vector<lightSrc>& out);

// The 1280 × 720 vignette: black, alpha 0 inside 55 % of the half-diagonal, rising as the
// square of the distance beyond it to 165 in the corners.
engine::Image makeVignetteTex();

// The 320 motes, the same on every run (a generator seeded with 42, five draws per mote).
void initMotes(std::vector<mote>& motes);

// One mote as drawn: a square (x, y, side) in canvas pixels, filled without anti-aliasing.
struct moteSquare {
  float x = 0, y = 0, side = 0;
  engine::Color color;
};
// The squares of the motes on the canvas at time t; off-canvas ones are left out.
void moteSquares(std::span<const mote> motes, const CameraView& cam, double t,
                 std::vector<moteSquare>& out);

// A rectangle of canvas pixels, half-open: [x0, x1) × [y0, y1).
struct pixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// One light as the row pass uses it: which texel column each covered canvas column reads,
// which texel row each covered canvas row reads, and the colour-scaled texel row it last
// prepared. Scratch, reused between frames.
struct lightPlan {
  int y0 = 0, y1 = 0;  // canvas rows [y0, y1), each reading texel row texRow[y − y0]
  int x0 = 0, n = 0;   // canvas columns [x0, x0 + n), each reading texel column texCol[x − x0]
  std::vector<uint16_t> texCol;
  std::vector<int16_t> texRow;  // -1: the row reads no texel
  std::vector<int> firstCol;    // first i with texCol[i] >= c, c = 0 … texture width
  bool increasing = true;       // texCol never decreases (a positive radius)
  engine::ColorScale scale;
  int preparedRow = -1;  // the texel row `prepared` holds, -1 when none
  int magnifiedRow = -1;  // magnified: the texel row whose runs are in the sum, -1 when none
  int spanLo = 0, spanHi = 0;  // prepared columns i in [spanLo, spanHi), where the texel is lit
  // The sum looks the texels of columns [spanLo, spanHi) up through lut itself as it adds them;
  // `prepared` holds nothing.
  bool looked = false;
  std::array<uint32_t, 256> lut{};  // a grey texel (v, v, v, v) colour-scaled, by v
  std::vector<uint8_t> scaledTex;  // the texel row, colour-scaled (texture not grey)
  std::vector<uint8_t> prepared;   // canvas columns [x0 + spanLo, x0 + spanHi), gathered
};

// What one composite summed: the lights it added to the lightmap (one by one or, for the ones
// magnified so far that a texel covers many pixels, as runs of equal texels), the lightmap pixels
// those sums wrote, the runs of magnified texels entered or left, and the lights left out past
// the frame's bounds. Kept for tests and benchmarks; the picture never reads it.
struct lightingStats {
  std::size_t lightsSummed = 0, lightsMagnified = 0, lightsDropped = 0;
  uint64_t pixelsSummed = 0, runsApplied = 0;
};

// The bounds of one frame's lightmap, whatever the world holds: at most kMaxSummedLights lights
// and kSummedLightCanvases lightmaps of work (a light summed pixel by pixel costs the part of its
// square on the lightmap, a magnified one kMagnifiedTexelCost per texel of it on the lightmap).
// Past them the lights nearest the lightmap are kept (on it first, then by distance to it, then
// by distance to its centre, then in source order); the rest would only add to pixels already
// lit many times over.
inline constexpr std::size_t kMaxSummedLights = 256;
inline constexpr double kSummedLightCanvases = 12;
// A light whose texel spans at least this many lightmap pixels each way is summed as runs of
// equal texels: its cost follows its texels on the lightmap, not its pixels.
inline constexpr double kMagnifiedTexelPixels = 16;
inline constexpr double kMagnifiedTexelCost = 8;
// How many light plans the scratch keeps after a frame that used fewer.
inline constexpr std::size_t kKeptLightPlans = 64;

// One light the frame will sum: its index in the frame's list and its canvas centre and radius.
struct litPick {
  double key = 0;     // squared distance of its centre from the lightmap, canvas pixels (0: on it)
  double centre = 0;  // squared distance of its centre from the lightmap's centre
  double cost = 0;
  std::size_t index = 0;
  double sx = 0, sy = 0, R = 0;
  bool magnified = false;
};

// A pick's place in the order of nearness: its distances and its position among the picks.
struct litOrder {
  double key = 0, centre = 0;
  uint32_t at = 0;
};

// What the lighting keeps between frames, made on first use.
struct lightingCache {
  std::vector<lightSrc> lights;  // this frame's, room for 64 from the start
  std::vector<mote> motes;
  std::vector<moteSquare> squares;
  std::vector<lightPlan> plans;
  std::vector<litPick> picks;  // scratch: the lights this frame sums
  std::vector<litPick> chosen;  // scratch: the kept picks when past a bound
  std::vector<litOrder> order;  // scratch: the picks' sort keys when past a bound
  // Magnified lights: per lightmap column and channel, the change of their summed texels at that
  // column (runs enter with +value at their start and −value at their end), the running sum of
  // it clamped to a byte per channel, and the columns [magLo, magHi) where that sum is lit.
  std::vector<int32_t> magDelta;
  std::vector<uint8_t> magRow;
  int magLo = 0, magHi = 0;
  // Per magnified light, the first canvas row on which it may read another texel row, and the
  // least of them; side by side, so the rows where none changes touch no light.
  std::vector<int> magDue;
  int magNext = 0;
  lightingStats stats;  // of the last composite
  // Per texel row of the light texture: the columns holding a non-zero texel, [lo, hi).
  std::vector<int> texLo, texHi;
  bool texGrey = false;  // every texel is (v, v, v, v): scaling goes through each plan's lut
  // Per canvas row of the vignette: the columns [lo, hi) where it is fully clear.
  std::vector<int> vigClearLo, vigClearHi;
  std::vector<uint8_t> vigAlpha;  // the vignette's alpha, a byte per pixel (its colour is black)
  std::vector<uint8_t> lightRow;
  std::vector<std::pair<int, int>> lit;  // scratch: the columns lights added to in the last row
  std::vector<std::pair<int, int>> rowSkip;  // scratch: merged column runs of one row
  // The rectangles the last lighting pass left without vignette (the motes go there first);
  // drawVignette finishes them.
  std::vector<pixelRect> vignetteLeft;
  bool vignettePending = false;
  lightrows::Kernels rows = lightrows::Best();  // the row kernels the composite runs
};

// The composite over dst inside 1280 × 720: multiplies every pixel by the lightmap of `lights`
// (ambient plus each light's texture scaled by 2·radius·zoom/256, colour-scaled, culled when its
// square lies wholly off the lightmap; at most the bounds above of them), then lays `vignette` (1280 × 720, made by
// makeVignetteTex) over it except inside the `keepOut` rectangles, which finishVignette
// completes later. lightTex is the 256 × 256 light texture.
void litComposite(engine::Image& dst, const CameraView& cam, std::span<const lightSrc> lights,
                  const engine::Image& lightTex, const engine::Image& vignette,
                  std::span<const pixelRect> keepOut, lightingCache& scratch);

// Lays the vignette over the union of `rects` (each pixel once).
void finishVignette(engine::Image& dst, const engine::Image& vignette,
                    std::span<const pixelRect> rects, lightingCache& scratch);

}  // namespace vantrel::client
