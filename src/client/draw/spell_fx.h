// The spell effect layer: orbiting charges, enemy projectiles, player projectiles in six shapes
// with their trails, expanding novas, beams, the rings of released spells, the flash of a failed
// cast and the coloured bursts. Drawn into the pixelated effect layer, after the characters.
//
// The world view's maps and lists are read once per frame under Game's lock by copySpellFX, which
// keeps only what the drawing needs (positions, trails, the primary colour of the elements); the
// drawing functions then work from that copy and never take a lock. pruneBursts is the one
// function that changes the world view, and it too runs under the caller's lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "client/draw/camera.h"
#include "client/draw/effect_caps.h"
#include "client/draw/shadows.h"
#include "client/hud/spell_colors.h"
#include "client/shell/clock.h"
#include "client/world/world_view.h"
#include "engine/image.h"

namespace vantrel::client {

// The most trail points a projectile and an orbiter keep (oldest first), as the world view does.
inline constexpr std::size_t kProjectileTrail = 12;
inline constexpr std::size_t kOrbiterTrail = 8;

// The projectile painters, by the snapshot's shape number; any other number paints an orb.
enum projectileShape : uint8_t {
  shapeOrb = 0,
  shapeMortar = 1,
  shapeBlade = 2,
  shapeDart = 3,
  shapeComet = 4,
  shapeShard = 5,
};

// One player projectile as a frame draws it; positions and lengths in world units.
struct spellProjectile {
  double x = 0, y = 0;    // drawn position
  double vx = 0, vy = 0;  // velocity, world units per second (the dart and shard face it)
  double radius = 0;
  uint8_t shape = shapeOrb;
  Rgb8 color;             // primary colour of its elements
  uint8_t trailLen = 0;   // the first trailLen entries of trail are used
  std::array<TrailPoint, kProjectileTrail> trail{};
};

struct spellEnemyProjectile {
  double x = 0, y = 0, radius = 0;
};

// One orbiting charge. When its owner is a player of the world view, ownerY is that player's
// drawn world y and the orbit is flattened about it.
struct spellOrbiter {
  double x = 0, y = 0;
  Rgb8 color;
  double seed = 0;  // sum of the code points of the orbiter's id
  bool ownerKnown = false;
  double ownerY = 0;
  uint8_t trailLen = 0;
  std::array<TrailPoint, kOrbiterTrail> trail{};
};

struct spellNova {
  double x = 0, y = 0, curRadius = 0, maxRadius = 0;
  Rgb8 color;
};

struct spellBeam {
  double x = 0, y = 0, faceX = 0, faceY = 0, length = 0, width = 0;
  Rgb8 color;
  TimePoint born;
};

// A failed cast carries this form.
inline constexpr uint8_t kFailedCastForm = 99;

struct spellCast {
  double x = 0, y = 0, radius = 0;
  bool failed = false;
  Rgb8 color;  // of a normal release
  TimePoint born;
};

// The most beams, cast records and bursts one frame draws: the newest of those still alive whose
// drawing reaches the canvas. Far more than play ever has alive at once; past them the layer is
// a blur of overlapping rings, and each costs dozens of strokes, so the frame's cost follows the
// screen, not the length of the lists.
inline constexpr std::size_t kMaxDrawnBeams = 256;
inline constexpr std::size_t kMaxDrawnCasts = 128;
inline constexpr std::size_t kMaxDrawnBursts = 128;
// How much canvas the beams a frame draws, and its release rings and failed casts, may cover
// together (in whole canvases, each counted at its largest): a battle's worth covers a fraction
// of one, so only rings and beams far wider than the screen reach it, and the newest of them
// are drawn.
inline constexpr double kSpellFXAreaCanvases = 8;

// The most orbiters, enemy projectiles, projectiles and novas one frame draws: those whose
// drawing reaches the canvas, the nearest its centre first, each kind covering at most
// kSpellFXAreaCanvases together (orbiters are all of one small size). The busiest play has a few
// dozen orbiters and a hundred or so projectiles on screen; the canvas is a blur of light long
// before these, and each costs a dozen anti-aliased circles or more (an orbiter two dozen, so
// theirs is the lowest bound: still several times the busiest play's).
inline constexpr std::size_t kMaxDrawnOrbiters = 128;
inline constexpr std::size_t kMaxDrawnEnemyProjectiles = 512;
inline constexpr std::size_t kMaxDrawnProjectiles = 512;
inline constexpr std::size_t kMaxDrawnNovas = 128;

// Everything the layer draws in one frame. Kept between frames so its lists keep their capacity.
struct SpellFXFrame {
  std::vector<spellOrbiter> orbiters;
  std::vector<spellEnemyProjectile> enemyProjectiles;
  std::vector<spellProjectile> projectiles;
  std::vector<spellNova> novas;
  std::vector<spellBeam> beams;
  std::vector<spellCast> casts;
  std::vector<viewBurst> bursts;
  std::vector<nearPick> picks;  // scratch of the copy
};

// Fills `out` (each list cleared first, capacity kept) from the world view, within the caps
// above (counts and areas): the orbiters, enemy projectiles, projectiles and novas whose drawing
// reaches a canvas of canvasW × canvasH pixels seen through cam, the nearest its centre kept
// first and copied in the map's order; and the newest beams, casts and bursts that are alive at
// `now` and reach the canvas (so those on screen are kept first, whatever lies beyond it). The
// caller holds the lock that guards w.
void copySpellFX(const WorldView& w, const CameraView& cam, double canvasW, double canvasH,
                 TimePoint now, SpellFXFrame& out);

// Drops the bursts older than 0.5 s at `now`; the rest keep their order. The caller holds the
// lock that guards the list (the snapshot handler appends to it).
void pruneBursts(std::vector<viewBurst>& bursts, TimePoint now);

// A failed cast's glitching caption, drawn at canvas point (sx, sy) with progress d in 0..1.
using FailureTextFn = std::function<void(double sx, double sy, double d)>;

// The drawing functions. `dst` is the effect layer (canvas-sized); `now` is wall-clock time: ages
// are now − born, and the pulses run on the seconds since the epoch. Things whose drawing lies
// wholly off `dst` are skipped. Halos go through `tex`.
void drawOrbiters(engine::Image& dst, const CameraView& cam, const std::vector<spellOrbiter>& list,
                  TimePoint now);
void drawEnemyProjectiles(engine::Image& dst, const CameraView& cam,
                          const std::vector<spellEnemyProjectile>& list);
void drawProjectiles(engine::Image& dst, const CameraView& cam, LightTex& tex,
                     const std::vector<spellProjectile>& list, TimePoint now);
void drawNovas(engine::Image& dst, const CameraView& cam, const std::vector<spellNova>& list);
// Beams older than 0.35 s draw nothing.
void drawBeams(engine::Image& dst, const CameraView& cam, const std::vector<spellBeam>& list,
               TimePoint now);
// The release rings (failed casts: the red flash with sparks placed by `random`, uniform in
// [0, 1), and the caption through `failureText` when it is set), then the bursts younger than
// 0.5 s.
void drawCastFX(engine::Image& dst, const CameraView& cam, const std::vector<spellCast>& casts,
                const std::vector<viewBurst>& bursts, TimePoint now,
                const std::function<double()>& random, const FailureTextFn& failureText);

// The six layers above in their drawing order: orbiters, enemy projectiles, projectiles, novas,
// beams, casts and bursts.
void drawSpellFX(engine::Image& dst, const CameraView& cam, LightTex& tex, const SpellFXFrame& fx,
                 TimePoint now, const std::function<double()>& random,
                 const FailureTextFn& failureText);

}  // namespace vantrel::client
