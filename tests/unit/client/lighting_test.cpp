// The lighting pass: which lights the world gives and in what order, the row-by-row composite
// against the plain composition through the image drawing (lightmap, multiply, motes,
// vignette), exact pixel values, the no-light switch, the motes, the pixel effect's start-up
// check, and the atmosphere scenes of render-frame drawn through the real frame.
#include "client/draw/lighting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "client/draw/fx_layer.h"
#include "client/draw/primitives.h"
#include "client/draw/shadows.h"
#include "client/hud/spell_colors.h"
#include "client/shell/startup.h"
#include "engine/raster.h"
#include "game/elements.h"
#include "headless_game.h"
#include "scene_fixture.h"

namespace vantrel::client {
namespace {

// ---- the plain composition the row pass must match ----

engine::Image referenceLightmap(const CameraView& cam, const std::vector<lightSrc>& lights,
                                const engine::Image& tex) {
  // The lightmap starts at the ambient colour and each light adds to it, so a pixel no light
  // reaches keeps exactly that colour. The light texture is drawn through the general image
  // drawing, which makes this slow but independent of the row code under test.
  engine::Image lm(kLightmapW, kLightmapH);
  lm.Fill(kAmbientLight);
  for (const lightSrc& l : lights) {
    const ScreenPt s = worldToScreen(cam, l.x, l.y);
    const double R = l.radius * cam.camZoom;
    // A light is skipped only when its square of side 2R lies strictly outside the 1280 by 720
    // canvas. One that just touches an edge is still drawn.
    if (s.x + R < 0 || s.x - R > 1280 || s.y + R < 0 || s.y - R > 720) continue;
    engine::DrawImageOptions op;
    // The texture is 256 pixels wide, so this factor makes it 2R wide: radius 100 at zoom 1.8
    // gives R = 180 and a scale of 360/256 = 1.40625. Scaling must come before the move, or the
    // offset to the top left corner would be scaled as well.
    op.geom.Scale(2 * R / 256, 2 * R / 256);
    op.geom.Translate(s.x - R, s.y - R);
    // The tint is not clamped here: a living player's red of 1.08 goes in as it is.
    op.colorScale = {static_cast<float>(l.cr), static_cast<float>(l.cg),
                     static_cast<float>(l.cb), 1};
    op.blend = engine::BlendMode::Lighter;
    engine::DrawImage(lm, tex, op);
  }
  return lm;
}

void referenceMultiply(engine::Image& canvas, const CameraView& cam,
                       const std::vector<lightSrc>& lights, const engine::Image& tex) {
  // The whole lightmap is finished before it multiplies the canvas once. Multiplying light by
  // light would darken where lights overlap instead of brightening.
  engine::DrawImageOptions op;
  op.blend = engine::BlendMode::Multiply;
  engine::DrawImage(canvas, referenceLightmap(cam, lights, tex), op);
}

void referenceVignette(engine::Image& canvas, const engine::Image& vig) {
  engine::DrawImage(canvas, vig, engine::DrawImageOptions{});
}

// Fills a canvas with noise from the caller's generator, so a fixed seed repeats the same picture.
// Pixels are premultiplied: no colour channel may exceed its alpha, which the integer scaling
// below ensures.
engine::Image randomCanvas(std::mt19937& rng, int w = 1280, int h = 720) {
  std::vector<uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  std::uniform_int_distribution<int> byte(0, 255);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    // About 200 of 256 pixels are opaque; the others draw a second byte as their alpha, so partly
    // transparent canvases are compared too.
    const int a = byte(rng) < 200 ? 255 : byte(rng);
    px[i + 3] = static_cast<uint8_t>(a);
    // With alpha 100, a drawn byte of 200 is stored as 200 * 100 / 255 = 78.
    for (int c = 0; c < 3; ++c) px[i + c] = static_cast<uint8_t>(byte(rng) * a / 255);
  }
  return engine::Image::FromPixels(w, h, std::move(px));
}

// Compares exactly, with no tolerance. `where` is written only on a mismatch and then names the
// first differing pixel in row order with both colours.
bool samePixels(const engine::Image& a, const engine::Image& b, std::string& where) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) {
    where = "size";
    return false;
  }
  for (int y = 0; y < a.Height(); ++y) {
    // Equal rows are passed over in one comparison; single pixels are looked at only in a row that
    // differs.
    if (std::memcmp(a.Row(y), b.Row(y), static_cast<std::size_t>(a.Width()) * 4) == 0) continue;
    for (int x = 0; x < a.Width(); ++x) {
      const Color p = a.At(x, y), q = b.At(x, y);
      if (p == q) continue;
      where = "(" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(p.r) +
              "," + std::to_string(p.g) + "," + std::to_string(p.b) + "," + std::to_string(p.a) +
              " vs " + std::to_string(q.r) + "," + std::to_string(q.g) + "," +
              std::to_string(q.b) + "," + std::to_string(q.a);
      return false;
    }
  }
  return true;
}

