// The spell effect layer: the six projectile shapes and their trails, enemy projectiles,
// orbiters flattened about their owner, novas, beams, release rings, the failed-cast flash,
// bursts and their pruning, and the copy the layer draws from.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <numbers>
#include <vector>

#include "client/draw/spell_fx.h"
#include "client/draw/spell_fx_paint.h"

namespace vantrel::client {
namespace {

using engine::Color;
using std::chrono::milliseconds;

constexpr double kTau = 2 * std::numbers::pi;

// A time point `s` seconds after the epoch, so the pulses' clock reads exactly s.
TimePoint at(double s) {
  return TimePoint{} +
         std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(s));
}

Rgb8 colourOf(std::initializer_list<game::Element> els) {
  const std::vector<game::Element> v(els);
  return primaryColor(v);
}

Color withA(Rgb8 c, uint8_t a) { return {c.r, c.g, c.b, a}; }

class SpellFXTest : public ::testing::Test {
 protected:
  // World (0, 0) lands on the centre of canvas pixel (ox, oy); zoom z.
  void place(double ox, double oy, double z) {
    cam.camZoom = z;
    cam.camX = (640 - ox) / z;
    cam.camY = (360 - oy) / z;
    cam.shakeOffX = 0.5;
    cam.shakeOffY = 0.5;
  }
  Color px(double x, double y) const {
    return canvas.At(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
  }
  bool blank() const {
    for (uint8_t v : canvas.ReadPixels()) {
      if (v != 0) return false;
    }
    return true;
  }

  engine::Image canvas{400, 300};
  CameraView cam;
  LightTex tex;
  TimePoint now = at(0);
};

spellProjectile projectile(uint8_t shape, double radius, Rgb8 c) {
  spellProjectile p;
  p.shape = shape;
  p.radius = radius;
  p.color = c;
  p.vx = 1;
  return p;
}

// ---- Projectiles ----

TEST_F(SpellFXTest, HaloFreeShapesPaintTheirStatedGeometry) {
  place(200, 150, 1);
  const Rgb8 c = colourOf({2});
  const double hx = 200.5, hy = 150.5 - 8;  // the head, lifted
  struct Probe {
    double dx, dy;
    Color want;
  };
  struct Case {
    const char* name;
    uint8_t shape;
    double vx, vy, t;
    std::vector<Probe> probes;
  };
  // R = 10. Blade: e = 17, hub 5.1; the white outer half of each blade runs from the knee
  // 0.5e·(cos(f+0.5), sin(f+0.5)) to e·(cos f, sin f). Dart: L = 26, w = 9; tail stroke from
  // −28.6 to −13 along the flight, body to the tip at +26, white tip radius 8.1.
  const double e = 17;
  auto bladeMid = [&](double f, double sign) {
    const double gx = 0.5 * e * std::cos(f + 0.5), gy = 0.5 * e * std::sin(f + 0.5);
    return Probe{sign * (gx + e * std::cos(f)) / 2, sign * (gy + e * std::sin(f)) / 2,
                 {255, 255, 255, 221}};
  };
  const Color cw = withA(c, 255);
  Case cases[] = {
      {"blade at rest", shapeBlade, 1, 0, 0,
       {{0, 0, cw}, bladeMid(0, 1), bladeMid(0, -1), {0, -12, {}}}},
      {"blade a quarter turn on", shapeBlade, 1, 0, kTau / 4 / 18,
       {{0, 0, cw}, bladeMid(kTau / 4, 1), bladeMid(kTau / 4, -1), {12, -2, {}}}},
      {"dart flying right", shapeDart, 5, 0, 0,
       {{-22, 0, withA(c, 112)}, {5, 0, cw}, {31, 0, {255, 255, 255, 238}}, {-31, 0, {}},
        {0, 8, {}}}},
      {"dart flying down", shapeDart, 0, 3, 0,
       {{0, -22, withA(c, 112)}, {0, 5, cw}, {0, 31, {255, 255, 255, 238}}, {8, 0, {}}}},
  };
  for (const Case& k : cases) {
    canvas.Clear();
    spellProjectile p = projectile(k.shape, 10, c);
    p.vx = k.vx;
    p.vy = k.vy;
    drawProjectiles(canvas, cam, tex, {p}, at(k.t));
    for (const Probe& q : k.probes) {
      EXPECT_EQ(px(hx + q.dx, hy + q.dy), q.want) << k.name << " at " << q.dx << "," << q.dy;
    }
  }
}

TEST_F(SpellFXTest, OrbAndCometHeadsAndTheShardsFixedIcePalette) {
  place(200, 150, 1);
  const Rgb8 fire = colourOf({2});
  const double hx = 200.5, hy = 142.5;
  // Orb, R = 10: a white core of 4.5 over the head of 10, inside a glow of 22 and a halo of 45.
  canvas.Clear();
  drawProjectiles(canvas, cam, tex, {projectile(shapeOrb, 10, fire)}, now);
  EXPECT_EQ(px(hx, hy), (Color{255, 255, 255, 255}));
  EXPECT_EQ(px(hx + 7, hy), withA(fire, 255));
  EXPECT_GT(px(hx + 16, hy).a, 80) << "the glow over the halo";
  EXPECT_GT(px(hx + 30, hy).a, 0) << "the halo alone";
  EXPECT_EQ(px(hx + 46, hy).a, 0);

  // A shape number without a painter of its own draws exactly an orb.
  const engine::Image orb = canvas.Clone();
  canvas.Clear();
  drawProjectiles(canvas, cam, tex, {projectile(7, 10, fire)}, now);
  EXPECT_EQ(canvas.ReadPixels(), orb.ReadPixels());

  // Comet: head 12, white core 6.
  canvas.Clear();
  drawProjectiles(canvas, cam, tex, {projectile(shapeComet, 10, fire)}, now);
  EXPECT_EQ(px(hx + 3, hy), (Color{255, 255, 255, 255}));
  EXPECT_EQ(px(hx + 9, hy), withA(fire, 255));

  // Shard facing right, R = 10: front triangle to the tip at +24, back one to −16.8, a white
  // dot at the tip; pale blue even for a fire spell, halo included.
  canvas.Clear();
  drawProjectiles(canvas, cam, tex, {projectile(shapeShard, 10, fire)}, now);
  EXPECT_EQ(px(hx + 8, hy), (Color{191, 238, 255, 255}));
  EXPECT_EQ(px(hx - 8, hy), (Color{124, 200, 240, 255}));
  EXPECT_EQ(px(hx + 24, hy), (Color{255, 255, 255, 255}));
  const Color glow = px(hx, hy + 20);
  EXPECT_GT(glow.b, glow.r) << "the halo is ice blue";
  EXPECT_EQ(px(hx, 150.5 + 33).a, 0) << "the halo, 32 px, sits on the ground point";
}

TEST_F(SpellFXTest, MortarShellBobsAboveItsShadow) {
  place(200, 150, 1);
  const Rgb8 c = colourOf({3});
  drawProjectiles(canvas, cam, tex, {projectile(shapeMortar, 10, c)}, now);
  // At t = 0 the shell sits 20 px above the lifted point: centre (200.5, 122.5), L = 10.
  EXPECT_EQ(px(200.5, 150.5), (Color{0, 0, 0, 90})) << "the contact shadow on the ground";
  const Color body = px(206.5, 122.5);
  EXPECT_EQ(body.a, 255);
  EXPECT_GE(body.r, 57);
  EXPECT_LE(body.r, 57 + 40) << "the dark body, lit only by the fuse's faint halo";
  const Color rim = px(211, 122.5);
  EXPECT_LT(rim.r, body.r) << "the darker rim around it";
  const Color fuse = px(200.5, 111.5);  // radius 1.8 at 11 px above the centre
  EXPECT_GE(fuse.r, c.r);
  EXPECT_GE(fuse.b, c.b);
  EXPECT_LT(px(200.5, 139.5).a, 100) << "below the shell only the fuse's halo";
}

TEST_F(SpellFXTest, TrailsFadeFromTheOldestPointToTheHead) {
  place(330, 150, 1);
  const Rgb8 c = colourOf({1});
  struct Case {
    uint8_t shape;
    double t;
  } cases[] = {{shapeComet, 0}, {shapeOrb, 0}, {shapeOrb, 0.37}};
  for (const Case& k : cases) {
    canvas.Clear();
    spellProjectile p = projectile(k.shape, 6, c);
    const int n = 12;
    p.trailLen = n;
    for (int i = 0; i < n; ++i) p.trail[i] = {-20.0 * (n - i), 0};  // oldest furthest left
    drawProjectiles(canvas, cam, tex, {p}, at(k.t));
    int lastA = -1;
    for (int i = 0; i <= 9; ++i) {  // the points clear of the head's halo
      const double m = (i + 1.0) / (n + 1);
      double x = 330.5 - 20.0 * (n - i), y = 142.5;
      Color want;
      if (k.shape == shapeComet) {
        want = withA(c, static_cast<uint8_t>(200 * m + 20));
      } else {
        y += (1 - m) * std::sin(26 * k.t + 1.7 * i) * 3;
        const double f = 0.55 * m + 0.45;
        want = {static_cast<uint8_t>(c.r * f), static_cast<uint8_t>(c.g * f),
                static_cast<uint8_t>(c.b * f), static_cast<uint8_t>(170 * m + 30)};
      }
      EXPECT_EQ(px(x, y), want) << int(k.shape) << " t " << k.t << " point " << i;
      EXPECT_GT(want.a, lastA);
      lastA = want.a;
    }
    // Without a trail only the head is drawn.
    canvas.Clear();
    p.trailLen = 0;
    drawProjectiles(canvas, cam, tex, {p}, at(k.t));
    for (int i = 0; i <= 9; ++i) EXPECT_EQ(px(330.5 - 20.0 * (n - i), 142.5).a, 0);
  }
}

TEST_F(SpellFXTest, ProjectileOffCanvasStillDrawsTheTrailOnIt) {
  place(0, 150, 1);
  spellProjectile p = projectile(shapeComet, 4, colourOf({2}));
  p.x = -200;  // head and halo far left of the canvas
  p.trailLen = 3;
  p.trail[0] = {260, 0};
  p.trail[1] = {130, 0};
  p.trail[2] = {0, 0};
  drawProjectiles(canvas, cam, tex, {p}, now);
  EXPECT_GT(px(260.5, 142.5).a, 0);
  EXPECT_GT(px(130.5, 142.5).a, 0);
}

TEST_F(SpellFXTest, EnemyProjectilesAreAlwaysFiery) {
  place(200, 150, 1);
  drawEnemyProjectiles(canvas, cam, {{0, 0, 10}});
  EXPECT_EQ(px(200.5, 142.5), (Color{255, 255, 136, 255}));
  EXPECT_NEAR(px(208.5, 142.5).a, 240, 1) << "the red body over the glow";
  EXPECT_EQ(px(216.5, 142.5), (Color{255, 85, 34, 70}));
  EXPECT_EQ(px(223.5, 142.5).a, 0);
}

TEST_F(SpellFXTest, PlayerProjectilesCoverEnemyOnesAndOrbiters) {
  place(200, 150, 1);
  SpellFXFrame fx;
  fx.enemyProjectiles.push_back({0, 0, 10});
  spellOrbiter o;
  fx.orbiters.push_back(o);
  fx.projectiles.push_back(projectile(shapeShard, 10, colourOf({2})));
  drawSpellFX(canvas, cam, tex, fx, now, {}, {});
  EXPECT_EQ(px(208.5, 142.5), (Color{191, 238, 255, 255}));
}

// ---- Orbiters ----

TEST_F(SpellFXTest, OrbiterFlattensAboutAKnownOwnerAndLiftsItsHead) {
  place(200, 100, 1);
  WorldView w;
  w.players["p1"].y = 0;  // the owner stands at screen y 100.5
  for (const char* owner : {"p1", "nobody"}) {
    viewOrbiter& o = w.orbiters[owner];
    o.snap.ID = "";  // seed 0, so at t = 0 the bob is 0 and the size 6.5
    o.snap.Owner = owner;
  }
  w.orbiters["p1"].x = -60;
  w.orbiters["p1"].y = 30;
  w.orbiters["nobody"].x = 60;
  w.orbiters["nobody"].y = 30;
  w.orbiters["p1"].snap.ID = "";
  SpellFXFrame fx;
  copySpellFX(w, cam, canvas.Width(), canvas.Height(), now, fx);
  ASSERT_EQ(fx.orbiters.size(), 2u);
  drawOrbiters(canvas, cam, fx.orbiters, now);
  // White cores 0.975 below the heads: known owner 100.5 + 30·0.66 − 8 = 112.3; unknown 122.5.
  EXPECT_EQ(px(140.5, 113.3), (Color{255, 255, 255, 255}));
  EXPECT_NE(px(140.5, 123.5), (Color{255, 255, 255, 255}));
  EXPECT_EQ(px(260.5, 123.5), (Color{255, 255, 255, 255}));
  const Rgb8 grey = colourOf({});
  EXPECT_NEAR(px(260.5 + 5, 122.5).a, 235, 1) << "the body, radius 6.5, over the glow";
  EXPECT_EQ(px(260.5 + 10, 122.5), withA(grey, 50)) << "the glow, radius 12.35";
  EXPECT_EQ(px(260.5 + 13, 122.5).a, 0);
}

TEST_F(SpellFXTest, OrbiterTrailGrowsAndBrightensTowardsTheHead) {
  place(200, 150, 1);
  spellOrbiter o;  // seed 0, no owner
  o.color = colourOf({4});
  o.x = 90;
  o.trailLen = 3;
  o.trail[0] = {-90, 0};
  o.trail[1] = {0, 0};
  o.trail[2] = {90, 0};
  drawOrbiters(canvas, cam, {o}, now);
  // Sub-points every 30 units; each moved up by sin(−0.4·l)·5.
  int lastA = -1;
  for (int l = 0; l < 2; ++l) {
    for (int k = 0; k < 3; ++k) {
      const double c = (k / 3.0 + l + 1) / 3;
      const double x = 200.5 - 90 + 90 * l + 30 * k;
      const double y = 142.5 - std::sin(-0.4 * l) * 5;
      const Color want{static_cast<uint8_t>(o.color.r * (0.5 * c + 0.5)),
                       static_cast<uint8_t>(o.color.g * (0.5 * c + 0.5)),
                       static_cast<uint8_t>(o.color.b * (0.5 * c + 0.5)),
                       static_cast<uint8_t>(140 * c + 25)};
      EXPECT_EQ(px(x, y), want) << l << "," << k;
      EXPECT_GT(want.a, lastA);
      lastA = want.a;
    }
  }
}

TEST(SpellFXCopy, OrbiterSeedIsTheSumOfTheIdsCodePoints) {
  struct Case {
    const char* id;
    double seed;
  } cases[] = {{"", 0}, {"AB", 131}, {"\xC3\xA9", 233}, {"\xFF" "A", 0xFFFD + 65}};
  for (const Case& c : cases) {
    WorldView w;
    w.orbiters["o"].snap.ID = c.id;
    SpellFXFrame fx;
    copySpellFX(w, CameraView{}, 1280, 720, TimePoint{}, fx);
    ASSERT_EQ(fx.orbiters.size(), 1u);
    EXPECT_EQ(fx.orbiters[0].seed, c.seed) << c.id;
    EXPECT_FALSE(fx.orbiters[0].ownerKnown);
  }
}

// ---- Novas and beams ----

TEST_F(SpellFXTest, NovaGlowFadesAsItReachesFullSizeLeavingTheRim) {
  canvas = engine::Image(500, 400);
  place(250, 200, 2);
  const Rgb8 c = colourOf({6});
  // A point on the middle of the first of the 32 rim segments, and one 8 px outward from it.
  const double rx = 200, ry = 132;
  const double x0 = 250.5 + rx, y0 = 200.5;
  const double x1 = 250.5 + rx * std::cos(kTau / 32), y1 = 200.5 + ry * std::sin(kTau / 32);
  const double mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
  const double len = std::hypot(y1 - y0, x0 - x1);
  const double nx = (y1 - y0) / len, ny = (x0 - x1) / len;
  struct Case {
    double cur, max;
    uint8_t glow;
  } cases[] = {{100, 200, 110}, {100, 100, 0}, {100, 50, 0}, {100, 0, 0}};
  for (const Case& k : cases) {
    canvas.Clear();
    drawNovas(canvas, cam, {{0, 0, k.cur, k.max, c}});
    EXPECT_EQ(px(mx, my), withA(c, 255)) << k.cur << "/" << k.max;
    EXPECT_EQ(px(mx + 8 * nx, my + 8 * ny).a, k.glow) << k.cur << "/" << k.max;
    EXPECT_EQ(px(250.5, 200.5).a, 0) << "a ring, not a disc";
  }
  // Centred off the canvas, its rim still crosses it.
  canvas.Clear();
  drawNovas(canvas, cam, {{-150, 0, 100, 100, c}});
  EXPECT_EQ(px(mx - 300, my), withA(c, 255));
}

TEST(SpellFXRings, ACanvasInsideARingsHoleIsClearOfEveryStrokedEdge) {
  // Whenever a ring is skipped because the canvas lies in its hole, every point of the canvas is
  // more than the stroke's half width and a pixel inside each edge of the 32-sided outline.
  const engine::Image dst(1280, 720);
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> centre(-2000, 3000), radius(300, 400000), half(0.5, 20);
  int skipped = 0;
  for (int i = 0; i < 20000; ++i) {
    const double cx = centre(rng), cy = centre(rng) * 0.6, rx = radius(rng), ry = 0.66 * rx;
    const double ext = half(rng);
    if (!spellfx::canvasInsideRing(dst, cx, cy, rx, ry, ext)) continue;
    ++skipped;
    for (int k = 0; k < 32; ++k) {
      const Pt a = spellfx::ellipseAt(k, float(cx), float(cy), float(rx), float(ry));
      const Pt b = spellfx::ellipseAt(k + 1, float(cx), float(cy), float(rx), float(ry));
      // The inward normal of edge a→b (the points run clockwise on the canvas, y down).
      const double ex = b.x - a.x, ey = b.y - a.y, len = std::hypot(ex, ey);
      const double nx = -ey / len, ny = ex / len;
      for (const double x : {0.0, 1280.0}) {
        for (const double y : {0.0, 720.0}) {
          ASSERT_GT((x - a.x) * nx + (y - a.y) * ny, ext + 1) << cx << "," << cy << " r " << rx;
        }
      }
    }
  }
  EXPECT_GT(skipped, 100) << "the test saw rings whose hole holds the canvas";
  // A rim through the canvas, or a ring too thin to have a hole, is never skipped.
  EXPECT_FALSE(spellfx::canvasInsideRing(dst, 640, 360, 300, 198, 7));
  EXPECT_FALSE(spellfx::canvasInsideRing(dst, 640, 360, 1e6, 0.66e6, 1e7));
  EXPECT_FALSE(spellfx::canvasInsideRing(dst, 640, 360, std::nan(""), 1e6, 7));
}

TEST_F(SpellFXTest, BeamFadesOverItsLifeAndEndsAtItsLength) {
  place(100, 150, 1);
  const Rgb8 c = colourOf({4});
  struct Case {
    int ageMs;
    uint8_t A;
  } cases[] = {{0, 255}, {175, 127}, {340, 7}, {360, 0}};
  for (const Case& k : cases) {
    canvas.Clear();
    spellBeam b{0, 0, 1, 0, 200, 10, c, now - milliseconds(k.ageMs)};
    drawBeams(canvas, cam, {b}, now);
    if (k.A == 0) {
      EXPECT_TRUE(blank()) << k.ageMs;
      continue;
    }
    // Lifted to y 142.5; outer band 20 wide, body 10, white core 4.
    EXPECT_EQ(px(200.5, 142.5 + 7), withA(c, k.A / 4)) << k.ageMs;
    if (k.A == 255) {
      EXPECT_EQ(px(200.5, 142.5), (Color{255, 255, 255, 255}));
    }
    EXPECT_GE(px(200.5, 142.5).a, k.A) << k.ageMs;
    EXPECT_GT(px(299.5, 142.5).a, 0) << "reaches its end";
    EXPECT_EQ(px(301.5, 142.5).a, 0) << "and no further";
  }
}

// ---- Cast rings, failed casts and bursts ----

TEST_F(SpellFXTest, ReleaseRingFlashAndSparksByAge) {
  place(200, 150, 2);
  const Rgb8 c = colourOf({1, 2});
  // R = 25 world units, 50 px. Sparks (spark 0 at angle 0) fly out from 17.5 px; the flash ring goes at 0.28 s,
  // the sparks at 0.34 s, the ring itself at 0.55 s.
  struct Case {
    int ageMs;
    Color centre;  // the filled ground ring, T/4
    Color spark0;
  } cases[] = {
      {0, withA(c, 55), withA(c, 230)},
      {301, withA(c, 24), withA(c, 26)},
      {499, withA(c, 5), {}},
      {560, {}, {}},
  };
  for (const Case& k : cases) {
    canvas.Clear();
    const spellCast cast{0, 0, 25, false, c, now - milliseconds(k.ageMs)};
    drawCastFX(canvas, cam, {cast}, {}, now, {}, {});
    EXPECT_EQ(px(200.5, 150.5), k.centre) << k.ageMs;
    const double age = k.ageMs / 1000.0, d = age / 0.34;
    const double dist = (0.9 * d + 0.35) * 50;
    EXPECT_EQ(px(200.5 + dist, 150.5), k.spark0) << k.ageMs;
    if (k.ageMs == 560) {
      EXPECT_TRUE(blank());
    }
  }
  // The flash ring of radius 5 (white, then the colour) shows only early.
  canvas.Clear();
  drawCastFX(canvas, cam, {{0, 0, 25, false, c, now}}, {}, now, {}, {});
  EXPECT_GT(px(200.5, 150.5 - 3.3).a, 55);
}

TEST_F(SpellFXTest, FailedCastFlashesRedWithSparksAndCaption) {
  place(200, 150, 1);
  const Rgb8 fire = colourOf({2});
  int draws = 0;
  // Spark i at u = i/12, v = 0: a row 40 px above the centre, 6.7 px apart, clear of the flash.
  auto random = [&draws] {
    const int n = draws++;
    return n % 2 == 0 ? (n / 2 % 12) / 12.0 : 0.0;
  };
  std::vector<std::array<double, 3>> captions;
  FailureTextFn caption = [&](double sx, double sy, double d) { captions.push_back({sx, sy, d}); };
  struct Case {
    int ageMs;
    Color spark, centre;
  } cases[] = {
      {0, {255, 40, 40, 255}, {180, 20, 20, 66}},
      {300, {255, 40, 40, 165}, {180, 20, 20, 33}},
  };
  for (const Case& k : cases) {
    canvas.Clear();
    draws = 0;
    captions.clear();
    const spellCast cast{0, 0, 50, true, fire, now - milliseconds(k.ageMs)};
    drawCastFX(canvas, cam, {cast}, {}, now, random, caption);
    EXPECT_EQ(draws, 24) << "fresh places for all twelve sparks";
    EXPECT_EQ(px(200.5 - 40, 150.5 - 40), k.spark) << k.ageMs;
    EXPECT_EQ(px(200.5, 150.5), k.centre) << "red, not the element's ring";
    ASSERT_EQ(captions.size(), 1u);
    EXPECT_EQ(captions[0][0], 200.5);
    EXPECT_EQ(captions[0][1], 150.5);
    EXPECT_DOUBLE_EQ(captions[0][2], k.ageMs / 600.0);
  }
  canvas.Clear();
  captions.clear();
  drawCastFX(canvas, cam, {{0, 0, 50, true, fire, now - milliseconds(610)}}, {}, now, random,
             caption);
  EXPECT_TRUE(blank());
  EXPECT_TRUE(captions.empty());
}

TEST_F(SpellFXTest, BurstRingsAndDotsSpreadAndFade) {
  place(200, 150, 1);
  const viewBurst b{0, 0, 255, 176, 96, now - milliseconds(250)};
  const Rgb8 c{255, 176, 96};
  drawCastFX(canvas, cam, {}, {b}, now, {}, {});
  // d = 0.5: outer ring radius 51 (alpha 120), inner 35.7 (white, 60), dots at 55 (alpha 115,
  // radius 1.6), fourteen of them.
  for (int j = 0; j < 14; ++j) {
    const double a = kTau * j / 14;
    EXPECT_EQ(px(200.5 + 55 * std::cos(a), 150.5 + 55 * std::sin(a)), withA(c, 115)) << j;
  }
  // The middle of the first of the 32 segments of a ring of radius r.
  auto segMid = [](double r) {
    return std::pair{200.5 + r * (1 + std::cos(kTau / 32)) / 2,
                     150.5 + r * 0.66 * std::sin(kTau / 32) / 2};
  };
  const auto [ox, oy] = segMid(51);
  EXPECT_EQ(px(ox, oy), withA(c, 120));
  const auto [ix, iy] = segMid(35.7);
  const Color inner = px(ix, iy);  // the thinner white ring, not fully over one pixel
  EXPECT_GT(inner.a, 30);
  EXPECT_LE(inner.a, 60);
  EXPECT_EQ(inner.r, inner.b);
  EXPECT_EQ(px(200.5, 150.5).a, 0);

  canvas.Clear();
  drawCastFX(canvas, cam, {}, {{0, 0, 255, 176, 96, now - milliseconds(510)}}, now, {}, {});
  EXPECT_TRUE(blank()) << "older than 0.5 s draws nothing even while listed";
}

TEST(SpellFXBursts, PruningDropsThoseOlderThanHalfASecondKeepingOrder) {
  const TimePoint now = at(100);
  std::vector<viewBurst> bursts;
  const int agesMs[] = {600, 100, 501, 500, -50, 499, 2000};
  for (int i = 0; i < 7; ++i) {
    bursts.push_back({static_cast<double>(i), 0, 0, 0, 0, now - milliseconds(agesMs[i])});
  }
  pruneBursts(bursts, now);
  std::vector<double> left;
  for (const viewBurst& b : bursts) left.push_back(b.x);
  EXPECT_EQ(left, (std::vector<double>{1, 3, 4, 5}));
}

TEST(SpellFXCopy, CopiesTrailsColoursAndTheNewestEvents) {
  WorldView w;
  viewProjectile& p = w.projectiles["a"];
  p.x = 5;
  p.snap.Shape = shapeDart;
  p.snap.Elements = {2, 1};
  for (int i = 0; i < 15; ++i) p.trail.push_back({static_cast<double>(i), 0});
  viewOrbiter& o = w.orbiters["b"];
  o.snap.Owner = "me";
  w.players["me"].y = 42;
  for (int i = 0; i < 10; ++i) o.trail.push_back({static_cast<double>(i), 0});
  for (int i = 0; i < 300; ++i) {
    w.bursts.push_back({static_cast<double>(i), 0, 0, 0, 0, {}});
    w.beamFX.push_back({static_cast<double>(i), 0, 1, 0, 10, 2, {4}, {}});
    w.castFX.push_back({static_cast<double>(i), 0, 30, static_cast<uint8_t>(i % 2 ? 99 : 3),
                        {1}, {}});
  }
  SpellFXFrame fx;
  fx.novas.resize(3);  // left over from an earlier frame
  copySpellFX(w, CameraView{}, 1280, 720, TimePoint{}, fx);
  EXPECT_TRUE(fx.novas.empty());

  ASSERT_EQ(fx.projectiles.size(), 1u);
  const spellProjectile& cp = fx.projectiles[0];
  EXPECT_EQ(cp.x, 5);
  EXPECT_EQ(cp.shape, shapeDart);
  EXPECT_EQ(cp.color, colourOf({2, 1}));
  ASSERT_EQ(cp.trailLen, 12);
  EXPECT_EQ(cp.trail[0].x, 3) << "the last twelve, oldest first";
  EXPECT_EQ(cp.trail[11].x, 14);

  ASSERT_EQ(fx.orbiters.size(), 1u);
  EXPECT_TRUE(fx.orbiters[0].ownerKnown);
  EXPECT_EQ(fx.orbiters[0].ownerY, 42);
  ASSERT_EQ(fx.orbiters[0].trailLen, 8);
  EXPECT_EQ(fx.orbiters[0].trail[0].x, 2);

  ASSERT_EQ(fx.bursts.size(), kMaxDrawnBursts);
  EXPECT_EQ(fx.bursts.front().x, 300 - kMaxDrawnBursts);
  EXPECT_EQ(fx.bursts.back().x, 299);
  ASSERT_EQ(fx.beams.size(), kMaxDrawnBeams);
  EXPECT_EQ(fx.beams.back().x, 299);
  EXPECT_EQ(fx.beams.back().color, colourOf({4}));
  ASSERT_EQ(fx.casts.size(), kMaxDrawnCasts);
  EXPECT_EQ(fx.casts.back().x, 299);
  EXPECT_TRUE(fx.casts.back().failed);
  EXPECT_FALSE(fx.casts[fx.casts.size() - 2].failed);
  EXPECT_EQ(w.bursts.size(), 300u) << "copying prunes nothing";
}

// ---- The bounds of the copy ----

TEST(SpellFXCopy, KeepNearestTakesTheNearestWithinCountAndBudgetInListOrder) {
  auto picks = [](std::initializer_list<std::pair<double, double>> keyCost) {
    std::vector<nearPick> v;
    for (const auto& [key, cost] : keyCost) v.push_back({key, cost, v.size()});
    return v;
  };
  auto orders = [](const std::vector<nearPick>& v) {
    std::vector<std::size_t> o;
    for (const nearPick& p : v) o.push_back(p.order);
    return o;
  };
  const double nan = std::nan("");
  struct Case {
    const char* what;
    std::vector<nearPick> in;
    std::size_t most;
    double budget;
    std::vector<std::size_t> kept;
  } cases[] = {
      {"all fit: nothing moves", picks({{9, 1}, {1, 1}, {5, 1}}), 3, 3, {0, 1, 2}},
      {"count: the two nearest, in list order", picks({{9, 0}, {1, 0}, {5, 0}}), 2, 0, {1, 2}},
      {"equal distances: the earlier", picks({{4, 0}, {4, 0}, {4, 0}}), 2, 0, {0, 1}},
      {"budget: a costly one is passed over for a cheaper farther one",
       picks({{1, 5}, {2, 8}, {3, 4}}), 3, 10, {0, 2}},
      {"the nearest is kept whatever its cost", picks({{1, 50}, {2, 1}}), 5, 10, {0}},
      {"a distance that is not a number is the farthest", picks({{nan, 0}, {7, 0}, {8, 0}}), 2, 0,
       {1, 2}},
      {"a cost that is not a number is over the budget", picks({{1, 1}, {2, nan}, {3, 1}}), 3, 10,
       {0, 2}},
      {"no room", picks({{1, 0}}), 0, 0, {}},
  };
  for (Case& c : cases) {
    keepNearest(c.in, c.most, c.budget);
    EXPECT_EQ(orders(c.in), c.kept) << c.what;
  }
}

// A world of `n` orbiters, enemy projectiles and projectiles on the canvas, spread from its
// centre outwards (record i lies i/4 world units right of it), with as many again beyond its
// edge.
WorldView crowdedWorld(int n) {
  WorldView w;
  for (int i = 0; i < n; ++i) {
    for (const double x : {i / 4.0, 100000.0 + i}) {
      const std::string id = std::to_string(i) + (x > 50000 ? "off" : "");
      viewOrbiter& o = w.orbiters[id];
      o.x = x;
      o.trail = {{x, 0}};
      w.enemyProjectiles[id].x = x;
      w.enemyProjectiles[id].snap.Radius = 4;
      viewProjectile& p = w.projectiles[id];
      p.x = x;
      p.snap.Radius = 4;
      p.trail = {{x - 1, 0}, {x, 0}};
    }
  }
  return w;
}

// The copy keeps, of each kind, at most its bound of those on the canvas, the nearest its centre,
// and leaves out everything beyond the canvas whatever room is left.
TEST(SpellFXCopy, ACrowdedFrameCopiesTheNearestOnScreenUpToEachBound) {
  const CameraView cam{0, 0, 1};
  SpellFXFrame fx;
  {
    WorldView few = crowdedWorld(50);
    copySpellFX(few, cam, 1280, 720, TimePoint{}, fx);
    EXPECT_EQ(fx.orbiters.size(), 50u) << "only the fifty on screen";
    EXPECT_EQ(fx.enemyProjectiles.size(), 50u);
    EXPECT_EQ(fx.projectiles.size(), 50u);
  }
  const int n = 2000;
  WorldView w = crowdedWorld(n);
  copySpellFX(w, cam, 1280, 720, TimePoint{}, fx);
  auto farthest = [](const auto& list) {
    double m = -1;
    for (const auto& r : list) {
      EXPECT_LT(r.x, 50000) << "nothing off screen is copied";
      m = std::max(m, r.x);
    }
    return m;
  };
  ASSERT_EQ(fx.orbiters.size(), kMaxDrawnOrbiters);
  EXPECT_EQ(farthest(fx.orbiters), (kMaxDrawnOrbiters - 1) / 4.0);
  ASSERT_EQ(fx.enemyProjectiles.size(), kMaxDrawnEnemyProjectiles);
  EXPECT_EQ(farthest(fx.enemyProjectiles), (kMaxDrawnEnemyProjectiles - 1) / 4.0);
  ASSERT_EQ(fx.projectiles.size(), kMaxDrawnProjectiles);
  EXPECT_EQ(farthest(fx.projectiles), (kMaxDrawnProjectiles - 1) / 4.0);

  // The copy keeps the map's order, so what is drawn over what does not change.
  std::vector<double> order;
  for (const auto& [id, p] : w.projectiles) {
    if (p.x <= (kMaxDrawnProjectiles - 1) / 4.0) order.push_back(p.x);
  }
  ASSERT_EQ(order.size(), fx.projectiles.size());
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(fx.projectiles[i].x, order[i]);
}

// Records drawn far wider than the screen count against an area of a few canvases: a frame
// draws a handful of them, not hundreds, and still the one nearest the centre.
TEST(SpellFXCopy, HugeProjectilesAndNovasDrawWithinTheirArea) {
  const CameraView cam{0, 0, 1};
  WorldView w;
  for (int i = 0; i < 300; ++i) {
    const std::string id = std::to_string(i);
    w.projectiles[id].x = 299 - i;
    w.projectiles[id].snap.Radius = 5000;
    w.enemyProjectiles[id].x = 299 - i;
    w.enemyProjectiles[id].snap.Radius = 5000;
    // Rings about as wide as the screen, which cross it.
    w.novas[id].snap.X = 299 - i;
    w.novas[id].snap.CurRadius = w.novas[id].snap.MaxRadius = 500;
  }
  SpellFXFrame fx;
  copySpellFX(w, cam, 1280, 720, TimePoint{}, fx);
  for (const std::size_t n : {fx.projectiles.size(), fx.enemyProjectiles.size()}) {
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, static_cast<std::size_t>(kSpellFXAreaCanvases) + 1);
  }
  EXPECT_TRUE(std::any_of(fx.projectiles.begin(), fx.projectiles.end(),
                          [](const spellProjectile& p) { return p.x == 0; }))
      << "the one at the centre";
  EXPECT_EQ(fx.novas.size(), kMaxDrawnNovas);

  // A ring whose hole holds the canvas draws nothing and is not copied.
  WorldView huge;
  huge.novas["n"].snap.CurRadius = huge.novas["n"].snap.MaxRadius = 100000;
  copySpellFX(huge, cam, 1280, 720, TimePoint{}, fx);
  EXPECT_TRUE(fx.novas.empty());
}

}  // namespace
}  // namespace vantrel::client
