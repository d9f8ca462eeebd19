// The rules that pick a character's sheet, frame, facing and tint, and the melee swings.
#include "client/draw/characters.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include <fmt/format.h>

#include "client/draw/assets.h"
#include "client/shell/game.h"
#include "client/draw/primitives.h"
#include "client/draw/shadows.h"
#include "engine/raster.h"
#include "engine/text.h"
#include "game/dodge.h"
#include "client/draw/characters_paint.h"

namespace vantrel::client {

using namespace charpaint;

// The larger component picks the axis and a tie goes to the vertical one, so (1, 1) faces down. A
// zero vector also faces down.
int facing4(double faceX, double faceY) {
  if (faceX == 0 && faceY == 0) return faceDown;
  if (std::abs(faceX) > std::abs(faceY)) return faceX > 0 ? faceRight : faceLeft;
  return faceY > 0 ? faceDown : faceUp;
}

// Left and right share row 1; drawPlayer mirrors the image when the face is left.
int rivevavRow(int f) {
  switch (f) {
    case faceLeft:
    case faceRight:
      return 1;
    case faceUp:
      return 2;
    default:
      return 0;
  }
}

// Plays 8 frames per second in a loop: at 1.3 s with 4 frames, 10.4 truncates to 10, and 10 % 4
// gives frame 2.
int animFrame(double animTime, int frames) {
  // Besides single-frame sheets this catches a count of zero, which would make the modulo below
  // undefined.
  if (frames <= 1 || !std::isfinite(animTime)) return 0;
  // int(8·t) truncates; times are never negative in play, but a negative one still lands in range.
  const double steps = std::trunc(8 * animTime);
  // Keeps the cast to int64_t within range.
  if (std::abs(steps) > 1e15) return 0;
  const auto i = static_cast<int64_t>(steps);
  const int64_t m = i % frames;
  // The remainder takes the sign of the dividend, so step -3 of 4 frames gives -3 and is moved up
  // to 1.
  return static_cast<int>(m < 0 ? m + frames : m);
}

// Returns a reference into the assets, so it is valid just as long as they are. A colour above 4,
// or one whose idle image is empty, falls back to set 0. The hurt sheet takes precedence over
// walking, provided its image exists.
const AnimSheet& rivevavSheet(const Assets& a, const proto::PlayerSnap& p) {
  const CharSet* set = &a.Rivevav[0];
  if (p.Color <= 4 && !a.Rivevav[p.Color].Idle.Img.Empty()) set = &a.Rivevav[p.Color];
  if (p.HurtT > 0 && !set->Dmg.Img.Empty()) return set->Dmg;
  if (p.Anim == 1) return set->Walk;
  return set->Idle;
}

// The first match wins: dead hides downed, and downed hides the hurt flash.
engine::ColorScale playerTint(const proto::PlayerSnap& p) {
  if (p.Dead) return {0.35f, 0.35f, 0.4f, 0.6f};
  if (p.Downed) return {0.5f, 0.32f, 0.34f, 0.92f};
  if (p.HurtT > 0 && p.HurtT < 0.2) {
    // The upper limit of 0.2 keeps red between 1 and 2: a HurtT of 0.05 gives 1.75. rivevavSheet
    // has no such limit, so the hurt pose can show without the flash.
    return {static_cast<float>(2 - p.HurtT / 0.2), 0.8f, 0.8f, 1};
  }
  return {};
}

// Gives the sheet row and its frame count together. The count goes on to animFrame, which keeps
// the index inside the row's own length.
demonAnim demonAnimRow(uint8_t anim) {
  switch (anim) {
    case 1:
      return {1, 8};
    case 2:
      return {2, 14};
    default:
      return {0, 7};
  }
}

// Starts from a base colour per kind and adds the status effects on top, so several can show at
// once and channels may exceed 1. Kinds without a case keep the plain sheet colours.
engine::ColorScale enemyTint(const proto::EnemySnap& e, double animTime) {
  double r = 1, g = 1, b = 1;
  switch (e.Kind) {
    case 0: r = 0.6, g = 1.3, b = 0.6; break;
    case 1: r = 1.3, g = 1.2, b = 0.4; break;
    case 2: r = 1.0, g = 0.5, b = 1.4; break;
    case 4: r = 0.4, g = 1.3, b = 1.4; break;
    case kBossKind: r = 1.5, g = 0.3, b = 0.3; break;
    default: break;
  }
  if (e.HurtT > 0 && e.HurtT < 0.15) {
    // Whitens by an amount that depends on HurtT: 0.03 adds 0.64 to each channel, and values near
    // 0.15 add almost nothing.
    const double w = 0.8 * (1 - e.HurtT / 0.15);
    r += w, g += w, b += w;
  }
  if (e.WetSec > 0) b += 0.35, g += 0.1;
  if (e.BurnSec > 0) r += 0.45;
  // The sine makes the yellow flicker about six times a second instead of staying on.
  if (e.StunSec > 0 && std::sin(40 * animTime) > 0.3) r += 0.5, g += 0.5;
  return {static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), 1};
}