// ---- gathering ----

TEST(GatherLights, SourcesInOrderWithTheirRadiiAndFlicker) {
  // Each kind of source stands at its own x, so the x values in the result tell which source gave
  // each entry and in what order.
  WorldView w;
  auto player = [&](const std::string& id, double x, bool dead, bool downed) {
    viewPlayer& p = w.players[id];
    p.x = x;
    p.y = 7;
    p.snap.Dead = dead;
    p.snap.Downed = downed;
  };
  // The four players cover the combinations of the two flags. The two dead ones must give no
  // light, even when also downed, and the downed one must come before the living one although it
  // is added later.
  player("alive", 10, false, false);
  player("down", 20, false, true);
  player("dead", 30, true, false);
  player("deaddown", 40, true, true);
  WorldGeometry geo;
  // One coordinate is zero on purpose: a device on an axis still gives light, and only both being
  // zero turns it off, as the end of the test checks.
  geo.deviceX = 500;
  geo.deviceY = 0;
  geo.stations = {{100, 1, game::kFire}, {110, 2, game::kWater}};
  ShopState shop;
  shop.vendors.push_back({"smith", "Smith", "#d08a3c", "", 300, 5});
  // A colour that cannot be parsed must fall back to white, which the row at x = 310 expects.
  shop.vendors.push_back({"odd", "Odd", "not hex", "", 310, 5});
  w.projectiles["p"].x = 600;
  // Two elements, so the expected tint shows that the colour comes from primaryColor of the list
  // in this order.
  w.projectiles["p"].snap.Elements = {game::kFire, game::kWater};
  w.enemyProjectiles["e"].x = 700;
  w.zones["z"].snap = {"z", 800, 0, 40, 1, {game::kEarth}};
  w.novas["n"].snap = {"n", 900, 0, 25, 90, {game::kLightning}};
  w.orbiters["o"].x = 1000;
  w.orbiters["o"].snap.Elements = {game::kWater};
  // A permanent structure gives no light; the length check below would catch an extra entry from
  // it.
  w.structures["perm"].snap.Permanent = true;
  w.structures["s"].snap.X = 1100;
  w.structures["s"].snap.Elements = {game::kFire};

  // The flicker depends on time alone, so a fixed time makes it exact. For the first station
  // sin(6.3 * 2.5) is about -0.042, giving a factor of 0.82 - 0.18 * 0.042, about 0.812.
  const double t = 2.5;
  std::vector<lightSrc> got;
  gatherLights(w, geo, shop, t, got);

  // Generic because it takes both the game's colour type and the engine's. Channels become
  // fractions of 255 times the flicker factor: 208 at factor 0.5 gives about 0.408.
  auto tint = [](auto c, double f) {
    return std::array<double, 3>{c.r / 255.0 * f, c.g / 255.0 * f, c.b / 255.0 * f};
  };
  struct Want {
    double x, radius;
    std::array<double, 3> c;
  };
  const game::RGBA fire = game::ElementRGBA(game::kFire), water = game::ElementRGBA(game::kWater);
  // The device's factor swings between 0.4 and 1. At t = 2.5 it is about 0.442, so its red is 0.25
  // * 0.442, about 0.111.
  const double fDev = 0.7 + 0.3 * std::sin(2.1 * t);
  const std::vector<Want> want = {
      {20, 160, {0.85, 0.45, 0.42}},
      {10, 290, {1.08, 0.97, 0.84}},
      {100, 175, tint(fire, 0.82 + 0.18 * std::sin(6.3 * t))},
      {110, 175, tint(water, 0.82 + 0.18 * std::sin(6.3 * t + 1.7))},
      {500, 200, {0.25 * fDev, 0.75 * fDev, 0.9 * fDev}},
      {300, 165, tint(Color{0xd0, 0x8a, 0x3c, 255}, 0.85 + 0.15 * std::sin(3.1 * t))},
      {310, 165, tint(Color{255, 255, 255, 255}, 0.85 + 0.15 * std::sin(3.1 * t + 2.3))},
      {600, 85, tint(primaryColor(std::vector<game::Element>{game::kFire, game::kWater}), 1)},
      {700, 50, {0.7, 0.25, 0.15}},
      {800, 60, tint(primaryColor(std::vector<game::Element>{game::kEarth}),
                     0.55 + 0.15 * std::sin(3.7 * t))},
      {900, 85, tint(primaryColor(std::vector<game::Element>{game::kLightning}), 0.8)},
      {1000, 55, tint(primaryColor(std::vector<game::Element>{game::kWater}), 0.7)},
      {1100, 95, tint(primaryColor(std::vector<game::Element>{game::kFire}), 0.5)},
  };
  // This must stop the test on a mismatch, because the loop indexes both lists by the same i.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].x, want[i].x) << i;
    EXPECT_EQ(got[i].radius, want[i].radius) << i;
    // Colours get a tiny tolerance since the products may be formed in another order; positions
    // and radii are copied through or fixed and must be equal.
    EXPECT_NEAR(got[i].cr, want[i].c[0], 1e-12) << i;
    EXPECT_NEAR(got[i].cg, want[i].c[1], 1e-12) << i;
    EXPECT_NEAR(got[i].cb, want[i].c[2], 1e-12) << i;
  }

  // A device at (0, 0) gives no light; the list is rebuilt, not appended to.
  geo.deviceX = 0;
  // `got` still holds the previous thirteen lights when it is passed in again.
  gatherLights(w, geo, shop, t, got);
  EXPECT_EQ(got.size(), want.size() - 1);
  // Radius 200 belongs to the device alone in the list above, so its absence shows that the right
  // entry went.
  for (const lightSrc& l : got) EXPECT_NE(l.radius, 200);
}

