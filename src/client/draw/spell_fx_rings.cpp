// Novas, beams, the rings of released spells, the flash of a failed cast and the bursts.
#include <cmath>

#include "client/draw/spell_fx.h"
#include "client/draw/spell_fx_paint.h"

namespace vantrel::client {

using namespace spellfx;

void drawNovas(engine::Image& dst, const CameraView& cam, const std::vector<spellNova>& list) {
  const double z = camScale(cam);
  for (const spellNova& n : list) {
    if (!(n.curRadius > 0)) continue;
    const ScreenPt p = worldToScreen(cam, n.x, n.y);  // on the ground, not lifted
    const double rx = n.curRadius * z, ry = kGround * n.curRadius * z;
    bounds box;
    box.add(p.x - rx, p.y - ry);
    box.add(p.x + rx, p.y + ry);
    if (box.off(dst, 7 * z)) continue;
    if (canvasInsideRing(dst, p.x, p.y, rx, ry, 7 * z)) continue;
    // The wide glow fades as the ring reaches its full size; the thin rim stays.
    const double f = std::min(n.curRadius / n.maxRadius, 1.0);
    groundOutline(dst, p.x, p.y, rx, ry, 14 * z, rgbA(n.color, (1 - f) * 220));
    groundOutline(dst, p.x, p.y, rx, ry, 2.5 * z, rgbA(n.color, 255));
  }
}

void drawBeams(engine::Image& dst, const CameraView& cam, const std::vector<spellBeam>& list,
               TimePoint now) {
  const double z = camScale(cam);
  for (const spellBeam& b : list) {
    if (!beamShown(cam, dst.Width(), dst.Height(), b, now)) continue;
    const double k = ageAt(b.born, now) / kBeamLife;
    const ScreenPt s = lifted(cam, b.x, b.y);
    const ScreenPt e = lifted(cam, b.x + b.faceX * b.length, b.y + b.faceY * b.length);
    const double w = b.width * z;
    const uint8_t A = hudAlpha((1 - k) * 255);
    strokeLine(dst, s.x, s.y, e.x, e.y, 2 * w, rgbA(b.color, A / 4));
    strokeLine(dst, s.x, s.y, e.x, e.y, w, rgbA(b.color, A));
    strokeLine(dst, s.x, s.y, e.x, e.y, 0.4 * w, {255, 255, 255, A});
  }
}

namespace {

// The red flash of a failed cast at (cx, cy) with progress d, then its caption.
void drawFailedCast(engine::Image& dst, double cx, double cy, double R, double z, double d,
                    const std::function<double()>& random, const FailureTextFn& failureText) {
  // Twelve sparks at fresh places every frame, so they flicker.
  const Color spark{255, 40, 40, hudAlpha((1 - 0.7 * d) * 255)};
  for (int i = 0; i < 12; ++i) {
    const double u = random ? random() : 0.5;
    const double v = random ? random() : 0.5;
    fillCircle(dst, cx + (u - 0.5) * 1.6 * R * z, cy + (v - 0.5) * 1.6 * R * z, 3 * z, spark);
  }
  const uint8_t g = hudAlpha((1 - d) * 200);
  const double E = (1.1 * d + 0.3) * R * z;
  groundFill(dst, cx, cy, E, kGround * E, {180, 20, 20, static_cast<uint8_t>(g / 3)});
  groundOutline(dst, cx, cy, E, kGround * E, 3 * z, {255, 50, 50, g});
  if (failureText) failureText(cx, cy, d);
}

// The ring of a released spell at (cx, cy): a spreading ground ring, a quick white flash ring and
// twelve sparks flying out.
void drawRelease(engine::Image& dst, double cx, double cy, double R, double z, double age,
                 Rgb8 c) {
  const double e = age / kReleaseLife;
  const uint8_t T = hudAlpha((1 - e) * 220);
  const double E = (0.9 * e + 0.2) * R * z;
  groundFill(dst, cx, cy, E, kGround * E, rgbA(c, T / 4));
  groundOutline(dst, cx, cy, E, kGround * E, 2 * z, rgbA(c, T));
  if (age <= kReleaseFlash) {
    const double B = age / kReleaseFlash;
    const double D = (1 - B) * 230;
    const double r = (0.1 + B) * R * z;
    groundOutline(dst, cx, cy, r, kGround * r, 2.5 * z, {255, 255, 255, hudAlpha(D / 2)});
    groundOutline(dst, cx, cy, r, kGround * r, 1.5 * z, rgbA(c, D));
  }
  if (age <= kReleaseSparks) {
    const double d = age / kReleaseSparks;
    const double dist = (0.9 * d + 0.35) * R * z;
    const double r = std::max((2.2 - 1.4 * d) * z, 0.5);
    const Color col = rgbA(c, (1 - d) * 230);
    for (int i = 0; i < 12; ++i) {
      const double a = (i % 3) * 0.4 + kTau * i / 12;  // a circle, not squashed
      fillCircle(dst, cx + std::cos(a) * dist, cy + std::sin(a) * dist, r, col);
    }
  }
}

// A burst: two spreading ground rings and fourteen dots flying out.
void drawBurst(engine::Image& dst, double bx, double by, double z, double age, const viewBurst& b) {
  const Rgb8 c{b.r, b.g, b.b};
  const double d = 2 * age;
  const uint8_t a = hudAlpha(240 * (1 - d));
  const double r = (70 * d + 16) * z;
  groundOutline(dst, bx, by, r, kGround * r, 3 * z, rgbA(c, a));
  groundOutline(dst, bx, by, 0.7 * r, 0.7 * kGround * r, 2 * z,
                {255, 255, 255, static_cast<uint8_t>(a / 2)});
  const double dist = (90 * d + 10) * z;
  const double dot = (2.4 - 1.6 * d) * z;
  const Color col = rgbA(c, 230 * (1 - d));
  for (int j = 0; j < 14; ++j) {
    const double ang = kTau * j / 14;
    fillCircle(dst, bx + std::cos(ang) * dist, by + std::sin(ang) * dist, dot, col);
  }
}

}  // namespace

void drawCastFX(engine::Image& dst, const CameraView& cam, const std::vector<spellCast>& casts,
                const std::vector<viewBurst>& bursts, TimePoint now,
                const std::function<double()>& random, const FailureTextFn& failureText) {
  const double z = camScale(cam);
  for (const spellCast& c : casts) {
    const double age = ageAt(c.born, now);
    const ScreenPt p = worldToScreen(cam, c.x, c.y);  // on the ground, not lifted
    const double R = c.radius;
    if (c.failed) {
      const double d = age / kFailedCastLife;
      if (d > 1) continue;
      // The caption reaches well beyond the flash, so it is not culled with it.
      drawFailedCast(dst, p.x, p.y, R, z, d, random, failureText);
    } else {
      if (!castShown(cam, dst.Width(), dst.Height(), c, false, now)) continue;
      drawRelease(dst, p.x, p.y, R, z, age, c.color);
    }
  }
  for (const viewBurst& b : bursts) {
    if (!burstShown(cam, dst.Width(), dst.Height(), b, now)) continue;
    const ScreenPt p = worldToScreen(cam, b.x, b.y);
    drawBurst(dst, p.x, p.y, z, ageAt(b.born, now), b);
  }
}

}  // namespace vantrel::client
