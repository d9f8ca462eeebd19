// Orbiting charges, enemy projectiles and the six painters of player projectiles with their
// trails.
#include <cmath>

#include "client/draw/spell_fx.h"
#include "client/draw/spell_fx_paint.h"

namespace vantrel::client {

using namespace spellfx;

namespace {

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

}  // namespace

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

}  // namespace vantrel::client