// ---- the composite ----

TEST(LitComposite, UnlitPixelsAndTheVignetteExactly) {
  const engine::Image vig = makeVignetteTex();
  EXPECT_EQ(vig.At(0, 0), (Color{0, 0, 0, 165}));
  EXPECT_EQ(vig.At(640, 360), (Color{}));
  // The half-diagonal is sqrt(640² + 360²), about 734, and 55 % of it about 404, so a point 400
  // from the centre is just inside the clear part.
  EXPECT_EQ(vig.At(640 + 400, 360), (Color{})) << "clear inside 55 % of the half-diagonal";
  EXPECT_GT(vig.At(1279, 0).a, 160);

  LightTex tex;
  lightingCache cache;
  engine::Image canvas(1280, 720);
  canvas.Fill({200, 100, 50, 255});
  // An empty vignette image leaves only the multiplication by the lightmap, which without lights
  // is the ambient colour everywhere.
  litComposite(canvas, CameraView{}, {}, tex.get(), engine::Image(), {}, cache);
  EXPECT_EQ(canvas.At(300, 300), (Color{42, 23, 15, 255})) << "(200, 100, 50) × (54, 58, 76)/255";

  canvas.Fill({255, 255, 255, 255});
  litComposite(canvas, CameraView{}, {}, tex.get(), vig, {}, cache);
  EXPECT_EQ(canvas.At(640, 360), (Color{54, 58, 76, 255}));
  // The corner: the ambient colour, then 165/255 of black over it.
  EXPECT_EQ(canvas.At(0, 0), (Color{19, 20, 27, 255}));
}