// Zero bytes are skipped and the rest keep their order: {3, 0, 5} becomes {3, 5}.
game::ElementList queuedElems(const proto::Bytes& queue) {
  game::ElementList out;
  for (uint8_t e : queue) {
    if (e != 0) out.push_back(e);
  }
  return out;
}

double meditationProgress(double elapsedSeconds, int64_t level) {
  // Levels outside 1 to 5 use the cooldown of level 0.
  const int lv = level >= 1 && level <= 5 ? static_cast<int>(level) : 0;
  const double f = elapsedSeconds / game::ElementCooldown(lv);
  // Also turns a NaN into 0. drawMeditation relies on the 0 to 1 range, since it raises the value
  // to a fractional power.
  if (!(f > 0)) return 0;
  return std::min(f, 1.0);
}

void drawAttackFX(engine::Image& dst, const CameraView& cam, const viewFX& fx, TimePoint now) {
  // Age as a share of the 0.28 s lifetime; an older swing draws nothing.
  const double g = std::chrono::duration<double>(now - fx.born).count() / 0.28;
  if (g > 1) return;
  const double zoom = camScale(cam);
  // The fan grows from 30% to full range during the first 35% of its life, then holds while its
  // fill fades. At g = 0.175, h is 0.5 and the radius is 65% of the range.
  const double h = std::min(g / 0.35, 1.0);
  const double r = (0.3 + 0.7 * h) * fx.rng * zoom;
  const double phi = std::atan2(fx.faceY, fx.faceX);
  const ScreenPt o = worldToScreen(cam, fx.x, fx.y);
  const bool enemy = fx.from == "e";
  const uint8_t cr = 255, cg = enemy ? 85 : 230, cb = enemy ? 85 : 130;

  // One centre point and 15 rim points, 0.1 radian apart, spread 0.7 radian to either side of the
  // facing.
  PointList fan;
  fan.reserve(16);
  fan.push_back({static_cast<float>(o.x), static_cast<float>(o.y)});
  for (int k = 0; k <= 14; ++k) {
    const double a = phi - 0.7 + 1.4 * k / 14;
    fan.push_back({static_cast<float>(o.x + std::cos(a) * r), static_cast<float>(o.y + std::sin(a) * r)});
  }
  fillPoly(dst, fan, rgbA(cr, cg, cb, (1 - g) * 220));
  // Starts at 1 to skip the centre point, so dots sit on the rim alone.
  for (std::size_t k = 1; k < fan.size(); ++k) {
    fillCircle(dst, fan[k].x, fan[k].y, 2.5 * zoom, {cr, cg, cb, 255});
  }
}

namespace {

// Whether a swing is still drawn at `now` and its fan (at its size now) or the dots on its rim
// reach a w × h canvas.
bool swingShown(const CameraView& cam, double w, double h, const viewFX& fx, TimePoint now) {
  const double g = std::chrono::duration<double>(now - fx.born).count() / 0.28;
  if (g > 1) return false;
  const double zoom = camScale(cam);
  const double r = (0.3 + 0.7 * std::min(g / 0.35, 1.0)) * fx.rng * zoom;
  const ScreenPt o = worldToScreen(cam, fx.x, fx.y);
  const double reach = std::abs(r) + 2.5 * zoom + 2;
  // Written so that a size or place that is not a number counts as off the canvas.
  return o.x + reach >= 0 && o.x - reach <= w && o.y + reach >= 0 && o.y - reach <= h;
}

}  // namespace

void copyDrawnSwings(const std::vector<viewFX>& swings, const CameraView& cam, double canvasW,
                     double canvasH, TimePoint now, std::vector<viewFX>& out) {
  const double canvas = canvasW * canvasH;
  const double zoom = camScale(cam);
  const double dots = 15 * kPi * (2.5 * zoom) * (2.5 * zoom);
  double covered = 0;
  std::size_t kept = 0, from = swings.size();
  // Back from the newest while the budgets last; `from` ends at the oldest swing kept.
  while (from > 0 && kept < kMaxDrawnSwings) {
    const viewFX& fx = swings[from - 1];
    if (swingShown(cam, canvasW, canvasH, fx, now)) {
      const double r = fx.rng * zoom;  // the fan's radius when fully grown
      const double fan = 0.7 * r * r;  // a sector of 1.4 radians
      // A fan is clipped to the canvas; a size that is not a number is counted as all of it.
      covered += (fan < canvas ? fan : canvas) + (dots < canvas ? dots : canvas);
      if (covered > kSwingAreaCanvases * canvas && kept > 0) break;
      ++kept;
    }
    --from;
  }
  out.clear();
  for (std::size_t i = from; i < swings.size(); ++i) {
    if (swingShown(cam, canvasW, canvasH, swings[i], now)) out.push_back(swings[i]);
  }
}

}  // namespace vantrel::client
