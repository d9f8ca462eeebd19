// Players, enemies and melee swings in the world: the rules that pick a character's sheet, frame,
// facing and tint, and the swing fan. The drawing of a whole player or enemy (which needs the
// bars, the font and the local player's state) is in Game: drawPlayer and drawEnemy.
#pragma once

#include <cstdint>
#include <vector>

#include "client/draw/camera.h"
#include "client/shell/clock.h"
#include "client/world/world_view.h"
#include "engine/image.h"
#include "game/elements.h"
#include "proto/snapshot.h"

namespace vantrel::client {

struct Assets;
struct AnimSheet;

// A player's facing from its aim: down when both are exactly 0; otherwise the larger component
// wins and equal magnitudes count as vertical.
enum facing : int { faceDown = 0, faceUp = 1, faceLeft = 2, faceRight = 3 };
int facing4(double faceX, double faceY);
// Sheet row of a facing: down 0, left and right 1 (left is mirrored), up 2.
int rivevavRow(int facing);
// Column of an animation eight frames a second: int(8·animTime) wrapped into the frame count,
// 0 when the sheet has a single column.
int animFrame(double animTime, int frames);

// The player sheet chosen for a snapshot: the body colour (0 when above 4 or not loaded), the
// hurt sheet while hurt and loaded, the walk sheet while walking, else the idle sheet.
const AnimSheet& rivevavSheet(const Assets& a, const proto::PlayerSnap& p);

// The sprite's colour scale: greyed when dead, dark red when downed, a red flash fading over the
// first 0.2 s of a hurt, else none.
engine::ColorScale playerTint(const proto::PlayerSnap& p);

// The enemy sheet's row and frame count for an animation code: 1 walks (8), 2 attacks (14),
// anything else idles (7).
struct demonAnim {
  int row = 0;
  int frames = 7;
};
demonAnim demonAnimRow(uint8_t anim);

inline constexpr uint8_t kBossKind = 5;  // the floor boss

// The enemy's colour scale: its kind's tint, a white flash over the first 0.15 s of a hurt, and
// the wet, burning and stunned (flickering) shifts.
engine::ColorScale enemyTint(const proto::EnemySnap& e, double animTime);

// The non-zero entries of a queue, in order.
game::ElementList queuedElems(const proto::Bytes& queue);

// Meditation charge 0..1 of a timed hold: elapsed over the element's meditation time at the
// player's level in it (levels outside 1..5 take the slowest time).
double meditationProgress(double elapsedSeconds, int64_t level);

// One melee swing, from the copied record, at wall-clock `now`: a fan that grows over the first
// third and fades over 0.28 s; red for an enemy's ("e"), gold otherwise. Nothing once older.
void drawAttackFX(engine::Image& dst, const CameraView& cam, const viewFX& fx, TimePoint now);

// The most swings and shards one frame draws, and how much canvas they may cover together (in
// whole canvases): beyond either the effect layer is a blur of overlapping colour, and every
// swing costs fills, so a frame draws the newest within both and its cost follows the screen.
inline constexpr std::size_t kMaxDrawnSwings = 256;
inline constexpr double kSwingAreaCanvases = 4;
// Copies into `out` (cleared first, capacity kept) the swings a frame draws: of those still
// alive at `now` whose fan reaches a canvas of canvasW × canvasH pixels seen through cam, the
// newest within kMaxDrawnSwings and within kSwingAreaCanvases canvases, each counted at its
// largest fan; their order unchanged. Swings off the canvas or spent take no place in either.
void copyDrawnSwings(const std::vector<viewFX>& swings, const CameraView& cam, double canvasW,
                     double canvasH, TimePoint now, std::vector<viewFX>& out);

// The status particles of an enemy standing at canvas point (sx, sy): drips, embers, sparks and
// mud, in fixed pixel sizes whatever the zoom.
void drawEnemyStatusFX(engine::Image& dst, const proto::EnemySnap& e, double animTime, double sx,
                       double sy);

// Half of the orbit rings of a loaded element list around the point 34·zoom above (sx, sy): the
// segments behind (front = false) or in front of the sprite. t is wall-clock seconds.
void drawElementAtom(engine::Image& dst, const game::ElementList& elements, bool front, double sx,
                     double sy, double zoom, double t);

// The status rings and motes of a player whose feet are at (sx, sy): shields, reflect, speed,
// regeneration, dodge and fire aura. t is wall-clock seconds.
void drawPlayerBuffAuras(engine::Image& dst, const proto::PlayerSnap& p, double sx, double sy,
                         double zoom, double t);

// The meditation glow and converging motes of progress f (0..1) in colour c at (sx, sy); with
// `timed`, also the ring and the progress arc of a timed hold.
void drawMeditation(engine::Image& dst, game::RGBA c, double f, bool timed, double sx, double sy,
                    double zoom);

// The local player's dodge charges under the feet at (sx, sy): `max` pips (the default variant's
// count when below 1), the first `charges` lit. Pips that would fall outside the image are
// skipped, so the cost follows the image, not the count.
void drawDodgePips(engine::Image& dst, int64_t charges, int64_t max, double sx, double sy,
                   double zoom);

}  // namespace vantrel::client
