#include "client/draw/characters.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "client/draw/assets.h"
#include "client/shell/game.h"
#include "engine/png.h"
#include "game/dodge.h"
#include "headless_game.h"

namespace vantrel::client {
namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

// A character sheet of 3 × 3 frames of 32 pixels, opaque; each frame's red tells its row and
// green its column, and its left half has blue 50, its right half blue 200.
engine::Image codedSheet(int cols = 3, int rows = 3) {
  engine::Image img(32 * cols, 32 * rows);
  for (int y = 0; y < img.Height(); ++y) {
    for (int x = 0; x < img.Width(); ++x) {
      // With the default three rows and columns the values are 40, 120 and 200. A fourth row would
      // give 280, which wraps to 24 in a byte, so a larger sheet needs a smaller step.
      const int row = y / 32, col = x / 32;
      img.Set(x, y, {static_cast<uint8_t>(40 + 80 * row), static_cast<uint8_t>(40 + 80 * col),
                     static_cast<uint8_t>(x % 32 < 16 ? 50 : 200), 255});
    }
  }
  return img;
}

// All frames of such a sheet look alike, so a test using it learns which sheet or tint was applied
// but nothing about the row, column or mirroring.
engine::Image solidSheet(int w, int h, engine::Color c) {
  engine::Image img(w, h);
  img.Fill(c);
  return img;
}

// Gives each colour the coded sheets first and then overrides a few, so a test can tell a colour's
// own sheet from the fallback. Hurt sheets stay unset except for colour 3, and rule tests rely on
// that gap.
std::shared_ptr<Assets> testAssets() {
  auto a = std::make_shared<Assets>();
  for (CharSet& set : a->Rivevav) {
    set.Idle = newAnimSheet(codedSheet(), 32, 32);
    set.Walk = newAnimSheet(codedSheet(), 32, 32);
    set.Attack = set.Walk;
  }
  // Colour 2 is loaded as plain grey, without a hurt sheet; colour 3 has a hurt sheet.
  a->Rivevav[2].Idle = newAnimSheet(solidSheet(96, 96, {100, 100, 100, 255}), 32, 32);
  a->Rivevav[3].Dmg = newAnimSheet(solidSheet(96, 96, {10, 20, 30, 255}), 32, 32);
  a->Rivevav[4].Idle = AnimSheet{};  // not loaded: falls back to colour 0
  // Fourteen columns are as many as the longest demon animation needs, and three rows cover the
  // row numbers 0 to 2.
  a->Demon.Img = solidSheet(128 * 14, 128 * 3, {100, 100, 100, 255});
  a->Demon.FrameW = a->Demon.FrameH = 128;
  return a;
}

// The references and the canvas serve all drawing tests. The members are built in the order
// written, so the headless game has to stay above the references that point into it.
struct CharactersTest : ::testing::Test {
  HeadlessGame headless;
  std::unique_ptr<Game>& game = headless.game;
  // Tests move this clock by hand; no real time passes, so ages such as 100 ms come out exact.
  TimePoint& now = headless.now;
  CameraView cam;
  engine::Image canvas{200, 200};

  void SetUp() override {
    // Starting far from the zero time point leaves room for tests that set a start or birth time
    // in the past.
    now = TimePoint{} + std::chrono::hours(1000);
    headless.rnd = 0.5;
    headless.config = std::string(VT_TEST_TMP) + "/characters";
    ASSERT_EQ(headless.make(), "");
    game->assets = testAssets();
    setZoom(1);
  }

  // Writes the zoom to the game's own camera and to the view handed to the draw calls, so code
  // that reads either one works at the same scale. Call it before placing the origin, which
  // divides by this zoom.
  void setZoom(double z) {
    game->cam.camZoom = z;
    cam.camZoom = z;
  }
  // Moves the camera so that world (0, 0) is drawn at canvas (px, py).
  void placeOrigin(double px, double py) {
    // Inverts the projection, where a canvas x is (world x - camX) * zoom + 640, with 640 and 360
    // being half of a 1280 × 720 screen. At zoom 1, placing the origin at (100, 130) gives camX
    // 540 and camY 230.
    cam.camX = -(px - 640) / cam.camZoom;
    cam.camY = -(py - 360) / cam.camZoom;
  }