TEST(LitComposite, LightsLeftOfTheScreenAddNothing) {
  LightTex tex;
  lightingCache cache;
  const CameraView cam{0, 0, 1.8, 0, 0};
  // Centre at canvas x = 640 + 1.8·x; radius 100·1.8 = 180.
  const std::vector<lightSrc> off = {{-456, 0, 100, 1, 1, 1}, {-400, -300, 100, 1, 1, 1}};
  // Both canvases are white, so each pixel afterwards shows the light that fell on it.
  engine::Image unlit(1280, 720), lit(1280, 720);
  unlit.Fill({255, 255, 255, 255});
  lit.Fill({255, 255, 255, 255});
  litComposite(unlit, cam, {}, tex.get(), engine::Image(), {}, cache);
  // The first light ends at 640 - 820.8 + 180 = -0.8, just left of the canvas. The second overlaps
  // it in x, but its centre is at y = 360 - 540 = -180, so it only touches the top edge.
  litComposite(lit, cam, off, tex.get(), engine::Image(), {}, cache);
  std::string where;
  EXPECT_TRUE(samePixels(lit, unlit, where)) << where;
  // The same light nearer lights the left edge.
  const std::vector<lightSrc> near = {{-300, 0, 100, 1, 1, 1}};
  // The composite works in place, so the canvas must be white again before the next pass.
  lit.Fill({255, 255, 255, 255});
  litComposite(lit, cam, near, tex.get(), engine::Image(), {}, cache);
  // This light's centre is at x = 100 in row 360. The edge pixel is 100 away, well within the
  // radius of 180, so red must rise above the ambient 54.
  EXPECT_GT(lit.At(0, 360).r, 54);
}

TEST(LitComposite, MatchesThePlainCompositionOnRandomLights) {
  // The fixed seed makes a failing case repeatable. Every draw below, even one for an unused
  // choice, shifts all later cases.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0, 1);
  LightTex tex;
  const engine::Image vig = makeVignetteTex();
  lightingCache cache;  // reused from case to case, as between frames
  const double zooms[] = {1.8, 0.5, 1, 2.7, 3.3, 1.8, 1.8, 0.37};
  int caseNo = 0;
  for (const double zoom : zooms) {
    ++caseNo;
    // The last two values are fractions between -4.5 and 4.5, so lights do not line up with whole
    // pixels. Braced values are evaluated left to right, which keeps the order of the draws fixed.
    const CameraView cam{u(rng) * 2000, u(rng) * 2000, zoom, (u(rng) - 0.5) * 9, (u(rng) - 0.5) * 9};
    std::vector<lightSrc> lights;
    // The first case has no lights at all; the others have up to 59.
    const int n = caseNo == 1 ? 0 : static_cast<int>(u(rng) * 60);
    for (int i = 0; i < n; ++i) {
      lightSrc l;
      // Centres from well left/above to well right/below the canvas, at sub-pixel positions.
      l.x = cam.camX + (u(rng) * 2400 - 1200) / zoom;
      // Dividing by the zoom keeps the spread constant on the canvas: centres fall up to 1200
      // pixels sideways and 800 up or down from its middle at any zoom.
      l.y = cam.camY + (u(rng) * 1600 - 800) / zoom;
      const double pick = u(rng);
      // 290 and 85 are radii the game gives to living players and projectiles. The rest mix tiny
      // lights of 2 to 7 with sizes up to 400.
      l.radius = pick < 0.1 ? 290 : pick < 0.5 ? 85 : pick < 0.6 ? 2 + u(rng) * 5 : u(rng) * 400;
      l.cr = u(rng) * 1.3;
      // Exact ones and zeros are mixed in on purpose, as a uniform draw would hardly ever hit
      // them; the same goes for pure white two lines down.
      l.cg = u(rng) < 0.1 ? 1 : u(rng);
      l.cb = u(rng) < 0.1 ? 0 : u(rng) * 1.1;
      if (u(rng) < 0.1) l.cr = l.cg = l.cb = 1;
      lights.push_back(l);
    }
    std::vector<pixelRect> keepOut;
    for (int i = static_cast<int>(u(rng) * 6); i > 0; --i) {
      const int x = static_cast<int>(u(rng) * 1320) - 20, y = static_cast<int>(u(rng) * 760) - 20;
      // Rectangles are 1 to 30 pixels on a side and may hang over an edge or lie wholly outside,
      // so clipping is tested along with the split.
      keepOut.push_back({x, y, x + 1 + static_cast<int>(u(rng) * 30), y + 1 + static_cast<int>(u(rng) * 30)});
    }
    if (!keepOut.empty()) keepOut.push_back(keepOut.front());  // overlapping twice: still once
    const engine::Image start = randomCanvas(rng);

    engine::Image plain = start.Clone();
    referenceMultiply(plain, cam, lights, tex.get());
    // The reference ignores the kept-out rectangles. They only postpone the vignette there, so
    // both ways must end in the same picture.
    referenceVignette(plain, vig);
    // The widest row kernels of this processor, then the baseline ones.
    for (const bool wide : {true, false}) {
      // The kernels are switched inside the reused cache, and both runs start from the same canvas
      // and must give the same bytes.
      cache.rows = wide ? lightrows::Best() : lightrows::Baseline();
      engine::Image fused = start.Clone();
      litComposite(fused, cam, lights, tex.get(), vig, keepOut, cache);
      // Must follow litComposite with the same rectangles: it adds the vignette where the
      // composite left it out. Without this call those pixels would stay too bright.
      finishVignette(fused, vig, keepOut, cache);
      std::string where;
      EXPECT_TRUE(samePixels(fused, plain, where))
          << "case " << caseNo << " zoom " << zoom << ", " << lights.size() << " lights, "
          << (wide ? "wide" : "baseline") << " rows: " << where;
    }
  }
}

