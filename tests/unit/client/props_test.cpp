// The permanent props and the stations: names to drawings, tints, portal numbers and their
// finished state, exact boxes and colours probed on a canvas, culling, and the props scene of
// render-frame drawn through the real frame.
#include "client/draw/props.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/draw/assets.h"
#include "engine/text.h"
#include "play_fixture.h"
#include "scene_fixture.h"

namespace vantrel::client {
namespace {

// World (0, 0) lands on canvas (640, 360), 1.8 pixels per world unit.
const CameraView kCam{0, 0, 1.8, 0, 0};
constexpr Color kClearPx{};

engine::Image canvas() { return engine::Image(1280, 720); }

bool blank(const engine::Image& img) {
  for (int y = 0; y < img.Height(); ++y) {
    const uint8_t* row = img.Row(y);
    if (std::any_of(row, row + 4 * img.Width(), [](uint8_t b) { return b != 0; })) return false;
  }
  return true;
}

// Premultiplied source-over of src on dst, as the rasteriser rounds it (within one step).
Color over(Color src, Color dst) {
  auto ch = [&](int s, int d) {
    return static_cast<uint8_t>(std::min(255, s + (d * (255 - src.a) + 127) / 255));
  };
  return {ch(src.r, dst.r), ch(src.g, dst.g), ch(src.b, dst.b), ch(src.a, dst.a)};
}

void expectNear(Color got, Color want, int tol, const std::string& what) {
  EXPECT_LE(std::abs(got.r - want.r), tol) << what;
  EXPECT_LE(std::abs(got.g - want.g), tol) << what;
  EXPECT_LE(std::abs(got.b - want.b), tol) << what;
  EXPECT_LE(std::abs(got.a - want.a), tol) << what;
}

PropFrame frameWith(std::vector<PropVendor> vendors = {}, std::vector<int64_t> done = {}) {
  PropFrame f;
  f.cam = kCam;
  f.vendors = std::move(vendors);
  f.portalsDone = std::move(done);
  return f;
}

// ---- Names, tints and portal numbers ----

TEST(Props, PortalIndexIsTheDecimalAfterThePrefix) {
  const std::pair<const char*, int> cases[] = {
      {"portal_3", 3}, {"portal_12", 12}, {"portal_", 0},         {"portal_x", 0},
      {"portal_3x", 0}, {"portal", 0},    {"xportal_3", 0},       {"gate_3", 0},
      {"", 0},          {"portal_99999999999999", 0},
      // Digits only: no sign, no space; the largest int still reads, one more does not.
      {"portal_-3", 0}, {"portal_+3", 0}, {"portal_ 3", 0},       {"portal_007", 7},
      {"portal_2147483647", 2147483647},  {"portal_2147483648", 0},
  };
  for (const auto& [id, want] : cases) EXPECT_EQ(portalIndexFromID(id), want) << id;
}

TEST(Props, TintsByNameWithTheDefaultForColumnAndUnknownNames) {
  const std::pair<const char*, Color> cases[] = {
      {"rack", {106, 110, 122, 255}},         {"sign", {122, 106, 58, 255}},
      {"crate", {138, 90, 43, 255}},          {"pipes", {90, 95, 106, 255}},
      {"barrel", {107, 71, 40, 255}},         {"rubble", {85, 79, 68, 255}},
      {"terminal", {58, 90, 106, 255}},       {"column_broken", {74, 79, 90, 255}},
      {"column", {89, 95, 110, 255}},         {"lamp", {89, 95, 110, 255}},
      {"", {89, 95, 110, 255}},               {"Crate", {89, 95, 110, 255}},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(propTint(name), want) << name;
}

TEST(Props, VendorPropsTakeTheirVendorsTintOrWhite) {
  const std::vector<PropVendor> vendors = {{"smith", {208, 138, 60, 255}},
                                           {"sage", {40, 200, 120, 255}}};
  struct Case {
    const char* name;
    bool isVendor;
    Color color;
  } cases[] = {
      {"npc_smith", true, {208, 138, 60, 255}},
      {"npc_sage", true, {40, 200, 120, 255}},
      {"npc_ghost", true, {255, 255, 255, 255}},  // no such vendor: white
      {"npc_", true, {255, 255, 255, 255}},
      {"npc", false, {}},  // no underscore: not a vendor
      {"smith", false, {}},
      {"npc_smith_2", true, {255, 255, 255, 255}},  // the whole rest is the id
  };
  for (const Case& c : cases) {
    const VendorTint v = vendorTintForProp(c.name, vendors);
    EXPECT_EQ(v.isVendor, c.isVendor) << c.name;
    if (c.isVendor) {
      EXPECT_EQ(v.color, c.color) << c.name;
    }
  }
}

TEST(Props, CopiedInputsParseVendorTintsAndTakeTheLocalPlayersPortals) {
  proto::VendorInfo v;
  v.ID = "smith";
  v.Tint = "#d08a3c";
  proto::PlayerSnap me;
  me.PortalsDone = {1, 4};
  PropFrame f;
  f.portalsDone = {9};
  copyPropInputs({v}, &me, {proto::StationInfo{10, 20, 6}}, f);
  ASSERT_EQ(f.vendors.size(), 1u);
  EXPECT_EQ(f.vendors[0].id, "smith");
  EXPECT_EQ(f.vendors[0].tint, (Color{208, 138, 60, 255}));
  EXPECT_EQ(f.portalsDone, (std::vector<int64_t>{1, 4}));
  ASSERT_EQ(f.stations.size(), 1u);
  EXPECT_EQ(f.stations[0].Elem, 6);
  // Without a local player nothing is finished.
  copyPropInputs({}, nullptr, {}, f);
  EXPECT_TRUE(f.portalsDone.empty());
  EXPECT_TRUE(f.vendors.empty());
}

using PortalState = PlayFixture;

TEST_F(PortalState, DoneWhenTheLocalPlayersLastSnapshotListsIt) {
  EXPECT_FALSE(game->portalDone(2));  // no local player yet
  snapshot([](proto::PlayerSnap& p) { p.PortalsDone = {2, 5}; });
  EXPECT_TRUE(game->portalDone(2));
  EXPECT_TRUE(game->portalDone(5));
  EXPECT_FALSE(game->portalDone(3));
  snapshot([](proto::PlayerSnap& p) { p.PortalsDone = {}; });
  EXPECT_FALSE(game->portalDone(2));
}

// ---- Exact drawings ----

// r = 10 at zoom 1.8: the box is 34.2 × 36 pixels, left 622.9 and top 324, plus 1.8 pixels of
// outline each way; pixels count when their centre lies inside.
TEST(Props, GenericBoxAtZoom18HasItsExactSizeOutlineAndShading) {
  engine::Image img = canvas();
  drawTopProp(img, frameWith(), "crate", "c1", 0, 0, 10);
  const Color tint{138, 90, 43, 255};
  int across = 0, down = 0;
  for (int x = 600; x < 680; ++x) across += img.At(x, 340) == tint || img.At(x, 340) == shade(tint, 0.72);
  for (int y = 300; y < 380; ++y) down += img.At(630, y) == tint || img.At(630, y) == shade(tint, 1.28);
  EXPECT_EQ(across, 34);
  EXPECT_EQ(down, 36);
  const struct {
    int x, y;
    Color want;
  } probes[] = {
      {630, 340, tint},                // face
      {650, 340, shade(tint, 0.72)},   // shaded right 40 %
      {642, 340, tint},                // just left of it (the side starts at 643.4)
      {630, 326, shade(tint, 1.28)},   // lit top fifth
      {650, 326, shade(tint, 1.28)},   // the lit top covers the shaded side
      {630, 331, tint},                // under the lit top (it ends at 331.2)
      {621, 340, kPropOutline}, {622, 340, kPropOutline}, {657, 340, kPropOutline},
      {658, 340, kPropOutline}, {630, 322, kPropOutline}, {630, 323, kPropOutline},
      {630, 360, kPropOutline}, {630, 361, kPropOutline},
      {620, 340, kClearPx}, {659, 340, kClearPx}, {630, 321, kClearPx},
  };
  for (const auto& p : probes) EXPECT_EQ(img.At(p.x, p.y), p.want) << p.x << "," << p.y;
}

// Each name reaches its own drawing: one pixel only that drawing paints its colour, with the
// prop standing at canvas (640, 360) and r = 10 (R = 18 pixels).
TEST(Props, EachNameDrawsItsOwnShape) {
  const Color grey{89, 95, 110, 255}, broken{74, 79, 90, 255};
  const std::vector<PropVendor> vendors = {{"smith", {64, 160, 224, 255}}};
  struct Case {
    const char* name;
    const char* id;
    int x, y;
    Color want;
  } cases[] = {
      {"rack", "a", 630, 340, {106, 110, 122, 255}},
      {"terminal", "a", 630, 340, {58, 90, 106, 255}},
      {"lamp", "a", 630, 340, grey},                 // unknown name: the generic box
      {"npc", "a", 630, 340, grey},                  // not a vendor: the generic box
      {"sign", "a", 640, 350, {74, 58, 34, 255}},    // the post under the board
      {"sign", "a", 630, 330, {122, 106, 58, 255}},  // the board
      {"pipes", "a", 630, 348, {90, 95, 106, 255}},  // upper pipe
      {"pipes", "a", 630, 342, shade({90, 95, 106, 255}, 1.3)},
      {"barrel", "a", 630, 331, shade({107, 71, 40, 255}, 0.5)},  // upper hoop
      {"barrel", "a", 630, 340, {107, 71, 40, 255}},
      {"column", "a", 630, 330, grey},                    // 3 r tall: face at 330
      {"column", "a", 640, 302, shade(grey, 1.15)},       // capital above the shaft
      {"column", "a", 625, 355, shade(grey, 0.85)},       // base, wider than the shaft
      {"column_broken", "a", 632, 345, broken},
      {"column_broken", "a", 630, 333, kPropOutline},     // the wide notch
      {"column_broken", "a", 648, 332, kPropOutline},     // the narrow notch
      {"column_broken", "a", 640, 327, kClearPx},         // 1.6 r tall: nothing up here
      {"rubble", "a", 641, 362, shade({85, 79, 68, 255}, 0.85)},   // front stone
      {"rubble", "a", 640, 343, shade({85, 79, 68, 255}, 0.985)},  // top stone
      {"npc_smith", "npc_smith", 632, 355, {64, 160, 224, 255}},   // robe
      {"npc_smith", "npc_smith", 648, 355, shade({64, 160, 224, 255}, 0.74)},
      {"npc_ghost", "npc_ghost", 632, 355, {255, 255, 255, 255}},
      {"beacon", "beacon", 640, 324, {207, 244, 255, 255}},  // light core, 2 R up
      {"wardrobe", "wardrobe", 628, 330, {154, 154, 166, 255}},
      {"wardrobe", "wardrobe", 640, 330, {76, 140, 224, 255}},
      {"wardrobe", "wardrobe", 650, 330, {224, 192, 64, 255}},
      {"gate", "gate", 621, 359, {217, 164, 31, 255}},  // hazard strip, first stripe
      {"gate", "gate", 627, 359, {32, 32, 36, 255}},
      {"gate", "gate", 623, 311, {57, 65, 82, 255}},   // door
      {"gate", "gate", 617, 311, {35, 39, 49, 255}},   // frame
  };
  for (const Case& c : cases) {
    engine::Image img = canvas();
    drawTopProp(img, frameWith(vendors), c.name, c.id, 0, 0, 10);
    EXPECT_EQ(img.At(c.x, c.y), c.want) << c.name << " at " << c.x << "," << c.y;
  }
}

TEST(Props, PortalsAreGreenOnceDoneAndBlueBefore) {
  const Color inner{50, 57, 71, 255};
  // Portal 2 at r = 10: the disc is centred on (640, 336.7), the ring at about 13 pixels.
  for (const bool done : {false, true}) {
    engine::Image img = canvas();
    drawTopProp(img, frameWith({}, done ? std::vector<int64_t>{2} : std::vector<int64_t>{7}),
                "portal", "portal_2", 0, 0, 10);
    const Color disc = done ? Color{36, 119, 51, 204} : Color{24, 106, 138, 204};
    expectNear(img.At(640, 337), over(disc, inner), 1, done ? "done disc" : "open disc");
    EXPECT_EQ(img.At(626, 320), inner) << "inner";
    EXPECT_EQ(img.At(622, 340), (Color{38, 43, 54, 255})) << "frame";
  }
}

TEST(Props, PortalNumberSitsAboveTheFrameInTheRingColour) {
  auto font = engine::Font::FromMemory(engine::EmbeddedFontData());
  ASSERT_TRUE(font);
  const Color ring{95, 224, 110, 238};
  auto labelPixels = [](const engine::Image& img) {
    // The frame's top is at 316.8; the number's line box starts 7.2 pixels above it.
    int n = 0;
    for (int y = 308; y < 317; ++y) {
      for (int x = 600; x < 680; ++x) n += img.At(x, y).a != 0;
    }
    return n;
  };
  engine::Image with = canvas(), without = canvas();
  drawPortal(with, kCam, font->get(), 0, 2, true, 0, 0, 10);
  drawPortal(without, kCam, nullptr, 0, 2, true, 0, 0, 10);
  EXPECT_GT(labelPixels(with), 5);
  EXPECT_EQ(labelPixels(without), 0);
  // Its pixels are the ring colour times their coverage, centred on the portal.
  double sumA = 0, sumX = 0;
  Color densest{};
  for (int y = 300; y < 317; ++y) {
    for (int x = 600; x < 680; ++x) {
      const Color c = with.At(x, y);
      sumA += c.a;
      sumX += c.a * (x + 0.5);
      if (c.a > densest.a) densest = c;
    }
  }
  ASSERT_GT(sumA, 0);
  EXPECT_NEAR(sumX / sumA, 640, 2);
  const double k = densest.a / double(ring.a);
  expectNear(densest, {uint8_t(ring.r * k), uint8_t(ring.g * k), uint8_t(ring.b * k), densest.a}, 2,
             "label colour");
}

// ---- Culling ----

TEST(Props, PropsThatCannotReachTheCanvasDrawNothing) {
  const char* names[] = {"crate", "column", "beacon", "gate", "portal", "npc_x", "wardrobe"};
  for (const char* name : names) {
    for (const auto& [x, y] : {std::pair{-600.0, 0.0}, {600.0, 0.0}, {0.0, -300.0},
                              {0.0, 330.0}, {NAN, 0.0}}) {
      engine::Image img = canvas();
      drawTopProp(img, frameWith(), name, "portal_1", x, y, 20);
      EXPECT_TRUE(blank(img)) << name << " at " << x << "," << y;
    }
  }
  // A column standing just below the canvas still shows its top.
  engine::Image img = canvas();
  drawTopProp(img, frameWith(), "column", "c", 0, 210, 20);  // ground point at canvas y 738
  EXPECT_EQ(img.At(640, 719), (Color{89, 95, 110, 255}));
}

// ---- Stations ----

// A test image of one colour, w × h.
engine::Image solid(int w, int h, Color c) {
  engine::Image img(w, h);
  img.Fill(c);
  return img;
}

TEST(Props, StationsUseTheirElementsImageOrTheGenericOneOrADisc) {
  Assets a;
  a.StationWater = solid(20, 40, {0, 0, 200, 255});
  a.StationActive = solid(20, 40, {200, 0, 0, 255});  // Fire, Earth and Lightning are missing
  struct Case {
    const Assets* assets;
    int e;
    Color want;
  } cases[] = {
      {&a, 1, {0, 0, 200, 255}},         // its own image
      {&a, 6, {200, 0, 0, 255}},         // any other element: the generic image
      {&a, 0, {200, 0, 0, 255}},
      {&a, 2, {255, 106, 42, 255}},      // image missing: a disc of the element colour
      {nullptr, 6, {168, 230, 255, 255}},  // no assets at all
  };
  for (const Case& c : cases) {
    engine::Image img = canvas();
    drawStationMachine(img, kCam, c.assets, c.e, 0, 0);
    // Inside both the image (from 360 − 0.86 · 216 up to 390) and the disc (radius 36).
    EXPECT_EQ(img.At(640, 350), c.want) << "element " << c.e;
  }
}

TEST(Props, StationImageIsSixtyUnitsWideAndStandsOnItsGroundPoint) {
  Assets a;
  a.StationActive = solid(20, 40, {200, 0, 0, 255});
  engine::Image img = canvas();
  drawStationMachine(img, kCam, &a, 6, 0, 0);
  // k = 108 / 20 = 5.4: 108 × 216 pixels, left at 586, top at 360 − 185.76 = 174.24.
  const Color red{200, 0, 0, 255};
  EXPECT_EQ(img.At(586, 250), red);
  EXPECT_EQ(img.At(693, 250), red);
  EXPECT_NE(img.At(585, 250), red);
  EXPECT_NE(img.At(694, 250), red);
  EXPECT_EQ(img.At(640, 175), red);
  EXPECT_NE(img.At(640, 173), red);
  EXPECT_EQ(img.At(640, 389), red);
  EXPECT_NE(img.At(640, 391), red);
  // Off the canvas: nothing, not even the shadow.
  engine::Image off = canvas();
  drawStationMachine(off, kCam, &a, 6, 0, 600);
  EXPECT_TRUE(blank(off));
}

TEST(Props, StationGlowPulsesInTheElementColour) {
  // At t = 0 the pulse is 0.65: alpha trunc(66), radius 21.2 · 1.8 = 38.16, centre 32.4 up.
  const std::vector<proto::StationInfo> stations = {{0, 0, 6}, {100, 0, 1}};
  engine::Image img = canvas();
  drawStationGlow(img, kCam, 0, stations);
  EXPECT_EQ(img.At(640, 328), (Color{168, 230, 255, 66}));
  EXPECT_EQ(img.At(640 + 37, 328), (Color{168, 230, 255, 66}));  // inside the 38.16 radius
  EXPECT_EQ(img.At(640 + 39, 328), kClearPx);
  EXPECT_EQ(img.At(820, 328), (Color{74, 141, 255, 66}));  // Water's, 180 pixels right
  // At t = 0.3 the pulse is 0.9035: alpha trunc(76.14), radius 23.23 · 1.8 = 41.8.
  engine::Image later = canvas();
  drawStationGlow(later, kCam, 0.3, stations);
  EXPECT_EQ(later.At(640 + 40, 328), (Color{168, 230, 255, 76}));
  EXPECT_EQ(later.At(640 + 43, 328), kClearPx);
}

// ---- The props scene through the whole frame ----

TEST(PropsScene, CampWithEveryPropKindAndStation) {
  VT_SKIP_WITHOUT_SCENE_ASSETS();
  // The probes are of the props' own colours, not of the lighting over them.
  const engine::Image img = scenetest::renderScene("camp-props", true);
  ASSERT_FALSE(img.Empty());

  // The camera is on the local player at (960, 640): world (x, y) is canvas
  // (640 + 1.8 (x − 960), 360 + 1.8 (y − 640)). Canvas points of the generator's layout:
  const Color inner{50, 57, 71, 255};
  const struct {
    int x, y;
    Color want;
    const char* what;
  } probes[] = {
      {300, 120, {138, 90, 43, 255}, "crate face"},
      {300, 96, shade({138, 90, 43, 255}, 1.28), "crate lit top"},
      {30, 385, {208, 138, 60, 255}, "the smith's robe in the welcome's tint"},
      {174, 385, {255, 255, 255, 255}, "an unlisted vendor in white"},
      {334, 338, {207, 244, 255, 255}, "beacon core"},
  };
  for (const auto& p : probes) EXPECT_EQ(img.At(p.x, p.y), p.want) << p.what;
  // Portal 1 is among the local player's finished ones, portal 2 is not.
  expectNear(img.At(1018, 331), over({36, 119, 51, 204}, inner), 1, "portal 1 green");
  expectNear(img.At(1180, 331), over({24, 106, 138, 204}, inner), 1, "portal 2 blue");
}

// ---- The bound on the sorted pass ----

sortable propEntry(double x, double y, double r) {
  sortable s;
  s.kind = kindTopProp;
  s.ax = x, s.ay = y, s.rr = r, s.depth = y;
  s.prop = "crate";
  return s;
}

// Thousands of canvas-covering crates: only the front ones are drawn, within the area bound,
// while a few ordinary props, walls and off-canvas entries of the same list are all left as they
// are.
TEST(PropsBudget, HugeCratesDrawTheFrontOnesOrdinaryPropsAll) {
  std::vector<sortable> list;
  for (int i = 0; i < 4096; ++i) list.push_back(propEntry((i % 7) * 10.0, (i % 5) * 10.0, 400));
  list.push_back(propEntry(100, 50, 12));     // an ordinary crate in front of them
  list.push_back(propEntry(9000, 9000, 400));  // off the canvas: costs nothing
  const std::size_t dropped = budgetSortedStructures(list, kCam, 1280, 720);
  std::size_t kept = 0;
  for (const sortable& s : list) kept += s.kind == kindTopProp ? 1 : 0;
  EXPECT_EQ(kept + dropped, list.size());
  EXPECT_LE(kept, static_cast<std::size_t>(kStructureAreaCanvases) + 2);
  EXPECT_EQ(list[list.size() - 1].kind, kindTopProp);
  EXPECT_EQ(list[list.size() - 2].kind, kindTopProp);
  EXPECT_EQ(list[list.size() - 3].kind, kindTopProp);  // the frontmost huge crate
  EXPECT_EQ(list.front().kind, kindSkipped);

  std::vector<sortable> town;
  for (int i = 0; i < 40; ++i) town.push_back(propEntry(-300 + 15.0 * i, -150 + 8.0 * i, 14));
  EXPECT_EQ(budgetSortedStructures(town, kCam, 1280, 720), 0u);
}

}  // namespace
}  // namespace vantrel::client