  // A healthy level 3 player at full HP whose position, facing and timers keep their defaults;
  // each test changes just the state it is about.
  static viewPlayer player() {
    viewPlayer p;
    p.snap.ID = "p";
    p.snap.Name = "Ana";
    p.snap.Level = 3;
    p.snap.HP = p.snap.MaxHP = 100;
    return p;
  }
};

// Left and right share row 1, which is why the sprite test must also check mirroring. No aim at
// all counts as facing down, and a tie such as (-0.5, -0.5) goes to the vertical side, here up.
TEST(CharacterRules, FacingFollowsTheLargerAimComponentAndTiesAreVertical) {
  struct Case {
    double fx, fy;
    int facing, row;
  } cases[] = {
      {0, 0, faceDown, 0},   {1, 0, faceRight, 1},   {-1, 0, faceLeft, 1}, {0, 1, faceDown, 0},
      {0, -1, faceUp, 2},    {-0.5, -0.5, faceUp, 2}, {0.5, 0.5, faceDown, 0}, {0.9, -0.2, faceRight, 1},
      {-0.2, 0.9, faceDown, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(facing4(c.fx, c.fy), c.facing) << c.fx << "," << c.fy;
    EXPECT_EQ(rivevavRow(facing4(c.fx, c.fy)), c.row) << c.fx << "," << c.fy;
  }
}

// The column is the whole part of t * 8, wrapped by the frame count: 0.9 s gives 7, which wraps to
// 0 of 7 frames, and 1.0 s gives 8, which wraps to 1. A negative time wraps upwards, so -0.25 s
// gives -2 and then 2 of 4. A count of zero must give column 0 instead of dividing by it.
TEST(CharacterRules, AnimationRunsEightFramesASecondAndWraps) {
  struct Case {
    double t;
    int frames, col;
  } cases[] = {{0, 4, 0}, {0.124, 4, 0}, {0.125, 4, 1}, {0.5, 4, 0}, {0.9, 7, 0}, {1.0, 7, 1},
               {5, 1, 0}, {5, 0, 0}, {-0.25, 4, 2}};
  for (const Case& c : cases) EXPECT_EQ(animFrame(c.t, c.frames), c.col) << c.t << " " << c.frames;

  EXPECT_EQ(demonAnimRow(0).row, 0);
  EXPECT_EQ(demonAnimRow(0).frames, 7);
  EXPECT_EQ(demonAnimRow(1).frames, 8);
  EXPECT_EQ(demonAnimRow(2).row, 2);
  EXPECT_EQ(demonAnimRow(2).frames, 14);
  // An unknown animation number uses the first row.
  EXPECT_EQ(demonAnimRow(9).row, 0);
}

// Compares addresses, not contents, because the coded sheets are identical pixel for pixel and the
// result must refer to the sheet inside the assets. The snapshot is changed step by step, so each
// check builds on the state left by the one before.
TEST(CharacterRules, SheetFollowsColourHurtAndWalk) {
  auto a = testAssets();
  proto::PlayerSnap p;
  EXPECT_EQ(&rivevavSheet(*a, p), &a->Rivevav[0].Idle);
  p.Anim = 1;
  EXPECT_EQ(&rivevavSheet(*a, p), &a->Rivevav[0].Walk);
  p.HurtT = 0.1;  // colour 0 has no hurt sheet: keeps walking
  EXPECT_EQ(&rivevavSheet(*a, p), &a->Rivevav[0].Walk);
  // The player is still walking here, so this also shows that a hurt sheet, where there is one,
  // wins over the walk sheet.
  p.Color = 3;
  EXPECT_EQ(&rivevavSheet(*a, p), &a->Rivevav[3].Dmg);
  p.HurtT = 0;
  p.Anim = 0;
  EXPECT_EQ(&rivevavSheet(*a, p), &a->Rivevav[3].Idle);
  p.Color = 4;  // not loaded
  EXPECT_EQ(&rivevavSheet(*a, p), &a->Rivevav[0].Idle);
  // A colour number without a set of its own gets colour 0, just like a set that is not loaded.
  p.Color = 9;
  EXPECT_EQ(&rivevavSheet(*a, p), &a->Rivevav[0].Idle);
}

// The first seven rows give the base tint of a kind, and kind 7 shows that an unknown one stays
// untinted. The status rows use kind 3, whose base is 1, 1, 1, so the numbers show the status
// effect by itself.
TEST(CharacterRules, EnemyTintByKindAndStatus) {
  struct Case {
    uint8_t kind;
    double hurt, wet, burn, stun, animTime;
    float r, g, b;
  } cases[] = {
      {0, 0, 0, 0, 0, 0, 0.6f, 1.3f, 0.6f},
      {1, 0, 0, 0, 0, 0, 1.3f, 1.2f, 0.4f},
      {2, 0, 0, 0, 0, 0, 1.0f, 0.5f, 1.4f},
      {3, 0, 0, 0, 0, 0, 1, 1, 1},
      {4, 0, 0, 0, 0, 0, 0.4f, 1.3f, 1.4f},
      {5, 0, 0, 0, 0, 0, 1.5f, 0.3f, 0.3f},
      {7, 0, 0, 0, 0, 0, 1, 1, 1},
      {3, 0.075, 0, 0, 0, 0, 1.4f, 1.4f, 1.4f},   // half-way through the white flash
      {3, 0.15, 0, 0, 0, 0, 1, 1, 1},             // flash over
      {3, 0, 1, 0, 0, 0, 1, 1.1f, 1.35f},         // wet
      {3, 0, 0, 1, 0, 0, 1.45f, 1, 1},            // burning
      {3, 0, 0, 0, 1, 0.04, 1.5f, 1.5f, 1},       // stunned, flicker on: sin(1.6) > 0.3
      {3, 0, 0, 0, 1, 0, 1, 1, 1},                // stunned, flicker off: sin(0) = 0
  };
  for (const Case& c : cases) {
    proto::EnemySnap e;
    e.Kind = c.kind;
    e.HurtT = c.hurt;
    e.WetSec = c.wet;
    e.BurnSec = c.burn;
    e.StunSec = c.stun;
    // The stun flicker follows the sine of 40 * animTime, so the time of 0.04 s gives sin(1.6),
    // close to 1, and time 0 gives the dark phase.
    const engine::ColorScale s = enemyTint(e, c.animTime);
    EXPECT_NEAR(s.r, c.r, 1e-5) << int(c.kind) << " hurt " << c.hurt;
    EXPECT_NEAR(s.g, c.g, 1e-5) << int(c.kind) << " hurt " << c.hurt;
    EXPECT_NEAR(s.b, c.b, 1e-5) << int(c.kind) << " hurt " << c.hurt;
    EXPECT_EQ(s.a, 1);
  }
}

// Progress is elapsed time over the time for the level, held between 0 and 1. At level 4, 0.35 s
// of 0.70 s gives 0.5 and 2.1 s gives exactly 1. Levels outside 1 to 5 take 2.6 s.
TEST(CharacterRules, MeditationTimeByLevel) {
  struct Case {
    int64_t level;
    double seconds;
  } cases[] = {{1, 2.0}, {2, 1.5}, {3, 1.05}, {4, 0.70}, {5, 0.65}, {0, 2.6}, {6, 2.6}, {-1, 2.6}};
  for (const Case& c : cases) {
    EXPECT_NEAR(meditationProgress(c.seconds / 2, c.level), 0.5, 1e-12) << c.level;
    EXPECT_EQ(meditationProgress(c.seconds * 3, c.level), 1) << c.level;
  }
  EXPECT_EQ(meditationProgress(-1, 1), 0);
}

// An ID outside the table, such as 3 or -1, yields the Roll entry with its two charges. The last
// check compares addresses: the default is the same entry as ID 0, not a copy of it.
TEST(CharacterRules, DodgeVariantTable) {
  EXPECT_EQ(game::DodgeVariantByID(0).Name, "Roll");
  EXPECT_EQ(game::DodgeVariantByID(1).DefaultCharges, 1);
  EXPECT_EQ(game::DodgeVariantByID(2).Name, "Phase");
  EXPECT_EQ(game::DodgeVariantByID(2).DefaultCharges, 3);
  EXPECT_EQ(game::DodgeVariantByID(3).Name, "Roll");
  EXPECT_EQ(game::DodgeVariantByID(-1).DefaultCharges, 2);
  EXPECT_EQ(&game::DefaultDodgeVariant(), &game::DodgeVariantByID(0));
}

// Sprite pixels: (sx ∓ 20, sy − 30) lie in the left and right halves of the drawn frame.
TEST_F(CharactersTest, SpriteRowColumnMirroringAndTint) {
  // The feet stand at (100, 130). A 32 px frame drawn at 2.3 times is 73.6 px wide and spans x
  // 63.2 to 136.8, so canvas x 80 falls on frame column 7 in the left half and x 120 on column 24
  // in the right half.
  placeOrigin(100, 130);
  struct Case {
    const char* what;
    double fx, fy;
    double animTime;
    bool dead, downed;
    double hurt;
    engine::Color left, right;
  } cases[] = {
      {"down, column 2", 0, 0, 0.25, false, false, 0, {40, 200, 50, 255}, {40, 200, 200, 255}},
      {"right", 1, 0, 0, false, false, 0, {120, 40, 50, 255}, {120, 40, 200, 255}},
      {"left is mirrored", -1, 0, 0, false, false, 0, {120, 40, 200, 255}, {120, 40, 50, 255}},
      {"up", 0.3, -0.3, 0, false, false, 0, {200, 40, 50, 255}, {200, 40, 200, 255}},
      {"dead", 0, 0, 0, true, false, 0, {14, 14, 20, 153}, {14, 14, 80, 153}},
      {"downed", 0, 0, 0, false, true, 0, {20, 13, 17, 235}, {20, 13, 68, 235}},
      {"hurt flash", 0, 0, 0, false, false, 0.1, {60, 32, 40, 255}, {60, 32, 160, 255}},
      {"hurt flash over", 0, 0, 0, false, false, 0.2, {40, 40, 50, 255}, {40, 40, 200, 255}},
  };
  // In the table, swapped blue values mean a mirrored frame. The dead row scales red and green by
  // 0.35 and blue by 0.4 and sets alpha to 0.6, so 40, 40, 50 becomes 14, 14, 20 with alpha 153.
  // The hurt flash raises red by half and lowers the others to 0.8.
  for (const Case& c : cases) {
    // Dead and downed sprites are translucent, so pixels left from the case before would mix into
    // the result.
    canvas.Clear();
    viewPlayer p = player();
    p.snap.FaceX = c.fx;
    p.snap.FaceY = c.fy;
    p.animTime = c.animTime;
    p.snap.Dead = c.dead;
    p.snap.Downed = c.downed;
    p.snap.HurtT = c.hurt;
    game->drawPlayer(canvas, cam, p, false);
    EXPECT_EQ(canvas.At(80, 100), c.left) << c.what;
    EXPECT_EQ(canvas.At(120, 100), c.right) << c.what;
  }
}

TEST_F(CharactersTest, UnloadedColourFallsBackAndMissingSheetsStillDrawBars) {
  placeOrigin(100, 130);
  viewPlayer p = player();
  // Colour 2 has a grey idle sheet of its own, so grey here proves that the player's colour picks
  // the sheet. Colour 4 below has none and must show the coded colours of colour 0.
  p.snap.Color = 2;
  game->drawPlayer(canvas, cam, p, false);
  EXPECT_EQ(canvas.At(80, 100), (engine::Color{100, 100, 100, 255}));
  canvas.Clear();
  p.snap.Color = 4;
  game->drawPlayer(canvas, cam, p, false);
  EXPECT_EQ(canvas.At(80, 100), (engine::Color{40, 40, 50, 255}));

  // No sheets at all: no sprite, but the bar (32-pixel frame geometry) and the label remain.
  game->assets.reset();
  canvas.Clear();
  game->drawPlayer(canvas, cam, p, false);
  EXPECT_EQ(canvas.At(80, 100).a, 0);
  // The head top is 0.77 of the 73.6 px frame above the feet, 56.7 px, and the bar starts 6 px
  // above that, at about y 67.3. Adding 3 samples the inside of the bar and not its edge.
  const double barTop = 130 - 0.77 * 32 * 2.3 - 6;
  EXPECT_EQ(canvas.At(90, static_cast<int>(barTop + 3)), (engine::Color{110, 229, 123, 255}));
  int labelPixels = 0;
  // Counts ink in the area above the bar instead of comparing pixels, so the check does not depend
  // on the exact glyph shapes. The rows stop two short of the bar to keep its edge out of the
  // count.
  for (int y = 0; y < static_cast<int>(barTop) - 2; ++y)
    for (int x = 60; x < 140; ++x) labelPixels += canvas.At(x, y).a > 0;
  EXPECT_GT(labelPixels, 20);
}

// Both sampled columns lie inside the bar, since full HP colours them both; the dark colour is the
// empty track. With a maximum of 0 the ratio must not turn into an infinity or NaN: 5 HP reads as
// full and 0 HP as empty.
TEST_F(CharactersTest, HealthBarFillFollowsHPAndSurvivesZeroMax) {
  game->assets.reset();
  placeOrigin(100, 130);
  const int barY = static_cast<int>(130 - 0.77 * 32 * 2.3 - 6 + 3);
  struct Case {
    int64_t hp, maxHP;
    engine::Color at80, at120;
  } cases[] = {
      {50, 100, {229, 201, 110, 255}, {34, 12, 12, 255}},  // half: yellow, ends at the middle
      {100, 100, {110, 229, 123, 255}, {110, 229, 123, 255}},
      {10, 100, {34, 12, 12, 255}, {34, 12, 12, 255}},    // 10 %: red fill 5 px, not at 80
      {5, 0, {110, 229, 123, 255}, {110, 229, 123, 255}},  // unknown maximum: clamped full
      {0, 0, {34, 12, 12, 255}, {34, 12, 12, 255}},
  };
  for (const Case& c : cases) {
    canvas.Clear();
    viewPlayer p = player();
    p.snap.HP = c.hp;
    p.snap.MaxHP = c.maxHP;
    game->drawPlayer(canvas, cam, p, false);
    EXPECT_EQ(canvas.At(80, barY), c.at80) << c.hp << "/" << c.maxHP;
    EXPECT_EQ(canvas.At(120, barY), c.at120) << c.hp << "/" << c.maxHP;
  }
}

// Pips are checked by scanning the places where they should sit, so the spacing and the centring
// are tested along with the number.
TEST_F(CharactersTest, DodgePipsOnlyForTheLocalPlayer) {
  game->assets.reset();
  placeOrigin(100, 100);
  const engine::Color lit{96, 240, 224, 255};
  struct Case {
    bool local;
    int64_t charges, max;
    int pips, lit;
  } cases[] = {
      {true, 2, 3, 3, 2},
      {true, 0, 3, 3, 0},
      {true, 1, 0, 2, 1},  // no maximum: the default variant's two charges
      {false, 2, 3, 0, 0},
  };
  for (const Case& c : cases) {
    canvas.Clear();
    viewPlayer p = player();
    p.snap.DodgeCharges = c.charges;
    p.snap.DodgeMax = c.max;
    game->drawPlayer(canvas, cam, p, c.local);
    // Pip centres lie on y = 110 every 10 px, centred on x = 100; a lit pip is solid at its
    // centre, a spent one is an outline crossing y = 110 about 3 px right of it.
    int pips = 0, litPips = 0;
    // Three pips sit at x 90, 100 and 110, and two at 95 and 105. Seven places are scanned, more
    // than the largest expected count, so a surplus pip is noticed too.
    for (int k = -3; k <= 3; ++k) {
      const int half = 5 * ((c.pips + 1) % 2);  // even counts sit between whole tens
      const int x = 100 + 10 * k + half;
      // A lit pip counts in both totals, so the first total is the number of pips drawn, lit or
      // spent.
      if (canvas.At(x, 111) == lit) ++litPips, ++pips;
      else if (canvas.At(x + 2, 110).a > 100) ++pips;
    }
    EXPECT_EQ(pips, c.pips) << c.local << " " << c.charges << "/" << c.max;
    EXPECT_EQ(litPips, c.lit) << c.local << " " << c.charges << "/" << c.max;
  }
}

TEST_F(CharactersTest, CountlessDodgePipsDrawOnlyWhatTheImageShows) {
  game->assets.reset();
  placeOrigin(100, 100);
  const engine::Color lit{96, 240, 224, 255};
  // Counts no screen could show: the pips that land on the image are drawn, the rest skipped,
  // and the call returns at once.
  const int64_t counts[] = {1'000'001, INT64_MAX};
  for (int64_t n : counts) {
    canvas.Clear();
    viewPlayer p = player();
    p.snap.DodgeCharges = n;
    p.snap.DodgeMax = n;
    game->drawPlayer(canvas, cam, p, true);
    int litAcross = 0;
    for (int x = 0; x < canvas.Width(); ++x) litAcross += canvas.At(x, 111) == lit;
    EXPECT_GE(litAcross, 1) << n;
    // Half a row of INT64_MAX pips is about 4.6e19 px long, where neighbouring doubles are 8192
    // apart and a 10 px spacing is lost. That count must still show one lit pixel, but the full
    // row is asked only of the smaller one.
    if (n < (int64_t{1} << 40)) {
      // Exactly representable positions: a pip every 10 px across the 200 px image.
      EXPECT_GE(litAcross, 20) << n << ": a row of lit pips across the image";
    }
  }
}

TEST(SwingBudget, AFrameDrawsTheNewestSwingsWithinItsCountAndArea) {
  const CameraView cam{0, 0, 2};
  auto swings = [](std::size_t n, double rng) {
    std::vector<viewFX> out(n);
    for (std::size_t i = 0; i < n; ++i) {
      out[i].rng = rng;
      out[i].x = static_cast<double>(i) / 64;  // tells them apart, all on the canvas
    }
    return out;
  };
  struct Case {
    const char* what;
    std::vector<viewFX> list;
    std::size_t kept;
  } cases[] = {
      {"a few real swings are all drawn", swings(12, 40), 12},
      {"shards beyond the count: the newest", swings(8192, 6), kMaxDrawnSwings},
      {"fans wider than the canvas: four canvases' worth", swings(4096, 1e6), 3},
      {"sizes that are not numbers draw nothing and take no place", swings(10, std::nan("")), 0},
      {"one huge swing is still drawn", swings(1, 1e300), 1},
      {"nothing", {}, 0},
  };
  std::vector<viewFX> kept;
  for (Case& c : cases) {
    const std::size_t n = c.list.size();
    copyDrawnSwings(c.list, cam, 1280, 720, TimePoint{}, kept);
    ASSERT_EQ(kept.size(), c.kept) << c.what;
    for (std::size_t i = 0; i < c.kept; ++i) {
      EXPECT_EQ(kept[i].x, static_cast<double>(n - c.kept + i) / 64) << c.what << ": the newest, in order";
    }
  }
}

TEST_F(CharactersTest, DownedShowsMarkerAndReviveBarDeadHasNoShadow) {
  // Without sprites the marker, the revive bar and the shadow are read directly and not through a
  // body drawn over them.
  game->assets.reset();
  placeOrigin(100, 100);
  viewPlayer p = player();
  p.snap.Downed = true;
  p.snap.ReviveFrac = 0.5;
  game->drawPlayer(canvas, cam, p, false);
  // The head top comes to about y 43.3, so the marker is sampled at row 29.
  const double headTop = 100 - 0.77 * 32 * 2.3;
  EXPECT_EQ(canvas.At(100, static_cast<int>(headTop - 14)), (engine::Color{255, 154, 154, 255}));
  EXPECT_EQ(canvas.At(80, 130), (engine::Color{108, 255, 176, 255}));  // revive bar, filled half
  EXPECT_EQ(canvas.At(120, 130), (engine::Color{34, 24, 16, 255}));

  // The shadow sits about 11 px above the feet; a dead player has none.
  canvas.Clear();
  p = player();
  game->drawPlayer(canvas, cam, p, false);
  EXPECT_GT(canvas.At(100 - 10, 100 - 11).a, 80);
  canvas.Clear();
  p.snap.Dead = true;
  game->drawPlayer(canvas, cam, p, false);
  EXPECT_EQ(canvas.At(100 - 10, 100 - 11).a, 0);
}

// Bluish pixels (water) and reddish ones (fire) in the orbit band above the head.
std::pair<int, int> waterAndFire(const engine::Image& img) {
  int water = 0, fire = 0;
  for (int y = 0; y < img.Height(); ++y) {
    for (int x = 0; x < img.Width(); ++x) {
      const engine::Color c = img.At(x, y);
      if (c.a < 40) continue;
      water += c.b > c.r + 30;
      fire += c.r > c.b + 30 && c.g < c.r - 30;
    }
  }
  return {water, fire};
}

TEST_F(CharactersTest, OrbitRingsShowTheLocalQueueOrTheSnapshotQueue) {
  game->assets.reset();
  placeOrigin(100, 150);
  viewPlayer p = player();
  p.snap.HP = 0;  // keep the bar out of the colour count
  p.snap.Name.clear();
  p.snap.Queue = {0, 2};  // fire, after an empty slot
  {
    // The queue is shared state behind the game's mutex; the block ends the lock before anything
    // is drawn.
    MutexLock lock(game->mu);
    game->cast.elementQueue = {1};  // water
  }
  // This is a window onto the canvas, not a copy: it is taken once and shows both later draws. It
  // ends at row 125 because the local player's dodge pips, near row 160, are cyan and would count
  // as water.
  engine::Image band = canvas.SubImage(0, 0, 200, 125);
  game->drawPlayer(canvas, cam, p, false);
  auto [w1, f1] = waterAndFire(band);
  EXPECT_EQ(w1, 0);
  EXPECT_GT(f1, 30);
  canvas.Clear();
  // The same snapshot drawn as the local player must ignore its own queue of fire and show the
  // game's queue of water.
  game->drawPlayer(canvas, cam, p, true);
  auto [w2, f2] = waterAndFire(band);
  EXPECT_GT(w2, 30);
  EXPECT_EQ(f2, 0);
}

// The ring is drawn in two passes, so that the back half can go behind the body and the front half
// over it. Each pass must stay on its side of the centre, give or take the thickness of the
// stroke, at several moments of the rotation.
TEST(CharacterRings, BackAndFrontHalvesSplitAtTheOrbitCentre) {
  for (double t : {0.0, 1.3, 4.0}) {
    engine::Image back(200, 200), front(200, 200);
    const game::ElementList elems = {1, 2};
    drawElementAtom(back, elems, false, 100, 150, 1.8, t);
    drawElementAtom(front, elems, true, 100, 150, 1.8, t);
    // The orbit centre is 34 units above the feet, which at scale 1.8 is 61.2 px and puts it at y
    // 88.8.
    const double cy = 150 - 34 * 1.8;
    int backPx = 0, frontPx = 0;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 200; ++x) {
        if (back.At(x, y).a) {
          ++backPx;
          EXPECT_LT(y, cy + 7) << "back segment below the centre, t=" << t;
        }
        if (front.At(x, y).a) {
          ++frontPx;
          EXPECT_GT(y, cy - 8) << "front segment above the centre, t=" << t;
        }
      }
    }
    // Without a minimum amount of ink, a pass that drew nothing would satisfy the checks above.
    EXPECT_GT(backPx, 50);
    EXPECT_GT(frontPx, 50);
  }
  engine::Image none(50, 50);
  drawElementAtom(none, {}, true, 25, 45, 1, 0);
  for (uint8_t v : none.ReadPixels()) ASSERT_EQ(v, 0);
}