TEST(LitComposite, SmallerCanvasIsLitWhereItOverlapsTheLightmap) {
  std::mt19937 rng(3);
  LightTex tex;
  lightingCache cache;
  const CameraView cam{0, 0, 1.8, 0.25, -0.5};
  // The second light's centre is near (658, 396), below this 300-row canvas, but its radius of 153
  // reaches up to about row 243. Positions do not depend on the canvas size.
  const std::vector<lightSrc> lights = {{-100, -50, 290, 1.08, 0.97, 0.84}, {10, 20, 85, 0.2, 0.9, 1.2}};
  const engine::Image start = randomCanvas(rng, 700, 300);
  engine::Image fused = start.Clone(), plain = start.Clone();
  const engine::Image vig = makeVignetteTex();
  litComposite(fused, cam, lights, tex.get(), vig, {}, cache);
  referenceMultiply(plain, cam, lights, tex.get());
  referenceVignette(plain, vig);
  std::string where;
  EXPECT_TRUE(samePixels(fused, plain, where)) << where;
}

// Lights so large that one texel of the light texture spans many pixels are summed as runs of
// equal texels; the lightmap must still be what drawing them one by one gives.
TEST(LitComposite, MagnifiedLightsMatchThePlainComposition) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(0, 1);
  LightTex tex;
  const engine::Image vig = makeVignetteTex();
  lightingCache cache;
  for (const double zoom : {1.8, 0.6, 2.5}) {
    const CameraView cam{u(rng) * 2000, u(rng) * 2000, zoom, 0.3, -0.7};
    std::vector<lightSrc> lights;
    for (int i = 0; i < 30; ++i) {
      lightSrc l;
      const double radius = i % 3 == 0 ? 85 : i % 3 == 1 ? 4000 + u(rng) * 4000 : 20000 + u(rng) * 100000;
      // Centres on the canvas, beside it and far off it while the light still reaches it.
      l.x = cam.camX + (u(rng) * 2 - 1) * (i % 3 == 0 ? 700 : radius) / zoom;
      l.y = cam.camY + (u(rng) * 2 - 1) * (i % 3 == 0 ? 400 : radius) / zoom;
      l.radius = radius;
      l.cr = u(rng) * 0.3;
      l.cg = u(rng) * 0.2;
      l.cb = u(rng) * 0.4;
      lights.push_back(l);
    }
    const engine::Image start = randomCanvas(rng);
    engine::Image plain = start.Clone(), fused = start.Clone();
    referenceMultiply(plain, cam, lights, tex.get());
    litComposite(fused, cam, lights, tex.get(), engine::Image{}, {}, cache);
    EXPECT_GT(cache.stats.lightsMagnified, 5u) << "zoom " << zoom;
    std::string where;
    EXPECT_TRUE(samePixels(fused, plain, where)) << "zoom " << zoom << ": " << where;
  }
}

