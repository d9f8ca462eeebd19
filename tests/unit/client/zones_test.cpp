#include "client/draw/zones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "client/hud/spell_colors.h"

namespace vantrel::client {
namespace {

// World (x, y) lands on canvas (640 + 2x, 360 + 2y).
const CameraView kCam{0, 0, 2, 0, 0};

// Times count from the default TimePoint, which is also the default birth time of zone(), so at(3)
// draws such a zone at an age of 3 seconds.
TimePoint at(double seconds) {
  return TimePoint{} + std::chrono::duration_cast<TimePoint::duration>(
                           std::chrono::duration<double>(seconds));
}

engine::Image canvas() { return engine::Image(1280, 720); }

// Equality is exact in all four channels, so two renders match only if they blend the same shapes
// in an equivalent order.
bool sameImage(const engine::Image& a, const engine::Image& b) {
  return a.ReadPixels() == b.ReadPixels();
}

// Blank means identical to a fresh canvas; a draw that changes even one alpha value by one fails
// it.
bool blank(const engine::Image& img) { return sameImage(img, canvas()); }

// The default remaining time of 5 seconds lies above the 0.45 s in which a spike field sinks, so
// zones built without that argument stand at full height.
viewZone zone(std::string id, double x, double y, double r, proto::Bytes el, bool spikes,
              bool slip, bool reflects, TimePoint born = {}, double remaining = 5) {
  viewZone z;
  z.snap.ID = std::move(id);
  z.snap.X = x, z.snap.Y = y, z.snap.Radius = r, z.snap.Remaining = remaining;
  z.snap.Elements = std::move(el);
  z.snap.Spikes = spikes, z.snap.Slip = slip, z.snap.Reflects = reflects;
  z.born = born;
  return z;
}

// The channels are kept as given instead of being multiplied by the alpha, so an expected pixel
// can hold a channel brighter than its alpha.
Color withAlpha(Rgb8 c, uint8_t a) { return {c.r, c.g, c.b, a}; }

// For pixels blended from several layers, where the rounding of each step may shift a channel by a
// unit or two. The subtraction is done in int, so a result below zero does not wrap.
void expectNear(Color got, Color want, int tol, const char* what) {
  EXPECT_LE(std::abs(got.r - want.r), tol) << what;
  EXPECT_LE(std::abs(got.g - want.g), tol) << what;
  EXPECT_LE(std::abs(got.b - want.b), tol) << what;
  EXPECT_LE(std::abs(got.a - want.a), tol) << what;
}

// Premultiplied source-over of src on dst.
Color over(Color src, Color dst) {
  // The division truncates, and min is needed because a channel may exceed its alpha. White at
  // alpha 200 over a disc at alpha 160 gives 255 in each colour, and for the alpha 200 + 160 × 55
  // / 255 = 234.
  auto ch = [&](int s, int d) { return static_cast<uint8_t>(std::min(255, s + d * (255 - src.a) / 255)); };
  return {ch(src.r, dst.r), ch(src.g, dst.g), ch(src.b, dst.b), ch(src.a, dst.a)};
}

// ---- Zones ----

// One zone of each kind at the canvas centre (radius 50: 100 × 66 pixels) at t = 0: the inside
// shows the kind's fill, and only an element pool shows the ward's spokes.
TEST(Zones, KindDecidesTheFillAndOnlyPoolsShowTheWard) {
  const proto::Bytes fire{game::kFire};
  // At t = 0 the sine of the pulse is zero, so the pool has its middle alpha, 0.5 × 120 = 60.
  const Color pool = withAlpha(primaryColor(fire), 60);
  const Color spikeGround{90, 70, 50, 80}, slick{191, 232, 255, 70};
  // The rows fix the precedence: spikes win over slip, slip wins over the element pool, and
  // reflects changes the picture only when neither of the others is set.
  struct Case {
    bool spikes, slip, reflects;
    Color fill;
    bool ward;
  } cases[] = {
      {true, true, true, spikeGround, false}, {true, false, false, spikeGround, false},
      {false, true, false, slick, false},     {false, true, true, slick, false},
      {false, false, false, pool, false},     {false, false, true, pool, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "spikes " << c.spikes << " slip " << c.slip << " reflects "
                                    << c.reflects);
    engine::Image img = canvas();
    // Centre (640, 360.5); born now, so a spike field has no spikes yet.
    drawZones(img, kCam, {zone("z1", 0, 0.25, 50, fire, c.spikes, c.slip, c.reflects, at(0))}, at(0));
    // The probe is 60 pixels left and 40.5 above the centre: (60 / 100)² + (40.5 / 66)² is about
    // 0.74, below 1 and so inside the ellipse.
    EXPECT_EQ(img.At(580, 320), c.fill);  // inside, clear of glints, spokes and ring
    // On the spoke at 60 degrees, 50 pixels out.
    const Color spoke = img.At(665, 403);
    // The probe is 25 right and 42.5 below the centre, about 49.3 pixels away at 59.5 degrees.
    // Comparing the inequality with the flag checks both directions: a spoke must show on a warded
    // pool, and the plain fill must show everywhere else.
    EXPECT_EQ(spoke != c.fill, c.ward);
    if (c.ward) {
      EXPECT_GT(spoke.b, c.fill.b);
    }
  }
}

TEST(Zones, PoolFillPulsesWithTime) {
  const proto::Bytes water{game::kWater};
  // alpha = trunc((0.5 + 0.3 sin(t / 0.2)) × 120)
  const struct {
    // For t = 0.3 the sine of 1.5 is 0.997, so (0.5 + 0.299) × 120 = 95.9 is cut to 95; rounding
    // to nearest would give 96 and fail.
    double t;
    uint8_t alpha;
  } cases[] = {{0, 60}, {0.05, 68}, {0.3, 95}, {1.0, 25}};
  for (const auto& c : cases) {
    engine::Image img = canvas();
    drawZones(img, kCam, {zone("p", 0, 0, 50, water, false, false, false)}, at(c.t));
    EXPECT_EQ(img.At(600, 360), withAlpha(primaryColor(water), c.alpha)) << "t " << c.t;
  }
}

TEST(Zones, OutlineFollowsTheIdNotTheContent) {
  // Only the id and the elements vary between calls. Position, radius and time are fixed, so any
  // difference between two images comes from one of those two.
  auto draw = [](const char* id, const proto::Bytes& el) {
    engine::Image img = canvas();
    drawZones(img, kCam, {zone(id, 0, 0, 60, el, false, false, false)}, at(0));
    return img;
  };
  const proto::Bytes water{game::kWater};
  // Drawing the same zone twice must give the same pixels, otherwise an outline would flicker from
  // frame to frame.
  EXPECT_TRUE(sameImage(draw("a", water), draw("a", water)));
  EXPECT_FALSE(sameImage(draw("a", water), draw("b", water)));
  // The same outline whatever the fill: compare coverage, not colour.
  const engine::Image a = draw("a", water), b = draw("a", {game::kFire});
  // The ellipse spans x 520 to 760, so the scanned columns leave 20 pixels on each side for an
  // uneven outline. Every third row is enough to catch a different shape and keeps the loop short.
  for (int y = 0; y < 720; y += 3) {
    for (int x = 500; x < 780; ++x) ASSERT_EQ(a.At(x, y).a == 0, b.At(x, y).a == 0) << x << "," << y;
  }
}

TEST(Zones, OddRadiiAndFarZonesDrawNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const proto::Bytes el{game::kEarth};
  // The bad values are spread over the zone kinds, so spike ground, slick and pool each meet one.
  // The far zone is well formed, but its centre lands at x = 640 + 2 × 5000 = 10640.
  for (const viewZone& z : {zone("n", 0, 0, nan, el, false, false, true),
                            zone("i", 0, 0, inf, el, true, false, false),
                            zone("m", 0, 0, -20, el, false, true, false),
                            zone("far", 5000, 0, 50, el, true, false, false),
                            zone("nanx", nan, 0, 50, el, false, false, false)}) {
    engine::Image img = canvas();
    // At an age of 3 seconds a spike field already has spikes, so the spiked rows also check that
    // no spike is drawn without its ground.
    drawZones(img, kCam, {z}, at(3));
    EXPECT_TRUE(blank(img)) << z.snap.ID;
  }
}

// Twenty pools each covering the whole canvas: past eight canvases of area the rest are skipped.
TEST(Zones, CoveredAreaBoundsOneCall) {
  std::vector<viewZone> zones;
  for (int i = 0; i < 20; ++i) {
    // A radius of 2000 gives an ellipse 8000 pixels wide, which covers the canvas completely.
    // Neighbouring pools have different elements, so an extra one would show in the pixels.
    zones.push_back(zone("z" + std::to_string(i), 0, 0, 2000,
                         {static_cast<uint8_t>(1 + i % 8)}, false, false, false));
  }
  engine::Image all = canvas(), first = canvas();
  drawZones(all, kCam, zones, at(0));
  drawZones(first, kCam, std::vector<viewZone>(zones.begin(), zones.begin() + 8), at(0));
  // The budget is spent in list order: the first eight pools use it up and the twelve behind them
  // leave no trace.
  EXPECT_TRUE(sameImage(all, first));
  // One pool beyond the budget must already add nothing, so the limit does not depend on the list
  // being much longer.
  engine::Image nine = canvas();
  drawZones(nine, kCam, std::vector<viewZone>(zones.begin(), zones.begin() + 9), at(0));
  EXPECT_TRUE(sameImage(all, nine));
}

// ---- Spike fields ----

TEST(ZonesSpikeField, SpikesRiseOneByOneAndAllStandAfterSevenSeconds) {
  const double zoom = 1.8;
  // The arguments are the age in seconds, the centre, the two radii of the ellipse in pixels and
  // the zoom.
  const spikeSet young = spikeFieldSpikes(0.19, 0, 0, 100, 66, zoom);
  // Heights are in pixels, so below 1 there is nothing to see yet. The loop runs to young.n
  // because the set may hold fewer than sixteen spikes at this age, even none.
  for (int k = 0; k < young.n; ++k) EXPECT_LT(young.s[k].h, 1) << k;

  // 7.04 s is just after the last spike has finished growing, so from here on the age must no
  // longer matter.
  const spikeSet grown = spikeFieldSpikes(7.04, 0, 0, 100, 66, zoom);
  const spikeSet later = spikeFieldSpikes(100, 0, 0, 100, 66, zoom);
  ASSERT_EQ(grown.n, 16);
  ASSERT_EQ(later.n, 16);
  // Comparing by index works because both sets hold all sixteen spikes in the same depth order.
  for (int k = 0; k < 16; ++k) EXPECT_DOUBLE_EQ(grown.s[k].h, later.s[k].h) << k;
  const spikeSet almost = spikeFieldSpikes(6.95, 0, 0, 100, 66, zoom);
  double shortfall = 0;
  // The sum finds the spike that is still short without knowing its place in the depth order.
  for (int k = 0; k < almost.n; ++k) shortfall += later.s[k].h - almost.s[k].h;
  EXPECT_GT(shortfall, 0) << "one spike is still growing just before 7.03 s";

  // Full heights lie within 10..50 and half-widths within 3.5..7 world units, times the zoom;
  // every spike stands inside the ellipse; they come back to front.
  for (int k = 0; k < 16; ++k) {
    const spk& s = later.s[k];
    EXPECT_GE(s.h, 10 * zoom);
    EXPECT_LE(s.h, 50 * zoom);
    EXPECT_GE(s.w, 3.5 * zoom);
    EXPECT_LE(s.w, 7 * zoom);
    // The bases stay within 0.92 of the ellipse's radii, which keeps them off its rim; the 1e-9
    // only absorbs rounding.
    EXPECT_LE((s.bx / 100) * (s.bx / 100) + (s.by / 66) * (s.by / 66), 0.92 * 0.92 + 1e-9);
    if (k > 0) {
      // The larger y is nearer to the viewer, so drawing in array order lets front spikes cover
      // those behind them.
      EXPECT_LE(later.s[k - 1].by, s.by);
    }
  }
  // Every field has the same spikes, fitted to its own ellipse.
  const spikeSet moved = spikeFieldSpikes(100, 300, 200, 100, 66, zoom);
  for (int k = 0; k < 16; ++k) {
    // The centre is a plain offset. Adding 300 and taking it away again loses low bits, hence a
    // tolerance instead of exact equality.
    EXPECT_NEAR(moved.s[k].bx - 300, later.s[k].bx, 1e-9);
    EXPECT_NEAR(moved.s[k].by - 200, later.s[k].by, 1e-9);
  }
}

TEST(ZonesSpikeField, NoSpikesShowBeforeTheFirstDelay) {
  const proto::Bytes el{game::kEarth};
  engine::Image fresh = canvas(), young = canvas(), old = canvas();
  // The zone is born at 10 s rather than at zero, so the test fails if growth follows the clock
  // instead of the age: at a clock time of 10 s such a field would be fully grown.
  drawZones(fresh, kCam, {zone("s", 0, 0, 50, el, true, false, false, at(10))}, at(10));
  drawZones(young, kCam, {zone("s", 0, 0, 50, el, true, false, false, at(10))}, at(10.19));
  drawZones(old, kCam, {zone("s", 0, 0, 50, el, true, false, false, at(10))}, at(11));
  // This also shows that spike ground does not pulse as a pool does, since the two draws are 0.19
  // s apart.
  EXPECT_TRUE(sameImage(fresh, young));
  EXPECT_FALSE(sameImage(fresh, old));
}

// The front spike of a grown field: opaque and full height while standing; in the last 0.45 s it
// is translucent, lower and leaning.
TEST(ZonesSpikeField, StandingSpikesAreOpaqueAndSinkingOnesTranslucentAndLower) {
  const proto::Bytes el{game::kEarth};
  // The arguments match the zone drawn below: world (0, 0) is pixel (640, 360), and radius 50 at
  // zoom 2 gives 100 × 66. The spike positions therefore predict the drawn ones.
  const spikeSet sp = spikeFieldSpikes(20, 640, 360, 100, 66, 2);
  // The last spike is the front one, so none drawn later can cover the probed pixels.
  const spk front = sp.s[sp.n - 1];
  const Color body{154, 120, 76, 255};
  const int bx = static_cast<int>(front.bx);
  const int base = static_cast<int>(front.by - 1.5);
  const int mid = static_cast<int>(front.by - 0.6 * front.h);
  const int tip = static_cast<int>(front.by - front.h);

  engine::Image standing = canvas();
  drawZones(standing, kCam, {zone("s", 0, 0, 50, el, true, false, false, at(0), 5)}, at(20));
  EXPECT_EQ(standing.At(bx, base), body);
  EXPECT_EQ(standing.At(bx, mid), body);
  // The extra parentheses are needed because the preprocessor would split the braced colour at its
  // commas into several macro arguments.
  EXPECT_EQ(standing.At(bx, tip), (Color{200, 176, 136, 255}));  // the tip dot

  // With 0.2 s left: alpha trunc(255 × 0.2 / 0.45) = 113, apex at 44 % of the height.
  engine::Image sinking = canvas();
  drawZones(sinking, kCam, {zone("s", 0, 0, 50, el, true, false, false, at(0), 0.2)}, at(20));
  const Color b = sinking.At(bx, base);
  EXPECT_LT(b.a, 255);
  // The ground below has an alpha of its own, so the blended pixel can only be above the spike's
  // 113. The exact value is left open because other spikes may lie underneath.
  EXPECT_GE(b.a, 113);
  // The probe sits at 60 % of the full height, above the sunken apex at 44 %, so the front spike
  // no longer reaches it.
  EXPECT_NE(sinking.At(bx, mid), body);
  EXPECT_LT(sinking.At(bx, mid).a, 255);

  // A remaining time of 0 (or above 0.45) is a standing field.
  engine::Image zero = canvas();
  drawZones(zero, kCam, {zone("s", 0, 0, 50, el, true, false, false, at(0), 0)}, at(20));
  EXPECT_TRUE(sameImage(zero, standing));
}

// ---- Structures ----

TEST(ZonesStructures, OnlyPlacedOnesAreDrawn) {
  const proto::Bytes el{game::kEarth};
  const Rgb8 c = primaryColor(el);
  // A structure is drawn only when both flags are false; either one alone is enough to hide it.
  const struct {
    bool permanent, wall, drawn;
  } cases[] = {{false, false, true}, {true, false, false}, {false, true, false}, {true, true, false}};
  for (const auto& k : cases) {
    viewStructure s;
    s.snap.ID = "st";
    s.snap.X = 0, s.snap.Y = 0, s.snap.Radius = 40;  // 80 pixels
    s.snap.Elements = el;
    s.snap.Permanent = k.permanent, s.snap.IsWall = k.wall;
    engine::Image img = canvas();
    drawStructures(img, kCam, {s}, at(0));
    if (!k.drawn) {
      EXPECT_TRUE(blank(img)) << k.permanent << k.wall;
      continue;
    }
    const Color disc = withAlpha(c, 160);
    // 60 pixels out lies between the pulsing ring near 44 and the outer ring near 80, so only the
    // disc colours this pixel.
    EXPECT_EQ(img.At(640 + 60, 360), disc);                                 // disc only
    // White at alpha 200 over the disc at alpha 160 gives an alpha of 234; the tolerance of 1
    // covers a blend that rounds where over() truncates.
    expectNear(img.At(640, 360), over({255, 255, 255, 200}, disc), 1, "core");
    // At t = 0 the pulsing ring has radius 0.78 × 0.7 × 80 = 43.7 pixels.
    EXPECT_GT(img.At(640 - 44, 360).g, img.At(640 - 50, 360).g);
    // The outer ring, 5 pixels wide, probed mid-segment (not at a joint, where segments overlap).
    expectNear(img.At(561, 352), over(withAlpha(c, 235), disc), 2, "outer ring");
    EXPECT_EQ(img.At(640 + 86, 360).a, 0);  // beyond the ring's width
  }
}

// ---- Deployed walls ----

TEST(ZonesDeployedWall, PillarCountAndColour) {
  // The finite rows between zero and the cap fit one pillar per 15 units plus one, with at least
  // three: 150 / 15 + 1 = 11, while 44.9 gives 2 + 1 = 3 and 45 gives 4. Infinity and NaN count as
  // no wall, but a huge finite length is cut to the maximum.
  const struct {
    double length;
    int64_t n;
  } counts[] = {{0, 0}, {1, 3}, {30, 3}, {44.9, 3}, {45, 4}, {150, 11},
                {std::numeric_limits<double>::infinity(), 0},
                {std::numeric_limits<double>::quiet_NaN(), 0},
                {1e300, kMaxWallPillars}};
  for (const auto& c : counts) EXPECT_EQ(wallPillarCount(c.length), c.n) << c.length;

  // Element 0 and the unknown value 200 share one brown, so a value outside the known elements
  // falls back to a colour instead of failing.
  const struct {
    game::Element e;
    Color c;
  } colours[] = {{0, {115, 95, 74, 255}},
                 {game::kWater, {99, 99, 112, 255}},
                 {game::kFire, {153, 89, 49, 255}},
                 {200, {115, 95, 74, 255}}};
  for (const auto& c : colours) EXPECT_EQ(wallPillarColor(c.e), c.c) << int(c.e);
}

TEST(ZonesDeployedWall, EndsBowTowardsTheViewer) {
  // Swapping the viewer to the other side must mirror the bow; multiplying y by side lets one set
  // of checks serve both.
  for (const double side : {1.0, -1.0}) {
    std::vector<pil> p;
    // The upper bound of 100 exceeds the eleven pillars of a wall 150 long, so it must be cut to
    // the real count.
    wallPillars(0, 0, 150, 0, 75, 40 * side, 0, 100, p);
    ASSERT_EQ(p.size(), 11u);
    // Ends: 11 towards the viewer, ±2.5 of jitter; the middle pillar sits on the line.
    EXPECT_GT(p.front().y * side, 8);
    // Worst case for an end is 11 − 2.5 = 8.5, still above 8.
    EXPECT_GT(p.back().y * side, 8);
    // Pillar 5 of 0..10 is the middle one, at 5 × 15 = 75 along the wall, where the bow is zero
    // and only jitter remains.
    EXPECT_LT(std::abs(p[5].y), 2.6);
    EXPECT_NEAR(p[5].x, 75, 3.6);
    for (const pil& q : p) {
      // Radii vary by 16 % around 8 world units, and hv, the height factor, has its own range
      // below.
      EXPECT_GE(q.r, 8 * 0.84 - 1e-9);
      EXPECT_LE(q.r, 8 * 1.16 + 1e-9);
      EXPECT_GE(q.hv, 0.82);
      EXPECT_LE(q.hv, 1.1 + 1e-9);
    }
  }
}

TEST(ZonesDeployedWall, CoincidentEndsDrawNothing) {
  engine::Image img = canvas();
  drawDeployedWall(img, kCam, game::kEarth, 10, 10, 10, 10, 0, 40);
  // A NaN coordinate makes the length NaN, which counts as zero pillars just as coincident ends
  // do.
  drawDeployedWall(img, kCam, game::kEarth, 0, 0, std::numeric_limits<double>::quiet_NaN(), 5, 0, 0);
  EXPECT_TRUE(blank(img));
}

// The wall draws only the pillars near the screen, yet exactly what drawing every pillar back to
// front would give.
TEST(ZonesDeployedWall, DrawsWhatTheWholeWallWould) {
  // The rows cover a viewer on either side, horizontal, vertical and diagonal walls, a moved
  // camera, a short wall and one wholly off screen. A wall from -3000 to 3000 has about 401
  // pillars, of which a canvas 640 units wide shows a fraction.
  const struct {
    double x1, y1, x2, y2, vx, vy;
    CameraView cam;
  } walls[] = {
      {-3000, 20, 3000, 20, 0, 60, kCam},
      {-3000, 20, 3000, 20, 0, -60, kCam},
      {40, -2500, 40, 2600, 90, 0, kCam},
      {-2000, -1500, 2200, 1700, 0, 0, CameraView{120, -40, 1.8, 7, -5}},
      {300, 300, 310, 290, 0, 0, CameraView{300, 300, 1.8, 0, 0}},
      {-3000, 20, 3000, 20, 0, 60, CameraView{5000, 0, 1.8, 0, 0}},  // wholly off screen
  };
  for (const auto& w : walls) {
    SCOPED_TRACE(testing::Message() << w.x1 << "," << w.y1 << " → " << w.x2 << "," << w.y2);
    engine::Image got = canvas(), want = canvas();
    drawDeployedWall(got, w.cam, game::kLava, w.x1, w.y1, w.x2, w.y2, w.vx, w.vy);
    std::vector<pil> all;
    // The reference takes every index up to the maximum and does no culling at all.
    wallPillars(w.x1, w.y1, w.x2, w.y2, w.vx, w.vy, 0, kMaxWallPillars, all);
    // The sort is stable so that pillars with equal y keep their order along the wall; with
    // overlapping pillars another order could change the pixels.
    std::stable_sort(all.begin(), all.end(), [](const pil& a, const pil& b) { return a.y < b.y; });
    for (const pil& p : all) {
      drawEarthPillar(want, w.cam, wallPillarColor(game::kLava), p.x, p.y, p.r, p.hv);
    }
    // Equality at the borders means the culling has to keep a pillar whose centre is off screen
    // while its body or shadow still reaches in.
    EXPECT_TRUE(sameImage(got, want));
  }
}

TEST(ZonesDeployedWall, EarthPillarFaces) {
  // Pillar at the centre, r 10, hv 1, zoom 2: 40 wide from x 620, 64 tall from y 296.
  const Color c{150, 100, 60, 255};
  engine::Image img = canvas();
  drawEarthPillar(img, kCam, c, 0, 0, 10, 1);
  // The probes at x 618 and 616 lie 2 and 4 pixels left of the body's edge at 620, so together
  // they bound the width of the dark backing. The one at y 362 is just below the base at 360.
  const struct {
    int x, y;
    Color want;
    const char* what;
  } probes[] = {
      {625, 340, c, "body"},
      {655, 340, shade(c, 0.7), "shaded right side"},
      {625, 305, shade(c, 1.25), "lit top band"},
      {640, 292, shade(c, 1.18), "top cap"},
      {618, 340, {18, 14, 10, 255}, "backing"},
      {640, 362, {0, 0, 0, 90}, "contact shadow"},
      {616, 340, {0, 0, 0, 0}, "outside"},
  };
  for (const auto& p : probes) EXPECT_EQ(img.At(p.x, p.y), p.want) << p.what;
}

// ---- Minions ----

TEST(ZonesMinions, BodyRingAndAnEyeOnlyWhenFacing) {
  const proto::Bytes el{game::kHealing};
  const Rgb8 c = primaryColor(el);
  auto draw = [&](double fx, double fy) {
    // The position keeps its default, and the probes expect the body around pixel (640, 360),
    // which is world (0, 0).
    viewMinion m;
    m.snap.ID = "m";
    m.snap.Radius = 10;  // 20 pixels; the ring at 28
    m.snap.Elements = el;
    m.snap.FaceX = fx, m.snap.FaceY = fy;
    engine::Image img = canvas();
    drawMinions(img, kCam, {m});
    return img;
  };
  const engine::Image still = draw(0, 0);
  EXPECT_EQ(still.At(640, 360), (Color{255, 255, 255, 255}));  // core
  // 14 pixels left and 14 up is 19.8 pixels from the centre, just within the radius of 20.
  EXPECT_EQ(still.At(626, 346), withAlpha(c, 210));             // body, clear of the shadow
  EXPECT_GT(still.At(640, 332).a, 0);                           // ring
  EXPECT_EQ(still.At(616, 360).a, 0);                           // between body and ring
  // This pixel and the next are where the eyes will appear further down; here they must show plain
  // body.
  EXPECT_EQ(still.At(640, 378), withAlpha(c, 210));
  EXPECT_EQ(still.At(640, 342), withAlpha(c, 210));

  // Dividing by a length close to zero would give a meaningless direction, so a tiny facing is
  // treated as none.
  EXPECT_TRUE(sameImage(draw(0.0005, 0.0005), still)) << "a facing of length 0.0007 has no eye";
  const struct {
    double fx, fy;
    int ex, ey;  // 18 pixels out along the facing
  } eyes[] = {{0, 3, 640, 378}, {0, -0.5, 640, 342}};
  // Facings of length 3 and 0.5 both put the eye 18 pixels out, so only the direction of the
  // facing counts, not its length.
  for (const auto& k : eyes) {
    const engine::Image img = draw(k.fx, k.fy);
    expectNear(img.At(k.ex, k.ey), over({255, 255, 255, 220}, withAlpha(c, 210)), 2, "eye");
    EXPECT_EQ(img.At(626, 346), withAlpha(c, 210));
  }
}

// A zone patch over the whole canvas is one fill of the canvas, with its outline all beyond it:
// the canvas is what the zone's polygon drawn on an image too large for it to cover gives. (No
// ward: its thin spokes come out a step apart on images of other sizes, whatever lies under them.)
// Kinds × radii covering the canvas but not the larger image, at the centre and off it.
TEST(Zones, PatchCoveringTheCanvasIsWhatItsPolygonDraws) {
  struct Case {
    bool spikes, slip;
    double x, y, r;
  } cases[] = {
      {false, false, 0, 0, 600},     {false, true, 0, 0, 600},    {true, false, 0, 0, 600},
      {false, false, 30, -20, 1500}, {false, true, -40, 30, 1500}, {true, false, 0, 10, 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "r " << c.r << " slip " << c.slip << " spikes " << c.spikes);
    const std::vector<viewZone> zs = {
        zone("big", c.x, c.y, c.r, {game::kWater}, c.spikes, c.slip, false, at(0))};
    engine::Image small = canvas(), large(4000, 2500);
    small.Fill({20, 30, 40, 255});
    large.Fill({20, 30, 40, 255});
    drawZones(small, kCam, zs, at(2));
    drawZones(large, kCam, zs, at(2));
    int differing = 0;
    for (int y = 0; y < 720; ++y) {
      for (int x = 0; x < 1280; ++x) {
        if (small.At(x, y) == large.At(x, y)) continue;
        if (++differing == 1) ADD_FAILURE() << "first at " << x << ", " << y;
      }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_NE(small.At(5, 5), (Color{20, 30, 40, 255})) << "the patch reaches the corners";
  }
}

// On an image read back only on some rows (the effect layer), a patch covering it is laid on
// those rows alone: they are what drawing everything gives, the others are left as they were.
TEST(Zones, PatchCoveringTheImageIsLaidOnlyOnTheRowsRead) {
  std::vector<viewZone> zs;
  for (int i = 0; i < 8; ++i) {
    zs.push_back(zone("big" + std::to_string(i), 10.0 * i, 0, 100000, {game::kFire}, i == 3, i == 5,
                      i % 2 == 0, at(0)));
  }
  zs.push_back(zone("small", 20, 10, 40, {game::kWater}, false, false, false, at(0)));
  engine::Image whole = canvas(), rows = canvas();
  for (int y = 0; y < 720; ++y) {
    for (int x = 0; x < 1280; ++x) {
      const Color bg{static_cast<uint8_t>(x % 97), static_cast<uint8_t>(y % 89), 7, 200};
      whole.Set(x, y, bg);
      rows.Set(x, y, bg);
    }
  }
  const engine::Image before = rows.Clone();
  drawZones(whole, kCam, zs, at(1));
  drawZones(rows, kCam, zs, at(1), ReadRows{2, 4});
  int readDiffer = 0, otherRowsDrawn = 0;
  for (int y = 0; y < 720; ++y) {
    for (int x = 0; x < 1280; ++x) {
      if (y % 4 == 2) {
        readDiffer += rows.At(x, y) == whole.At(x, y) ? 0 : 1;
      } else {
        otherRowsDrawn += rows.At(x, y) == before.At(x, y) ? 0 : 1;
      }
    }
  }
  EXPECT_EQ(readDiffer, 0);
  // Only the small pool in the middle is drawn on the other rows.
  EXPECT_GT(otherRowsDrawn, 0);
  EXPECT_LT(otherRowsDrawn, 200 * 200);
}

// ---- Collecting under the lock ----

TEST(ZonesCollect, KeepsWhatCanShowSortedById) {
  WorldView w;
  auto addStructure = [&](std::string id, double x, bool perm, bool wall) {
    viewStructure s;
    s.snap.ID = id;
    s.snap.X = x, s.snap.Radius = 20;
    s.snap.Permanent = perm, s.snap.IsWall = wall;
    w.structures[id] = s;
  };
  addStructure("c", 0, false, false);
  addStructure("a", 10, false, false);
  addStructure("perm", 0, true, false);
  addStructure("wall", 0, false, true);
  addStructure("far", 4000, false, false);
  addStructure("edge", 340, false, false);  // centre 40 pixels right of the canvas, disc reaching in
  std::vector<viewStructure> out{viewStructure{}};
  collectStructures(w, kCam, 1280, 720, out);
  std::vector<std::string> ids;
  for (const auto& s : out) ids.push_back(s.snap.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "c", "edge"}));