// The player stands at world (300, 200), which this camera puts at canvas (400, 330), outside the
// 200 px image. The burst must still be recorded, since finishing a hold is game state and not
// just pixels.
TEST_F(CharactersTest, MeditationBurstOncePerHold) {
  placeOrigin(100, 130);
  viewPlayer p = player();
  p.x = 300;
  p.y = 200;
  p.snap.Meditating = true;
  p.snap.MeditateElem = 2;
  p.elemLevel[2] = 2;  // 1.5 s
  game->play.meditationVisualStart = now;
  game->play.meditationVisualElem = 2;
  auto bursts = [this] {
    MutexLock lock(game->mu);
    return game->view.bursts.size();
  };

  now += milliseconds(1400);
  game->drawPlayer(canvas, cam, p, true);
  EXPECT_EQ(bursts(), 0u);
  // The hold takes 1.5 s, so the first of these frames completes it and the other four, up to 1.9
  // s, must not add another burst. This is also why the birth time lies 400 ms before the current
  // one.
  for (int i = 0; i < 5; ++i) {
    now += milliseconds(100);
    game->drawPlayer(canvas, cam, p, true);
  }
  ASSERT_EQ(bursts(), 1u);
  {
    MutexLock lock(game->mu);
    const viewBurst& b = game->view.bursts[0];
    EXPECT_EQ(b.x, 300);  // world position, not canvas
    EXPECT_EQ(b.y, 200);
    EXPECT_EQ((Rgb{b.r, b.g, b.b}), (Rgb{255, 106, 42}));
    EXPECT_EQ(b.born, now - milliseconds(400));
  }
  EXPECT_TRUE(game->play.meditationPopped);

  // Another player meditating, or a hold of another element, never completes a timed hold.
  game->play.meditationPopped = false;
  game->drawPlayer(canvas, cam, p, false);
  game->play.meditationVisualElem = 1;
  game->drawPlayer(canvas, cam, p, true);
  EXPECT_EQ(bursts(), 1u);

  // Releasing the keys clears the flag; the next completed hold bursts again.
  game->play.meditationVisualElem = 2;
  game->drawPlayer(canvas, cam, p, true);
  EXPECT_EQ(bursts(), 2u);
}

