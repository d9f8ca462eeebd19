// Drawing helpers shared by the spell effect layer's files: colours with formula alphas,
// triangles and the 32-step ground ellipses of the primitives, canvas bounds tests, lifted points,
// the effects' lifetimes, and the tests by which beams, release rings and bursts are culled and
// counted against their caps. Internal to src/client/draw/spell_fx*.cpp.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "client/draw/camera.h"
#include "client/draw/primitives.h"
#include "client/hud/spell_colors.h"
#include "client/shell/clock.h"
#include "client/world/world_view.h"
#include "engine/image.h"
#include "engine/path.h"
#include "engine/raster.h"

namespace vantrel::client::spellfx {

using engine::Color;

constexpr double kPi = std::numbers::pi;
constexpr double kTau = 2 * std::numbers::pi;

// How long the timed effects last, seconds.
constexpr double kBeamLife = 0.35;
constexpr double kFailedCastLife = 0.6;
constexpr double kReleaseLife = 0.55;
constexpr double kReleaseFlash = 0.28;
constexpr double kReleaseSparks = 0.34;
constexpr double kBurstLife = 0.5;

// The vertical squash of every ground ellipse.
constexpr double kGround = 0.66;

inline Color rgbA(Rgb8 c, double a) { return {c.r, c.g, c.b, hudAlpha(a)}; }

// The colour's channels times k (truncated, at most 255) with alpha a.
inline Color scaledA(Rgb8 c, double k, double a) {
  return {hudAlpha(c.r * k), hudAlpha(c.g * k), hudAlpha(c.b * k), hudAlpha(a)};
}

// Age of a record at `now`, seconds; a record stamped after `now` counts as new.
inline double ageAt(TimePoint born, TimePoint now) { return std::max(0.0, secondsSince(born, now)); }

// The wall-clock seconds the pulses and wobbles run on.
inline double wallSeconds(TimePoint now) { return secondsSince(TimePoint{}, now); }

inline void fillTriangle(engine::Image& dst, ScreenPt a, ScreenPt b, ScreenPt c, Color col) {
  engine::Path p;
  p.MoveTo(static_cast<float>(a.x), static_cast<float>(a.y));
  p.LineTo(static_cast<float>(b.x), static_cast<float>(b.y));
  p.LineTo(static_cast<float>(c.x), static_cast<float>(c.y));
  p.Close();
  engine::FillPath(dst, p, col, true);
}

// The 32-step ellipse of the drawing primitives (the same points: cos and sin in double rounded
// to float, the multiply-add in float), its unit circle computed once.
constexpr int kEllipseSteps = 32;
struct unitCircle32 {
  std::array<float, kEllipseSteps + 1> cs{}, sn{};
};
inline unitCircle32 makeUnitCircle32() {
  unitCircle32 u;
  for (int i = 0; i <= kEllipseSteps; ++i) {
    const double theta = static_cast<double>(i) * (1.0 / kEllipseSteps) * kTau;
    u.cs[i] = static_cast<float>(std::cos(theta));
    u.sn[i] = static_cast<float>(std::sin(theta));
  }
  return u;
}
inline const unitCircle32 kUnit32 = makeUnitCircle32();

inline Pt ellipseAt(int i, float cx, float cy, float rx, float ry) {
  return {cx + kUnit32.cs[i] * rx, cy + kUnit32.sn[i] * ry};
}

inline void groundFill(engine::Image& dst, double cx, double cy, double rx, double ry, Color c) {
  const auto fx = static_cast<float>(cx), fy = static_cast<float>(cy);
  const auto frx = static_cast<float>(rx), fry = static_cast<float>(ry);
  engine::Path p;
  p.MoveTo(fx + frx, fy);
  for (int i = 1; i <= kEllipseSteps; ++i) {
    const Pt q = ellipseAt(i, fx, fy, frx, fry);
    p.LineTo(q.x, q.y);
  }
  p.Close();
  engine::FillPath(dst, p, c, true);
}

// 32 separate anti-aliased segments, as the primitives draw an ellipse outline.
inline void groundOutline(engine::Image& dst, double cx, double cy, double rx, double ry, double w,
                   Color c) {
  const auto fx = static_cast<float>(cx), fy = static_cast<float>(cy);
  const auto frx = static_cast<float>(rx), fry = static_cast<float>(ry);
  Pt prev = ellipseAt(0, fx, fy, frx, fry);
  for (int i = 1; i <= kEllipseSteps; ++i) {
    const Pt q = ellipseAt(i, fx, fy, frx, fry);
    engine::StrokeLine(dst, prev.x, prev.y, q.x, q.y, static_cast<float>(w), c, true);
    prev = q;
  }
}

// A canvas rectangle grown point by point; `off` tells whether it misses the image.
struct bounds {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  void add(double x, double y) {
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  // True when the rectangle grown by `ext` on every side lies wholly off a w × h canvas, or
  // when any of it is not a number (then nothing it draws could show either).
  bool off(double w, double h, double ext) const {
    const bool onX = x1 + ext >= 0 && x0 - ext <= w;
    const bool onY = y1 + ext >= 0 && y0 - ext <= h;
    return !(onX && onY);
  }
  bool off(const engine::Image& dst, double ext) const { return off(dst.Width(), dst.Height(), ext); }
};

inline bool offAround(double w, double h, double x, double y, double ext) {
  bounds b;
  b.add(x, y);
  return b.off(w, h, ext);
}
inline bool offAround(const engine::Image& dst, double x, double y, double ext) {
  return offAround(dst.Width(), dst.Height(), x, y, ext);
}

// Whether the whole of a w × h canvas lies inside the hole of a ground ring of radii (rx, ry) about
// (cx, cy) stroked `ext` pixels to each side, so the ring draws nothing on it. The ring's
// 32-sided outline encloses the ellipse of its radii times cos(π/32); that ellipse scaled down
// about its centre until it keeps ext (and two pixels for the anti-aliased edge and the float
// points) from its own edge everywhere must hold the canvas's corners, and so the canvas.
inline bool canvasInsideRing(double w, double h, double cx, double cy, double rx, double ry,
                             double ext) {
  const double k = std::cos(kPi / kEllipseSteps);
  const double ax = k * std::abs(rx), ay = k * std::abs(ry);
  // Scaling an ellipse by s moves each point of its edge in by at least (1 − s) times its
  // smaller radius.
  const double s = 1 - (std::abs(ext) + 2) / std::min(ax, ay);
  if (!(s > 0)) return false;
  const double ix = s * ax, iy = s * ay;
  for (const double x : {0.0, w}) {
    for (const double y : {0.0, h}) {
      const double u = (x - cx) / ix, v = (y - cy) / iy;
      if (!(u * u + v * v < 1)) return false;
    }
  }
  return true;  // the ellipse is convex: with its corners, the whole canvas is inside
}
inline bool canvasInsideRing(const engine::Image& dst, double cx, double cy, double rx, double ry,
                             double ext) {
  return canvasInsideRing(dst.Width(), dst.Height(), cx, cy, rx, ry, ext);
}

// A lifted screen point: the projection of (wx, wy) moved up by the flying height.
inline ScreenPt lifted(const CameraView& cam, double wx, double wy) {
  ScreenPt s = worldToScreen(cam, wx, wy);
  s.y -= isoLift(cam);
  return s;
}

// Sum of the code points of a text; a byte that does not start a valid UTF-8 sequence counts as

// Whether a beam, a release ring or a burst (the world view's record or the frame's copy) is
// still alive at `now` and its drawing reaches a w × h canvas: the tests the drawing culls by,
// so a frame's caps count only what it draws.
template <class Beam>
bool beamShown(const CameraView& cam, double w, double h, const Beam& b, TimePoint now) {
  if (ageAt(b.born, now) / kBeamLife > 1) return false;
  const ScreenPt s = lifted(cam, b.x, b.y);
  const ScreenPt e = lifted(cam, b.x + b.faceX * b.length, b.y + b.faceY * b.length);
  bounds box;
  box.add(s.x, s.y);
  box.add(e.x, e.y);
  return !box.off(w, h, std::abs(b.width * camScale(cam)));
}

// A failed cast's caption ("FALLO DE FASE" at 42 px and the line under it, both jittered) reaches
// less than this many pixels from the cast's point whatever the zoom.
constexpr double kFailureCaptionReach = 320;

template <class Cast>
bool castShown(const CameraView& cam, double w, double h, const Cast& c, bool failed,
               TimePoint now) {
  const double age = ageAt(c.born, now);
  const ScreenPt p = worldToScreen(cam, c.x, c.y);  // on the ground, not lifted
  const double R = std::abs(c.radius), z = camScale(cam);
  if (failed) {
    // The flash reaches 1.4 R, its sparks 0.8 R; the caption further.
    return age / kFailedCastLife <= 1 && !offAround(w, h, p.x, p.y, (1.4 * R + 3) * z + kFailureCaptionReach);
  }
  // The sparks fly furthest: 1.25 R plus their size.
  return age / kReleaseLife <= 1 && !offAround(w, h, p.x, p.y, (1.25 * R + 3) * z);
}

// About how many pixels of a w × h canvas a beam's three strokes, or a release ring or failed
// cast at its largest (its ground fill and its rims), cover: each part counted at most as the
// whole canvas.
template <class Beam>
double beamArea(const CameraView& cam, double w, double h, const Beam& b) {
  const double width = std::abs(b.width * camScale(cam));
  const ScreenPt s = lifted(cam, b.x, b.y);
  const ScreenPt e = lifted(cam, b.x + b.faceX * b.length, b.y + b.faceY * b.length);
  const double len = std::hypot(e.x - s.x, e.y - s.y);
  double a = 0;
  for (const double k : {2.0, 1.0, 0.4}) a += std::min((len + k * width) * k * width, w * h);
  return a;
}

template <class Cast>
double castArea(const CameraView& cam, double w, double h, const Cast& c, bool failed) {
  const double z = camScale(cam);
  const double E = (failed ? 1.4 : 1.1) * std::abs(c.radius) * z;
  const double fill = std::min(kPi * kGround * E * E, w * h);
  const double rims = std::min(2 * kPi * E * (failed ? 3 : 6) * z, w * h);
  return fill + rims;
}

// How far a projectile's drawing reaches beyond its head and trail points, canvas pixels: the
// widest painter (the comet's halo, 5.5 R) and the shell's bob and fuse above its head.
inline double projectileReach(double R, double z) { return (5.5 * std::abs(R) + 30) * z; }

// The canvas box of a projectile's lifted head and trail points, as its painters cull it.
template <class Trail>
bounds projectileBox(const CameraView& cam, double x, double y, const Trail& trail) {
  const ScreenPt h = lifted(cam, x, y);
  bounds box;
  box.add(h.x, h.y);
  for (const TrailPoint& t : trail) {
    const ScreenPt s = lifted(cam, t.x, t.y);
    box.add(s.x, s.y);
  }
  return box;
}

// About how many pixels a projectile paints: its widest halo and its trail's circles, each at
// most the whole canvas.
inline double projectileArea(double R, double z, std::size_t trail, double w, double h) {
  const double r = std::abs(R) * z;
  const double halo = std::min(kPi * (5.5 * r) * (5.5 * r), w * h);
  const double dots = std::min(kPi * (1.4 * r) * (1.4 * r), w * h);
  return halo + static_cast<double>(trail) * dots;
}

// An enemy projectile paints three circles about its lifted point, the widest 2.1 R.
inline double enemyProjectileReach(double R, double z) { return 2.1 * std::abs(R) * z; }
inline double enemyProjectileArea(double R, double z, double w, double h) {
  const double r = enemyProjectileReach(R, z);
  return std::min(kPi * r * r, w * h);
}

// An orbiting charge's circles reach at most this far beyond its placed trail points and head:
// the halo (1.9 times a size pulsing up to 6.5 · 1.18 · zoom) and the bob of 5 · zoom.
inline double orbiterReach(double z) { return (1.9 * 6.5 * 1.18 + 5 + 1) * z; }

// The canvas box of an orbiter's trail points and head, flattened about its owner's drawn y
// when ownerKnown and lifted, before the bob (which orbiterReach covers).
template <class Trail>
bounds orbiterBox(const CameraView& cam, double x, double y, bool ownerKnown, double ownerY,
                  const Trail& trail) {
  const double oy = worldToScreen(cam, 0, ownerY).y;
  const double lift = isoLift(cam);
  bounds box;
  auto add = [&](double wx, double wy) {
    ScreenPt s = worldToScreen(cam, wx, wy);
    if (ownerKnown) s.y = oy + (s.y - oy) * kGround;
    box.add(s.x, s.y - lift);
  };
  for (const TrailPoint& t : trail) add(t.x, t.y);
  add(x, y);
  return box;
}

// Whether a nova's ring reaches a w × h canvas and the canvas is not wholly inside its hole,
// and about how many pixels its two strokes cover.
inline bool novaShown(const CameraView& cam, double w, double h, double x, double y,
                      double curRadius) {
  if (!(curRadius > 0)) return false;
  const double z = camScale(cam);
  const ScreenPt p = worldToScreen(cam, x, y);
  const double rx = curRadius * z, ry = kGround * curRadius * z;
  bounds box;
  box.add(p.x - rx, p.y - ry);
  box.add(p.x + rx, p.y + ry);
  return !box.off(w, h, 7 * z) && !canvasInsideRing(w, h, p.x, p.y, rx, ry, 7 * z);
}
inline double novaArea(const CameraView& cam, double w, double h, double curRadius) {
  const double z = camScale(cam);
  return std::min(2 * kPi * std::abs(curRadius) * z * 16.5 * z, w * h);
}

// The squared canvas distance of a point from the centre of a w × h canvas: it orders points
// as their distances do.
inline double fromCentre(double w, double h, ScreenPt p) {
  const double dx = p.x - w / 2, dy = p.y - h / 2;
  return dx * dx + dy * dy;
}

inline bool burstShown(const CameraView& cam, double w, double h, const viewBurst& b, TimePoint now) {
  if (ageAt(b.born, now) > kBurstLife) return false;
  const ScreenPt p = worldToScreen(cam, b.x, b.y);
  return !offAround(w, h, p.x, p.y, 104 * camScale(cam));  // the dots at their furthest, 100·zoom out
}

}  // namespace vantrel::client::spellfx