// However many lights a world holds, one lightmap sums a bounded amount: canvas-covering lights
// cost about one pass together, many small ones stop at the area bound with the lights nearest
// the centre kept, and the scratch shrinks back after the spike.
TEST(LitComposite, WorkPerFrameIsBoundedWhateverTheLights) {
  LightTex tex;
  lightingCache cache;
  const CameraView cam{5000, 5000, 1.8, 0, 0};
  engine::Image canvas(kLightmapW, kLightmapH);
  constexpr uint64_t kCanvas = uint64_t{kLightmapW} * kLightmapH;

  std::vector<lightSrc> huge;
  for (int i = 0; i < 4000; ++i) {
    huge.push_back({5000.0 + (i % 37) * 3.1, 5000.0 - (i % 23) * 4.7, 100000, 0.2, 0.1, 0.05});
  }
  litComposite(canvas, cam, huge, tex.get(), engine::Image{}, {}, cache);
  EXPECT_EQ(cache.stats.lightsSummed, kMaxSummedLights);
  EXPECT_EQ(cache.stats.lightsMagnified, kMaxSummedLights);
  EXPECT_EQ(cache.stats.lightsDropped, 4000 - kMaxSummedLights);
  EXPECT_LE(cache.stats.pixelsSummed, kCanvas);
  EXPECT_LE(cache.stats.runsApplied, kMaxSummedLights * 16);
  // After the spike the scratch goes back to what an ordinary frame needs.
  const std::vector<lightSrc> few = {{5000, 5000, 290, 1, 1, 1}, {5100, 5050, 85, 1, 0, 0}};
  litComposite(canvas, cam, few, tex.get(), engine::Image{}, {}, cache);
  EXPECT_EQ(cache.stats.lightsSummed, 2u);
  EXPECT_EQ(cache.stats.lightsDropped, 0u);
  EXPECT_LE(cache.plans.size(), kKeptLightPlans);

  std::vector<lightSrc> many;
  for (int i = 0; i < 12000; ++i) {
    // A grid over the canvas, corner to corner; the light at the camera comes last.
    many.push_back({5000 + ((i % 120) - 60) * 5.9, 5000 + ((i / 120) - 50) * 3.9, 85, 0.5, 0.5, 0.5});
  }
  many.push_back({5000, 5000, 85, 1, 1, 1});
  litComposite(canvas, cam, many, tex.get(), engine::Image{}, {}, cache);
  EXPECT_LE(cache.stats.lightsSummed, kMaxSummedLights);
  EXPECT_EQ(cache.stats.lightsSummed + cache.stats.lightsDropped, many.size());
  EXPECT_LE(cache.stats.pixelsSummed, static_cast<uint64_t>(kSummedLightCanvases * kCanvas));
  bool centreKept = false;
  for (const litPick& k : cache.picks) centreKept = centreKept || k.index == many.size() - 1;
  EXPECT_TRUE(centreKept);
}

// ---- the frame's step through Game ----

struct LitGame : HeadlessGame {
  LitGame() {
    // make returns an error text, empty on success. A constructor cannot use the fatal ASSERT
    // macros, so a failure is only recorded here.
    EXPECT_EQ(make(), "");
    // The shared view and world are filled under the game's mutex, which is released when the
    // constructor ends.
    MutexLock lock(game->mu);
    viewPlayer& p = game->view.players["a"];
    p.x = 1000;
    p.y = 600;
    viewPlayer& q = game->view.players["b"];
    q.x = 1200;
    q.y = 700;
    q.snap.Downed = true;
    game->view.projectiles["p"].x = 900;
    game->view.projectiles["p"].y = 520;
    game->view.projectiles["p"].snap.Elements = {game::kFire};
    game->world.stations = {{1100, 560, game::kWater}};
  }
  const CameraView cam{1010, 610, 1.8, 0.4, -0.3};
  const double t = 1.765e9 + 0.37;
};

TEST(GameLighting, LightingMotesAndVignetteMatchThePlainComposition) {
  LitGame g;
  Game& game = *g.game;
  std::mt19937 rng(11);
  const engine::Image start = randomCanvas(rng);
  engine::Image frame = start.Clone();
  // The order matters: motes are drawn on the lit canvas and must end up under the vignette, so
  // lighting comes first and the vignette last.
  game.applyLighting(frame, g.cam, g.t);
  game.drawMotes(frame, g.cam, g.t);
  game.drawVignette(frame);

  std::vector<lightSrc> lights;
  {
    // gatherLights reads the shared state, so the test takes the mutex just for this call.
    MutexLock lock(game.mu);
    gatherLights(game.view, game.world, game.shop, g.t, lights);
  }
  ASSERT_EQ(lights.size(), 5u) << "downed, alive, station, device, projectile";
  std::vector<mote> motes;
  initMotes(motes);
  std::vector<moteSquare> squares;
  moteSquares(motes, g.cam, g.t, squares);
  // Without a visible mote the comparison would pass without testing how motes and vignette
  // combine.
  ASSERT_FALSE(squares.empty()) << "the camera should show a few motes";
  engine::Image plain = start.Clone();
  LightTex tex;
  referenceMultiply(plain, g.cam, lights, tex.get());
  for (const moteSquare& q : squares) engine::FillRect(plain, q.x, q.y, q.side, q.side, q.color, false);
  referenceVignette(plain, makeVignetteTex());
  std::string where;
  EXPECT_TRUE(samePixels(frame, plain, where)) << where;
  // The downed overlay draws the same vignette image.
  EXPECT_EQ(game.drawCaches().vignette.At(0, 0), (Color{0, 0, 0, 165}));

  // Without the lighting pass before it, the vignette is drawn whole.
  engine::Image alone = start.Clone(), alonePlain = start.Clone();
  // This is the same Game that has just finished a lit frame, so nothing remembered from that
  // frame may make this call skip pixels.
  game.drawVignette(alone);
  referenceVignette(alonePlain, makeVignetteTex());
  EXPECT_TRUE(samePixels(alone, alonePlain, where)) << where;
}