// Pixels are sampled on a grey sheet of 100, 100, 100, so an expected colour is the tint times
// 100: kind 0 gives 60, 130, 60 and the boss 150, 30, 30.
TEST_F(CharactersTest, EnemyTintIceBlockAndBars) {
  engine::Image big(400, 400);
  placeOrigin(200, 300);
  viewEnemy e;
  e.snap.Kind = 3;
  e.snap.HP = 10;
  e.snap.MaxHP = 10;
  // Kind 3 is untinted; the frame (128 px, scale 0.72) spans x 153.9..246.1, y 237.3..329.5.
  game->drawEnemy(big, cam, e);
  EXPECT_EQ(big.At(180, 260), (engine::Color{100, 100, 100, 255}));
  // The top is 62.7 px above the feet, at y 237.3, so the bar is read at row 234. At 44 px wide it
  // covers x 178 to 222, which leaves x 170 empty.
  const double top = 300 - 0.68 * 128 * 0.72;
  EXPECT_EQ(big.At(200, static_cast<int>(top - 6 + 3)), (engine::Color{255, 96, 96, 255}));
  EXPECT_EQ(big.At(200 - 30, static_cast<int>(top - 6 + 3)).a, 0);  // 44 wide

  big.Clear();
  e.snap.Kind = 0;
  game->drawEnemy(big, cam, e);
  EXPECT_EQ(big.At(180, 260), (engine::Color{60, 130, 60, 255}));

  // Frozen: a pale translucent block over the sprite (here with no sprite under it).
  auto savedAssets = game->assets;
  game->assets.reset();
  big.Clear();
  e.snap.Frozen = 1;
  game->drawEnemy(big, cam, e);
  EXPECT_EQ(big.At(182, 270), (engine::Color{191, 232, 255, 90}));
  // The frame is 92.2 px wide and the block 57.1 px, so it ends near x 228.6 and x 230 stays
  // clear.
  EXPECT_EQ(big.At(230, 270).a, 0);  // the block is 0.62 of the frame wide
  game->assets = savedAssets;

  // The boss: 2.1 times larger, red, labelled, with the long thick bar.
  big.Clear();
  e.snap.Kind = kBossKind;
  e.snap.Frozen = 0;
  e.snap.HP = 5;
  game->drawEnemy(big, cam, e);
  EXPECT_EQ(big.At(120, 200), (engine::Color{150, 30, 30, 255}));
  // The enlarged boss has its top at about y 168.4 and its bar is sampled at row 167. With 5 of 10
  // HP the fill ends at the middle, x 200, between the two sampled columns.
  const double btop = 300 - 0.68 * 128 * 0.72 * 2.1;
  const int barY = static_cast<int>(btop - 6 + 5);  // 8 px high
  EXPECT_EQ(big.At(150, barY), (engine::Color{255, 58, 58, 255}));
  EXPECT_EQ(big.At(250, barY), (engine::Color{34, 12, 12, 255}));
  EXPECT_EQ(big.At(200, static_cast<int>(btop - 25 + 1)), (engine::Color{16, 6, 6, 200}))
      << "label backdrop";
}

