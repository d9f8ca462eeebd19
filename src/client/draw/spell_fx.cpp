#include "client/draw/spell_fx.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <string_view>

#include "client/draw/effect_caps.h"
#include "client/draw/primitives.h"
#include "engine/path.h"
#include "engine/raster.h"

namespace vantrel::client {

namespace {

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

Color rgbA(Rgb8 c, double a) { return {c.r, c.g, c.b, hudAlpha(a)}; }

// The colour's channels times k (truncated, at most 255) with alpha a.
Color scaledA(Rgb8 c, double k, double a) {
  return {hudAlpha(c.r * k), hudAlpha(c.g * k), hudAlpha(c.b * k), hudAlpha(a)};
}

// Age of a record at `now`, seconds; a record stamped after `now` counts as new.
double ageAt(TimePoint born, TimePoint now) { return std::max(0.0, secondsSince(born, now)); }

// The wall-clock seconds the pulses and wobbles run on.
double wallSeconds(TimePoint now) { return secondsSince(TimePoint{}, now); }

void fillCircle(engine::Image& dst, double cx, double cy, double r, Color c) {
  engine::FillCircle(dst, static_cast<float>(cx), static_cast<float>(cy), static_cast<float>(r), c,
                     true);
}

void strokeLine(engine::Image& dst, double x0, double y0, double x1, double y1, double w, Color c) {
  engine::StrokeLine(dst, static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1),
                     static_cast<float>(y1), static_cast<float>(w), c, true);
}

void fillTriangle(engine::Image& dst, ScreenPt a, ScreenPt b, ScreenPt c, Color col) {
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
unitCircle32 makeUnitCircle32() {
  unitCircle32 u;
  for (int i = 0; i <= kEllipseSteps; ++i) {
    const double theta = static_cast<double>(i) * (1.0 / kEllipseSteps) * kTau;
    u.cs[i] = static_cast<float>(std::cos(theta));
    u.sn[i] = static_cast<float>(std::sin(theta));
  }
  return u;
}
const unitCircle32 kUnit32 = makeUnitCircle32();

Pt ellipseAt(int i, float cx, float cy, float rx, float ry) {
  return {cx + kUnit32.cs[i] * rx, cy + kUnit32.sn[i] * ry};
}

void groundFill(engine::Image& dst, double cx, double cy, double rx, double ry, Color c) {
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
void groundOutline(engine::Image& dst, double cx, double cy, double rx, double ry, double w,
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

bool offAround(double w, double h, double x, double y, double ext) {
  bounds b;
  b.add(x, y);
  return b.off(w, h, ext);
}
bool offAround(const engine::Image& dst, double x, double y, double ext) {
  return offAround(dst.Width(), dst.Height(), x, y, ext);
}

// A lifted screen point: the projection of (wx, wy) moved up by the flying height.
ScreenPt lifted(const CameraView& cam, double wx, double wy) {
  ScreenPt s = worldToScreen(cam, wx, wy);
  s.y -= isoLift(cam);
  return s;
}

// Sum of the code points of a text; a byte that does not start a valid UTF-8 sequence counts as
// U+FFFD and one byte long.
double codePointSum(std::string_view s) {
  double sum = 0;
  for (std::size_t i = 0; i < s.size();) sum += static_cast<double>(nextCodePoint(s, i));
  return sum;
}

Rgb8 primaryOf(const proto::Bytes& elements) {
  return primaryColor(std::span<const game::Element>(elements.data(), elements.size()));
}

// Copies the last `keep` points of a trail into a fixed array; returns how many.
template <std::size_t N>
uint8_t copyTrail(const std::vector<TrailPoint>& from, std::array<TrailPoint, N>& to) {
  const std::size_t n = std::min(from.size(), N);
  std::copy(from.end() - static_cast<std::ptrdiff_t>(n), from.end(), to.begin());
  return static_cast<uint8_t>(n);
}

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

bool burstShown(const CameraView& cam, double w, double h, const viewBurst& b, TimePoint now) {
  if (ageAt(b.born, now) > kBurstLife) return false;
  const ScreenPt p = worldToScreen(cam, b.x, b.y);
  return !offAround(w, h, p.x, p.y, 104 * camScale(cam));  // the dots at their furthest, 100·zoom out
}

// ---- Projectile painters. (px, py) is the lifted screen point, z the zoom, t wall seconds. ----

void drawOrbProj(engine::Image& dst, const CameraView& cam, LightTex& tex, const spellProjectile& p,
                 Rgb8 c, double px, double py, double z, double t) {
  const double R = p.radius;
  const int n = p.trailLen;
  for (int i = 0; i < n; ++i) {
    const double m = (i + 1.0) / (n + 1);
    const double k = 0.55 * m + 0.45;
    const ScreenPt s = lifted(cam, p.trail[i].x, p.trail[i].y);
    // The wobble dies out towards the head.
    const double wobble = (1 - m) * std::sin(26 * t + 1.7 * i) * 3 * z;
    fillCircle(dst, s.x, s.y + wobble, (1.05 * m + 0.25) * R * z, scaledA(c, k, 170 * m + 30));
  }
  drawHalo(dst, cam, tex, c.r, c.g, c.b, p.x, p.y, 4.5 * R, 0.55);
  fillCircle(dst, px, py, 2.2 * R * z, rgbA(c, 80));
  fillCircle(dst, px, py, R * z, rgbA(c, 255));
  fillCircle(dst, px, py, 0.45 * R * z, {255, 255, 255, 220});
}

void drawMortarShell(engine::Image& dst, const CameraView& cam, LightTex& tex,
                     const spellProjectile& p, Rgb8 c, double px, double py, double z, double t) {
  const double R = p.radius;
  drawContactShadow(dst, cam, p.x, p.y, 1.3 * R);
  const double o = (20 + 4 * std::sin(6 * t)) * z;  // the shell bobs above its flight line
  const double cx = px, cy = py - o;
  const double L = R * z;
  fillCircle(dst, cx, cy, 1.15 * L, {26, 26, 32, 255});
  fillCircle(dst, cx, cy, 0.95 * L, {57, 59, 70, 255});
  fillCircle(dst, cx - 0.3 * L, cy - 0.3 * L, 0.35 * L, {107, 111, 128, 255});
  const double s = 0.6 + 0.4 * std::sin(22 * t);  // the fuse spark flickers
  fillCircle(dst, cx, cy - 1.1 * L, 3 * z * s, rgbA(c, 255));
  drawHalo(dst, cam, tex, c.r, c.g, c.b, p.x, p.y - o / z, 1.6 * R, 0.4 * s);
}

void drawBladeProj(engine::Image& dst, const spellProjectile& p, Rgb8 c, double px, double py,
                   double z, double t) {
  const double e = 1.7 * p.radius * z;
  for (int i = 0; i < 2; ++i) {
    const double f = i * kPi + 18 * t;
    const double gx = px + 0.5 * e * std::cos(f + 0.5), gy = py + 0.5 * e * std::sin(f + 0.5);
    strokeLine(dst, px, py, gx, gy, 3 * z, rgbA(c, 255));
    strokeLine(dst, gx, gy, px + e * std::cos(f), py + e * std::sin(f), 4 * z,
               {255, 255, 255, 221});
  }
  fillCircle(dst, px, py, 0.3 * e, rgbA(c, 255));
}

void drawDartProj(engine::Image& dst, const spellProjectile& p, Rgb8 c, double px, double py,
                  double z) {
  const double d = std::atan2(p.vy, p.vx);
  const double dx = std::cos(d), dy = std::sin(d);
  const double L = 2.6 * p.radius * z;
  const double w = 0.9 * p.radius * z;
  const double tx = px - 0.5 * L * dx, ty = py - 0.5 * L * dy;  // tail
  const double hx = px + L * dx, hy = py + L * dy;              // tip
  strokeLine(dst, tx - 0.6 * L * dx, ty - 0.6 * L * dy, tx, ty, w, rgbA(c, 112));
  strokeLine(dst, tx, ty, hx, hy, 1.6 * w, rgbA(c, 255));
  fillCircle(dst, hx, hy, 0.9 * w, {255, 255, 255, 238});
}

void drawCometProj(engine::Image& dst, const CameraView& cam, LightTex& tex,
                   const spellProjectile& p, Rgb8 c, double px, double py, double z) {
  const double R = p.radius;
  const int n = p.trailLen;
  for (int i = 0; i < n; ++i) {
    const double m = (i + 1.0) / (n + 1);
    const ScreenPt s = lifted(cam, p.trail[i].x, p.trail[i].y);
    fillCircle(dst, s.x, s.y, (1.4 * m + 0.15) * R * z, rgbA(c, 200 * m + 20));
  }
  drawHalo(dst, cam, tex, c.r, c.g, c.b, p.x, p.y, 5.5 * R, 0.6);
  fillCircle(dst, px, py, 1.2 * R * z, rgbA(c, 255));
  fillCircle(dst, px, py, 0.6 * R * z, {255, 255, 255, 240});
}

// Pale ice whatever the elements.
void drawShardProj(engine::Image& dst, const CameraView& cam, LightTex& tex,
                   const spellProjectile& p, double px, double py, double z) {
  const double R = p.radius;
  const double d = std::atan2(p.vy, p.vx);
  const double cd = std::cos(d), sd = std::sin(d);
  drawHalo(dst, cam, tex, 154, 216, 255, p.x, p.y, 3.2 * R, 0.5);
  const double f = 1.1 * R * z, e = 2.4 * R * z;
  const ScreenPt left{px - f * sd, py + f * cd};
  const ScreenPt right{px + f * sd, py - f * cd};
  const ScreenPt tip{px + e * cd, py + e * sd};
  const ScreenPt back{px - 0.7 * e * cd, py - 0.7 * e * sd};
  fillTriangle(dst, left, tip, right, {191, 238, 255, 255});
  fillTriangle(dst, left, back, right, {124, 200, 240, 255});
  fillCircle(dst, tip.x, tip.y, 1.6 * z, {255, 255, 255, 255});
}

// How far a projectile's drawing reaches beyond its head and trail points, canvas pixels: the
// widest painter (the comet's halo, 5.5 R) and the shell's bob and fuse above its head.
double projectileReach(double R, double z) { return (5.5 * std::abs(R) + 30) * z; }

}  // namespace

void copySpellFX(const WorldView& w, const CameraView& cam, double canvasW, double canvasH,
                 TimePoint now, SpellFXFrame& out) {
  out.orbiters.clear();
  for (const auto& [id, o] : w.orbiters) {
    spellOrbiter& d = out.orbiters.emplace_back();
    d.x = o.x;
    d.y = o.y;
    d.color = primaryOf(o.snap.Elements);
    d.seed = codePointSum(o.snap.ID);
    if (auto it = w.players.find(o.snap.Owner); it != w.players.end()) {
      d.ownerKnown = true;
      d.ownerY = it->second.y;
    }
    d.trailLen = copyTrail(o.trail, d.trail);
  }

  out.enemyProjectiles.clear();
  for (const auto& [id, e] : w.enemyProjectiles) {
    out.enemyProjectiles.push_back({e.x, e.y, e.snap.Radius});
  }

  out.projectiles.clear();
  for (const auto& [id, p] : w.projectiles) {
    spellProjectile& d = out.projectiles.emplace_back();
    d.x = p.x;
    d.y = p.y;
    d.vx = p.snap.VX;
    d.vy = p.snap.VY;
    d.radius = p.snap.Radius;
    d.shape = p.snap.Shape;
    d.color = primaryOf(p.snap.Elements);
    d.trailLen = copyTrail(p.trail, d.trail);
  }

  out.novas.clear();
  for (const auto& [id, n] : w.novas) {
    out.novas.push_back(
        {n.snap.X, n.snap.Y, n.snap.CurRadius, n.snap.MaxRadius, primaryOf(n.snap.Elements)});
  }

  out.beams.clear();
  forNewestShown(
      w.beamFX, kMaxDrawnBeams,
      [&](const viewBeamFX& b) { return beamShown(cam, canvasW, canvasH, b, now); },
      [&](const viewBeamFX& b) {
        out.beams.push_back(
            {b.x, b.y, b.faceX, b.faceY, b.length, b.width, primaryOf(b.elements), b.born});
      });

  out.casts.clear();
  forNewestShown(
      w.castFX, kMaxDrawnCasts,
      [&](const viewCastFX& c) {
        return castShown(cam, canvasW, canvasH, c, c.form == kFailedCastForm, now);
      },
      [&](const viewCastFX& c) {
        out.casts.push_back(
            {c.x, c.y, c.radius, c.form == kFailedCastForm, primaryOf(c.elements), c.born});
      });

  out.bursts.clear();
  forNewestShown(
      w.bursts, kMaxDrawnBursts,
      [&](const viewBurst& b) { return burstShown(cam, canvasW, canvasH, b, now); },
      [&](const viewBurst& b) { out.bursts.push_back(b); });
}

void pruneBursts(std::vector<viewBurst>& bursts, TimePoint now) {
  std::erase_if(bursts,
                [now](const viewBurst& b) { return secondsSince(b.born, now) > kBurstLife; });
}

void drawOrbiters(engine::Image& dst, const CameraView& cam, const std::vector<spellOrbiter>& list,
                  TimePoint now) {
  const double z = camScale(cam);
  const double t = wallSeconds(now);
  const double lift = isoLift(cam);
  // Three points per trail step between consecutive points, then the head.
  std::array<ScreenPt, 3 * (kOrbiterTrail - 1)> pts{};
  for (const spellOrbiter& o : list) {
    const Rgb8 c = o.color;
    const double oy = worldToScreen(cam, 0, o.ownerY).y;
    // Flattened about the owner, so the orbit reads as an ellipse around it; then lifted.
    auto place = [&](double wx, double wy) {
      ScreenPt s = worldToScreen(cam, wx, wy);
      if (o.ownerKnown) s.y = oy + (s.y - oy) * kGround;
      s.y -= lift;
      return s;
    };
    const double rho = 3.6 * t + o.seed;
    const double s = 6.5 * z * (1 + 0.18 * std::sin(11 * t + 1.7 * o.seed));
    const int T = o.trailLen;

    bounds box;
    std::size_t np = 0;
    for (int l = 0; l + 1 < T; ++l) {
      const TrailPoint a = o.trail[l], b = o.trail[l + 1];
      for (int k = 0; k < 3; ++k) {
        ScreenPt q = place(a.x + (b.x - a.x) * k / 3, a.y + (b.y - a.y) * k / 3);
        q.y -= std::sin(rho - 0.4 * l) * 5 * z;
        box.add(q.x, q.y);
        pts[np++] = q;
      }
    }
    ScreenPt head = place(o.x, o.y);
    head.y -= std::sin(rho - 0.4 * T) * 5 * z;
    box.add(head.x, head.y);
    if (box.off(dst, 1.9 * s)) continue;

    for (std::size_t j = 0; j < np; ++j) {
      const int l = static_cast<int>(j / 3), k = static_cast<int>(j % 3);
      const double cc = (k / 3.0 + l + 1) / T;  // grows towards the newest point
      fillCircle(dst, pts[j].x, pts[j].y, (0.6 * cc + 0.15) * s,
                 scaledA(c, 0.5 * cc + 0.5, 140 * cc + 25));
    }
    fillCircle(dst, head.x, head.y, 1.9 * s, rgbA(c, 50));
    fillCircle(dst, head.x, head.y, s, rgbA(c, 230));
    fillCircle(dst, head.x, head.y + 0.15 * s, 0.45 * s, {255, 255, 255, 255});
  }
}

void drawEnemyProjectiles(engine::Image& dst, const CameraView& cam,
                          const std::vector<spellEnemyProjectile>& list) {
  const double z = camScale(cam);
  for (const spellEnemyProjectile& e : list) {
    const ScreenPt p = lifted(cam, e.x, e.y);
    const double R = e.radius;
    if (offAround(dst, p.x, p.y, 2.1 * std::abs(R) * z)) continue;
    // Always the same fiery palette.
    fillCircle(dst, p.x, p.y, 2.1 * R * z, {255, 85, 34, 70});
    fillCircle(dst, p.x, p.y, 1.1 * R * z, {255, 68, 17, 235});
    fillCircle(dst, p.x, p.y, 0.45 * R * z, {255, 255, 136, 255});
  }
}

void drawProjectiles(engine::Image& dst, const CameraView& cam, LightTex& tex,
                     const std::vector<spellProjectile>& list, TimePoint now) {
  const double z = camScale(cam);
  const double t = wallSeconds(now);
  for (const spellProjectile& p : list) {
    const ScreenPt h = lifted(cam, p.x, p.y);
    bounds box;
    box.add(h.x, h.y);
    for (int i = 0; i < p.trailLen; ++i) {
      const ScreenPt s = lifted(cam, p.trail[i].x, p.trail[i].y);
      box.add(s.x, s.y);
    }
    if (box.off(dst, projectileReach(p.radius, z))) continue;
    const Rgb8 c = p.color;
    switch (p.shape) {
      case shapeMortar: drawMortarShell(dst, cam, tex, p, c, h.x, h.y, z, t); break;
      case shapeBlade: drawBladeProj(dst, p, c, h.x, h.y, z, t); break;
      case shapeDart: drawDartProj(dst, p, c, h.x, h.y, z); break;
      case shapeComet: drawCometProj(dst, cam, tex, p, c, h.x, h.y, z); break;
      case shapeShard: drawShardProj(dst, cam, tex, p, h.x, h.y, z); break;
      default: drawOrbProj(dst, cam, tex, p, c, h.x, h.y, z, t); break;
    }
  }
}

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

void drawSpellFX(engine::Image& dst, const CameraView& cam, LightTex& tex, const SpellFXFrame& fx,
                 TimePoint now, const std::function<double()>& random,
                 const FailureTextFn& failureText) {
  drawOrbiters(dst, cam, fx.orbiters, now);
  drawEnemyProjectiles(dst, cam, fx.enemyProjectiles);
  drawProjectiles(dst, cam, tex, fx.projectiles, now);
  drawNovas(dst, cam, fx.novas);
  drawBeams(dst, cam, fx.beams, now);
  drawCastFX(dst, cam, fx.casts, fx.bursts, now, random, failureText);
}

}  // namespace vantrel::client