TEST(GameLighting, NoLightSwitchLeavesTheCanvasAlone) {
  LitGame g;
  g.game->noLight = true;
  std::mt19937 rng(5);
  const engine::Image start = randomCanvas(rng);
  engine::Image frame = start.Clone();
  g.game->applyLighting(frame, g.cam, g.t);
  g.game->drawMotes(frame, g.cam, g.t);
  g.game->drawVignette(frame);
  std::string where;
  EXPECT_TRUE(samePixels(frame, start, where)) << where;
  // With the switch on, the vignette image is not even built.
  EXPECT_TRUE(g.game->drawCaches().vignette.Empty());

  // The switch is read from the environment when the Game is made.
  HeadlessGame h;
  ASSERT_EQ(h.make("relay:7777", "tester", [](GameDeps& d) {
    d.env = [](const char* k) { return std::string(k) == "VANTREL_NOLIGHT" ? "1" : ""; };
  }), "");
  EXPECT_TRUE(h.game->noLight);
}

// ---- motes ----

TEST(Motes, SameFieldEveryRunWithinTheirRanges) {
  std::vector<mote> a, b;
  initMotes(a);
  initMotes(b);
  ASSERT_EQ(a.size(), kMoteCount);
  ASSERT_EQ(b.size(), kMoteCount);
  // Both start outside the expected phases, so the first mote replaces them. The checks after the
  // loop then demand phases near both ends of a full turn, about 6.28.
  double minPhase = 10, maxPhase = -1;
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].bx, b[i].bx);
    EXPECT_EQ(a[i].orbit, b[i].orbit);
    EXPECT_GE(a[i].bx, 0);
    EXPECT_LT(a[i].bx, 3584);
    EXPECT_LT(a[i].by, 2816);
    EXPECT_GE(a[i].spd, 0.22);
    EXPECT_LT(a[i].spd, 0.77);
    EXPECT_GE(a[i].orbit, 5);
    EXPECT_LT(a[i].orbit, 21);
    minPhase = std::min(minPhase, a[i].phase);
    maxPhase = std::max(maxPhase, a[i].phase);
  }
  EXPECT_LT(minPhase, 0.5);
  EXPECT_GT(maxPhase, 5.8);
  EXPECT_NE(a[0].bx, a[1].bx);

  // Seen from the middle of the field: squares 1.75·zoom wide, alpha 22..50, none far off the canvas.
  std::vector<moteSquare> sq;
  // The camera is at half of 3584 and half of 2816. At zoom 1.8 it sees about 711 by 400 world
  // units, a small part of the field, so only a few squares are expected.
  moteSquares(a, CameraView{1792, 1408, 1.8, 0, 0}, 12.5, sq);
  EXPECT_GT(sq.size(), 3u);
  for (const moteSquare& q : sq) {
    EXPECT_FLOAT_EQ(q.side, 3.15f);
    EXPECT_GE(q.color.a, 22);
    EXPECT_LE(q.color.a, 50);
    EXPECT_EQ(q.color.r, 208);
    // A square is 3.15 wide, so one hanging over the left edge can start just below zero; 4 leaves
    // room for that.
    EXPECT_GE(q.x, -4);
    EXPECT_LE(q.y, 724);
  }
}

// ---- the pixel effect's start-up check ----