// The fan starts at (100, 100), faces right and reaches 40 px, so its tip is at x 140. The sender
// decides the colour, and both senders show alpha 141 at 100 ms, so the fade depends on age alone.
// After 280 ms nothing at all may be drawn.
TEST_F(CharactersTest, SwingFanAgesOutAndIsRedForEnemies) {
  placeOrigin(100, 100);
  viewFX fx;
  fx.faceX = 1;
  fx.rng = 40;
  struct Case {
    const char* from;
    int ageMs;
    engine::Color mid;
  } cases[] = {
      {"p", 100, {255, 230, 130, 141}},
      {"e", 100, {255, 85, 85, 141}},
      {"e", 300, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    canvas.Clear();
    fx.from = c.from;
    fx.born = now - milliseconds(c.ageMs);
    drawAttackFX(canvas, cam, fx, now);
    EXPECT_EQ(canvas.At(120, 100), c.mid) << c.from << " " << c.ageMs;
    if (c.ageMs > 280) {
      for (uint8_t v : canvas.ReadPixels()) ASSERT_EQ(v, 0);
    } else {
      EXPECT_EQ(canvas.At(100 - 20, 100).a, 0) << "the fan opens towards the facing";
      EXPECT_EQ(canvas.At(140, 100).a, 255) << "a tip dot at the reach";
    }
  }
  // Early in the swing the fan has not reached full length.
  canvas.Clear();
  // At 10 ms the fan is still growing, so a point 37 px out, just short of the full reach, must be
  // empty.
  fx.born = now - milliseconds(10);
  drawAttackFX(canvas, cam, fx, now);
  EXPECT_EQ(canvas.At(137, 100).a, 0);
}

// Every player state side by side, written for a person to look at.
TEST_F(CharactersTest, WritesAStatesSheet) {
  const std::filesystem::path assetsDir = std::filesystem::path(VT_TEST_TMP).parent_path() / "assets";
  // Real sheets are used when they load from the folder beside the test output; otherwise the
  // synthetic ones from the setup stay, so the test also runs without game data.
  if (auto real = loadAssetsFrom(assetsDir.string())) game->assets = *real;
  setZoom(1.8);
  engine::Image sheet(1280, 800);
  sheet.Fill({15, 12, 20, 255});
  cam.camX = 640;
  cam.camY = 360;
  // World point of a canvas point.
  auto wx = [](double sx) { return 640 + (sx - 640) / 1.8; };
  auto wy = [](double sy) { return 360 + (sy - 360) / 1.8; };
  // Columns are 150 px apart and rows 260 px apart, so eight players fit across the 1280 px sheet.
  auto at = [&](int i, int row) {
    viewPlayer p = player();
    p.x = wx(80 + 150 * i);
    p.y = wy(190 + 260 * row);
    return p;
  };
  // The flag beside each player says whether it is drawn as the local one. Just one is, as the
  // timed hold and the queue set below belong to the local player.
  std::vector<std::pair<viewPlayer, bool>> players;
  {
    viewPlayer p = at(0, 0);
    players.push_back({p, false});
    p = at(1, 0), p.snap.Anim = 1, p.snap.FaceX = -1, p.animTime = 0.3, p.snap.Color = 1;
    players.push_back({p, false});
    p = at(2, 0), p.snap.FaceY = -1, p.snap.Color = 2, p.snap.HurtT = 0.05, p.snap.HP = 20;
    players.push_back({p, false});
    p = at(3, 0), p.snap.Dead = true, p.snap.RespawnIn = 4.25;
    players.push_back({p, false});
    p = at(4, 0), p.snap.Downed = true, p.snap.ReviveFrac = 0.4, p.snap.HP = 0, p.snap.Color = 3;
    players.push_back({p, false});
    p = at(5, 0), p.snap.Meditating = true, p.snap.MeditateElem = 4;
    players.push_back({p, false});
    p = at(6, 0), p.snap.Meditating = true, p.snap.MeditateElem = 1, p.elemLevel[1] = 1;
    players.push_back({p, true});
    p = at(7, 0), p.snap.DodgeCharges = 1, p.snap.DodgeMax = 3, p.snap.Queue = {2, 3};
    players.push_back({p, false});
    p = at(0, 1), p.snap.Shields = {{5, {1}}, {5, {2, 4}}}, p.snap.Color = 4;
    players.push_back({p, false});
    p = at(1, 1), p.snap.ReflectSec = 1, p.snap.SpeedSec = 1;
    players.push_back({p, false});
    p = at(2, 1), p.snap.RegenSec = 1, p.snap.DodgeT = 1;
    players.push_back({p, false});
    p = at(3, 1), p.snap.AuraSec = 1, p.snap.FaceX = 1;
    players.push_back({p, false});
  }
  // Level 1 takes 2.0 s, so a hold begun 1.2 s ago shows at 60 percent and does not burst.
  game->play.meditationVisualStart = now - milliseconds(1200);
  game->play.meditationVisualElem = 1;
  {
    MutexLock lock(game->mu);
    game->cast.elementQueue = {1, 4};
  }
  for (auto& [p, local] : players) game->drawPlayer(sheet, cam, p, local);

  // One enemy of each kind, with a different status on each of the first five. The boss, kind 5,
  // is placed further right because of its size.
  for (int k = 0; k < 6; ++k) {
    viewEnemy e;
    e.snap.Kind = static_cast<uint8_t>(k);
    e.snap.HP = 6 + k;
    e.snap.MaxHP = 12;
    e.x = wx(k == 5 ? 1080 : 100 + 180 * k);
    e.y = wy(770);
    e.animTime = 0.2;
    e.snap.WetSec = k == 1;
    e.snap.BurnSec = k == 2;
    e.snap.StunSec = k == 3;
    e.snap.SlowSec = k == 4;
    e.snap.Frozen = k == 0;
    game->drawEnemy(sheet, cam, e);
  }
  viewFX swing;
  swing.x = wx(900), swing.y = wy(420), swing.faceX = 1, swing.rng = 40, swing.from = "e";
  swing.born = now - milliseconds(80);
  drawAttackFX(sheet, cam, swing, now);

  const std::string out = std::string(VT_TEST_TMP) + "/character_states.png";
  std::filesystem::create_directories(VT_TEST_TMP);
  // The call returns an error on failure, so a false result means the file was written. This is
  // the one check here; the look of the sheet is left to the reader.
  ASSERT_FALSE(engine::WritePNGFile(out, sheet)) << out;
}

}  // namespace
}  // namespace vantrel::client
