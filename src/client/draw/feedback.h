// Combat feedback: floating damage numbers, the red frame of low health, the dodge pickups and
// item drops lying on the floor, and the glitching text of a failed cast. (The hit sparks are in
// the effect layer, fx_layer.h.) Each draws from a copy of what it reads and takes no lock.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "client/draw/camera.h"
#include "engine/image.h"
#include "engine/text.h"
#include "proto/snapshot.h"

namespace vantrel::client {

// How a floating number looks at `p`, the share of its life gone: opacity q (0..1) and scale e.
struct FloatNumLook {
  double q = 0;
  double e = 1;
};
FloatNumLook floatNumLook(bool crit, double p);

// The most numbers one frame draws (the newest of those still shown whose text can reach the
// canvas): a screen full of them already hides the rest.
inline constexpr std::size_t kMaxDrawnNumbers = 512;

// Copies into `out` (cleared first, capacity kept) the numbers a frame draws: the newest
// kMaxDrawnNumbers of those still visible at `now` whose text can reach a canvasW × canvasH
// canvas seen through cam, in their order.
void copyDrawnNumbers(const std::vector<floatNum>& nums, const CameraView& cam, double canvasW,
                      double canvasH, TimePoint now, std::vector<floatNum>& out);

// The live numbers (the newest kMaxDrawnNumbers that can reach dst), rising from their points,
// with their dark outline and, on a critical hit, a brighter colour and an "!". `now` is the
// wall-clock time (age = now − born).
void drawFloatNums(engine::Image& dst, engine::Font& font, const CameraView& cam,
                   const std::vector<floatNum>& nums, TimePoint now);

// What the low-health frame needs of the local player.
struct LowHPInput {
  int64_t hp = 0, maxHP = 0;
  bool dead = false, downed = false;
};
// The band thickness of the low-health frame, or none above 32 % health, dead or downed.
std::optional<double> lowHPBand(const LowHPInput& me);
// The pulsing red frame around the canvas; t is the wall-clock time in seconds.
void drawLowHPOverlay(engine::Image& dst, const std::optional<LowHPInput>& me, double t);

engine::Color dodgeVariantColor(int variant);  // opaque
engine::Color rarityColor(int rarity);         // opaque
std::string_view rarityLabel(int rarity);      // empty for common and unknown rarities

// The pickups (offset in canvas pixels added to every point), at wall-clock time t.
void drawDodgePickups(engine::Image& dst, engine::Font& font, const CameraView& cam,
                      const std::vector<proto::DodgePickupSnap>& pickups, double t,
                      double offX = 0, double offY = 0);
void drawItemDrops(engine::Image& dst, engine::Font& font, const CameraView& cam,
                   const std::vector<proto::ItemDropSnap>& drops, double t, double offX = 0,
                   double offY = 0);

// "FALLO DE FASE" torn across three colours and "REACCIÓN INCOMPATIBLE" under it, jittered
// afresh on every call around canvas point (sx, sy); d is the effect's progress, 0..1. random
// gives uniform numbers in [0, 1).
void drawFailureText(engine::Image& dst, engine::Font& font, double sx, double sy, double d,
                     const std::function<double()>& random);

}  // namespace vantrel::client