  for (int i = 0; i < 600; ++i) {
    w.zones["z" + std::to_string(i)] = zone("z" + std::to_string(i), i % 100, 0, 5, {}, false, false, false);
  }
  w.zones["bad"] = zone("bad", 0, 0, std::numeric_limits<double>::quiet_NaN(), {}, false, false, false);
  std::vector<viewZone> zones;
  collectZones(w, kCam, 1280, 720, zones);
  EXPECT_TRUE(std::is_sorted(zones.begin(), zones.end(),
                             [](const viewZone& a, const viewZone& b) { return a.snap.ID < b.snap.ID; }));
  for (const auto& z : zones) EXPECT_NE(z.snap.ID, "bad");
  // Past the area bound the zones kept are the last drawn, on top of the ones left out.
  std::vector<std::string> all;
  for (int i = 0; i < 600; ++i) all.push_back("z" + std::to_string(i));
  std::sort(all.begin(), all.end());
  ASSERT_FALSE(zones.empty());
  EXPECT_LT(zones.size(), 600u);
  EXPECT_LE(zones.size(), kMaxDrawnGroundRecords);
  EXPECT_EQ(zones.front().snap.ID, all[all.size() - zones.size()]);
  EXPECT_EQ(zones.back().snap.ID, all.back());

  // A small translucent pool drawn over twenty canvas-covering ones is never the one left out.
  WorldView flood;
  for (int i = 0; i < 20; ++i) {
    const std::string id = "big" + std::to_string(10 + i);
    flood.zones[id] = zone(id, 0, 0, 100000, {}, false, false, false);
  }
  flood.zones["small"] = zone("small", 50, 20, 10, {}, false, false, false);
  collectZones(flood, kCam, 1280, 720, zones);
  ASSERT_FALSE(zones.empty());
  EXPECT_EQ(zones.back().snap.ID, "small");
  EXPECT_EQ(zones.size(), static_cast<std::size_t>(kGroundAreaCanvases));  // 7 whole canvases + the pool

  viewMinion m;
  m.snap.ID = "m1";
  m.x = -400;  // 160 pixels left of the canvas: out of reach
  m.snap.Radius = 10;
  w.minions["m1"] = m;
  m.snap.ID = "m2";
  m.x = -300;
  w.minions["m2"] = m;
  std::vector<viewMinion> minions;
  collectMinions(w, kCam, 1280, 720, minions);
  ASSERT_EQ(minions.size(), 1u);
  EXPECT_EQ(minions[0].snap.ID, "m2");
}

}  // namespace
}  // namespace vantrel::client