TEST(PixelEffectCheck, FailureNamesTheEffectAndItsError) {
  // A Status carries an error when it has a value, so an empty one means success.
  EXPECT_FALSE(CheckPixelEffect(kFXLayerParams).has_value());
  int calls = 0;
  // The check takes the compile step as a function, which lets the test fail it at will and see
  // that the parameters arrive unchanged.
  const Status st = CheckPixelEffect(kFXLayerParams, [&](const engine::PixelEffectParams& p) -> Status {
    ++calls;
    EXPECT_EQ(p.PixelSize, 4);
    EXPECT_EQ(p.Levels, 5);
    return Error{"line 3: unknown identifier"};
  });
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(st.has_value());
  EXPECT_EQ(st->message, "pixelfx: compile shader: line 3: unknown identifier");
  // The real check refuses parameters it cannot use.
  const Status bad = CheckPixelEffect({0, 5});
  ASSERT_TRUE(bad.has_value());
  // rfind with position 0 tests only the start of the text, so the wording after the prefix stays
  // free.
  EXPECT_EQ(bad->message.rfind("pixelfx: compile shader: ", 0), 0u) << bad->message;
}

// ---- the atmosphere scenes through the whole frame ----

int brightness(Color c) { return c.r + c.g + c.b; }

double meanBrightness(const engine::Image& img) {
  double sum = 0;
  for (int y = 0; y < img.Height(); ++y) {
    for (int x = 0; x < img.Width(); ++x) sum += brightness(img.At(x, y));
  }
  // An empty image would divide zero by zero, so callers check for one first.
  return sum / (img.Width() * img.Height());
}

TEST(AtmosphereScenes, FloorLitByItsPlayersSpellsAndZone) {
  VT_SKIP_WITHOUT_SCENE_ASSETS();
  const engine::Image lit = scenetest::renderScene("floor-lit");
  const engine::Image unlit = scenetest::renderScene("floor-lit", true, "-nolight");
  ASSERT_FALSE(lit.Empty());
  ASSERT_FALSE(unlit.Empty());
  EXPECT_LT(meanBrightness(lit), 0.8 * meanBrightness(unlit));
  // Around the local player (the camera point) its light saturates every channel: the world
  // shows as drawn.
  for (const auto& [x, y] : {std::pair{610, 335}, {670, 390}, {640, 395}, {612, 372}}) {
    EXPECT_EQ(lit.At(x, y), unlit.At(x, y)) << x << "," << y;
  }
  // Far from every light only the ambient light and the vignette remain.
  for (const auto& [x, y] : {std::pair{40, 680}, {30, 620}}) {
    const Color l = lit.At(x, y), u = unlit.At(x, y);
    EXPECT_LE(l.r, u.r * 54 / 255 + 1) << x << "," << y;
    EXPECT_LE(l.b, u.b * 76 / 255 + 1) << x << "," << y;
  }
  // The downed player's light is reddish: red keeps more of its unlit value than green.
  const Color ld = lit.At(150, 216), ud = unlit.At(150, 216);
  ASSERT_GT(ud.r, 20);
  ASSERT_GT(ud.g, 20);
  EXPECT_GT(static_cast<double>(ld.r) / ud.r, static_cast<double>(ld.g) / ud.g + 0.1);
}

TEST(AtmosphereScenes, CampAtNightAndWithoutLight) {
  VT_SKIP_WITHOUT_SCENE_ASSETS();
  const engine::Image lit = scenetest::renderScene("camp-night");
  const engine::Image unlit = scenetest::renderScene("camp-night-nolight");
  ASSERT_FALSE(lit.Empty());
  ASSERT_FALSE(unlit.Empty());
  EXPECT_LT(meanBrightness(lit), 0.8 * meanBrightness(unlit));
  // The scene's own switch and the command line's give the same frame.
  const engine::Image forced = scenetest::renderScene("camp-night", true, "-forced");
  std::string where;
  EXPECT_TRUE(samePixels(forced, unlit, where)) << where;
  // The fire station's light tints the floor beside it red.
  const Color lf = lit.At(400, 200), uf = unlit.At(400, 200);
  ASSERT_GT(uf.b, 20);
  EXPECT_GT(static_cast<double>(lf.r) / uf.r, static_cast<double>(lf.b) / uf.b + 0.1);
}

}  // namespace
}  // namespace vantrel::client
