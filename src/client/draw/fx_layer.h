// What the world drawing keeps between frames: the cell images, the light texture, the spell
// effect layer and reused scratch lists; and the camera of a frame as read from Game.
#pragma once

#include <vector>

#include "client/draw/camera.h"
#include "client/draw/decor.h"
#include "client/draw/floor.h"
#include "client/draw/lighting.h"
#include "client/draw/minimap.h"
#include "client/shell/game.h"
#include "client/draw/shadows.h"
#include "client/draw/spell_fx.h"
#include "client/draw/zones.h"
#include "engine/image.h"
#include "engine/pixel_effect.h"

namespace vantrel::client {

struct Game::worldDrawCache {
  derelictCellCache derelict;
  LightTex lightTex;
  engine::Image fxLayer;  // the canvas's size once made
  bool fxLayerReset = false;  // the last composite left every pixel it reads transparent
  engine::Image vignette;  // made by the lighting pass; empty until then
  derelictDecor decor;
  lightingCache lighting;
  minimapCache minimap;
  SortedObjects sorted;
  struct floorCell {
    int64_t c = 0, r = 0;
    double g = 1;
  };
  std::vector<floorCell> floorCells;
  std::vector<viewFX> swings;
  std::vector<hitParticle> sparks;
  std::vector<floatNum> numbers;
  SpellFXFrame spellFX;
  std::vector<viewZone> zones;
  std::vector<viewStructure> structures;
  std::vector<viewMinion> minions;
  std::vector<proto::DodgePickupSnap> pickups;
  std::vector<proto::ItemDropSnap> drops;
};

// The camera of this frame: the camera fields of g and the world view's shake offset.
CameraView gameCamera(const Game& g) REQUIRES(g.mu);

// The sparks of hits, each a shrinking, fading dot at its world position; `now` is wall-clock
// time (a spark's age is now − born). Sparks spent or wholly off dst are skipped.
void drawHitParticles(engine::Image& dst, const CameraView& cam,
                      const std::vector<hitParticle>& sparks, TimePoint now);

// The most sparks one frame draws: the newest of those alive on the canvas. Thousands of dots
// already fill the view.
inline constexpr std::size_t kMaxDrawnSparks = 2048;

// Copies into `out` (cleared first, capacity kept) the newest kMaxDrawnSparks sparks still alive
// at `now` whose dot reaches a canvasW × canvasH canvas seen through cam, in their order.
void copyDrawnSparks(const std::vector<hitParticle>& sparks, const CameraView& cam,
                     double canvasW, double canvasH, TimePoint now, std::vector<hitParticle>& out);

// Copies the newest `most` records of `list` into `out`, keeping their order.
template <class T>
void copyNewest(const std::vector<T>& list, std::size_t most, std::vector<T>& out) {
  const std::size_t from = list.size() > most ? list.size() - most : 0;
  out.assign(list.begin() + static_cast<std::ptrdiff_t>(from), list.end());
}

// The pixelating composite's parameters: 4-pixel blocks, five steps per channel.
inline constexpr engine::PixelEffectParams kFXLayerParams{4, 5};
// The rows of the effect layer the composite reads: the middle row of each block, 2, 6, 10, …
inline constexpr ReadRows kFXLayerReadRows{2, 4};
static_assert(kFXLayerParams.PixelSize == 4, "kFXLayerReadRows follows the block size");

}  // namespace vantrel::client
