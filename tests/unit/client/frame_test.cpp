// The game-screen frame: the clear colour without a map, the effect layer, and the example
// scenes of render-frame drawn in-process from the generated assets (written as PNG under the
// build's test-tmp folder for a person to look at).
#include <gtest/gtest.h>

#include <string>

#include "client/draw/assets.h"
#include "client/draw/fx_layer.h"
#include "client/session/welcome_check.h"
#include "proto/limits.h"
#include "play_fixture.h"
#include "scene_fixture.h"

namespace vantrel::client {
namespace {

constexpr engine::Color kClear{15, 12, 20, 255};

using Frame = PlayFixture;

TEST_F(Frame, WithoutAMapOnlyTheClearColourShows) {
  game->noLight = true;  // the lighting darkens every frame; its own tests show how
  engine::Image canvas(kCanvasW, kCanvasH);
  game->Draw(canvas);
  // Away from the HUD: the bar on top, the hint under it, the chips at the bottom centre.
  for (auto [x, y] : {std::pair{0, 300}, {640, 360}, {1279, 719}, {100, 600}}) {
    EXPECT_EQ(canvas.At(x, y), kClear) << x << "," << y;
  }
}

TEST_F(Frame, EffectLayerIsHandedOutClearAndPixelatedOntoTheCanvas) {
  engine::Image canvas(64, 32);
  canvas.Fill({0, 0, 0, 255});
  engine::Image& layer = game->beginFXLayer(canvas);
  ASSERT_EQ(layer.Width(), 64);
  ASSERT_EQ(layer.Height(), 32);
  // A dot on its block's sample point (the centre pixel (2, 2) of the block at 0) fills the
  // block; a dot off it vanishes.
  layer.Set(2, 2, {255, 255, 255, 255});
  layer.Set(9, 9, {255, 255, 255, 255});
  game->compositeFXLayer(canvas);
  EXPECT_EQ(canvas.At(0, 0), (engine::Color{255, 255, 255, 255}));
  EXPECT_EQ(canvas.At(3, 3), (engine::Color{255, 255, 255, 255}));
  EXPECT_EQ(canvas.At(4, 4), (engine::Color{0, 0, 0, 255}));
  EXPECT_EQ(canvas.At(9, 9), (engine::Color{0, 0, 0, 255}));

  // The next frame gets the same layer back, cleared.
  engine::Image& again = game->beginFXLayer(canvas);
  EXPECT_EQ(&again, &layer);
  EXPECT_EQ(again.At(2, 2).a, 0);
  // A canvas of another size gets a layer of its size.
  engine::Image other(16, 8);
  EXPECT_EQ(game->beginFXLayer(other).Width(), 16);
}

// The composite reads the layer only on kFXLayerReadRows: whatever the other rows hold, the
// canvas comes out the same.
TEST_F(Frame, EffectLayerIsReadOnlyOnItsReadRows) {
  engine::Image first(96, 40), second(96, 40);
  for (const bool otherRowsFilled : {false, true}) {
    engine::Image& canvas = otherRowsFilled ? second : first;
    canvas.Fill({10, 20, 30, 255});
    engine::Image& layer = game->beginFXLayer(canvas);
    for (int y = 0; y < layer.Height(); ++y) {
      const bool read = y >= kFXLayerReadRows.first && (y - kFXLayerReadRows.first) % kFXLayerReadRows.step == 0;
      for (int x = 0; x < layer.Width(); ++x) {
        const auto v = static_cast<uint8_t>((x * 37 + y * 11) % 200);
        if (read) {
          layer.Set(x, y, {v, static_cast<uint8_t>(v / 2), 0, 220});
        } else if (otherRowsFilled) {
          layer.Set(x, y, {255, 255, 255, 255});
        }
      }
    }
    game->compositeFXLayer(canvas);
  }
  EXPECT_EQ(first.ReadPixels(), second.ReadPixels());
  EXPECT_NE(first.At(50, 20), (engine::Color{10, 20, 30, 255})) << "the read rows show";
}

// These scenes probe the colours things are drawn in; the lighting over them has its own.
engine::Image renderUnlit(const char* name) {
  return scenetest::renderScene(name, true);
}

// A server at its limits: the largest grid, the most enemies and hits a snapshot may carry, the
// local player far out with a dodge count no screen shows, merged many times without an update
// between, then one update and a frame. The client stays within its bounds and draws.
TEST_F(Frame, AWorldAtEveryLimitStillUpdatesAndDraws) {
  if (auto a = loadAssetsFrom(scenetest::assetsDir())) game->assets = std::move(a).value();
  proto::Welcome w;
  w.ID = "me";
  w.Cols = w.Rows = 1024;
  w.Cell = kMinCellSize;
  w.Walk.assign(std::size_t{1024} * 1024, true);
  game->handleWelcome(w);

  proto::StateMsg s;
  proto::PlayerSnap me;
  me.ID = "me";
  me.X = 2000;
  me.Y = 2000;
  me.DodgeCharges = me.DodgeMax = INT64_MAX;
  s.Players = {me};
  for (std::size_t i = 0; i < proto::kMaxEnemies.max; ++i) {
    proto::EnemySnap e;
    e.ID = "e" + std::to_string(i);
    e.X = 1e308 * ((i % 2) ? 1 : -1);  // far off in both directions
    e.Y = static_cast<double>(i);
    s.Enemies.push_back(e);
  }
  proto::HitFX hit;
  hit.Amt = 1e308;
  hit.X = 2000;
  hit.Y = 2000;
  s.Hits.assign(proto::kMaxHits.max, hit);
  for (int i = 0; i < 8; ++i) {
    s.Tick = static_cast<uint64_t>(i);
    game->handleState(s);
  }
  step();
  engine::Image canvas(kCanvasW, kCanvasH);
  game->Draw(canvas);
  MutexLock lock(game->mu);
  EXPECT_LE(game->view.hitParticles.size(), kMaxEffects);
  EXPECT_LE(game->view.floatNums.size(), kMaxEffects);
  EXPECT_EQ(game->view.enemies.size(), proto::kMaxEnemies.max);
}

class Scenes : public ::testing::Test {
 protected:
  void SetUp() override { VT_SKIP_WITHOUT_SCENE_ASSETS(); }
};

// Canvas point of a world point with the camera on the local player.
std::pair<int, int> at(double camX, double camY, double wx, double wy) {
  return {static_cast<int>(640 + (wx - camX) * 1.8), static_cast<int>(360 + (wy - camY) * 1.8)};
}

TEST_F(Scenes, Camp) {
  const engine::Image img = renderUnlit("camp");
  ASSERT_FALSE(img.Empty());
  // The middle of the closed block (cell 14, 9 of 64-unit cells) touches no floor: clear colour.
  auto [hx, hy] = at(760, 640, 14.5 * 64, 9.5 * 64);
  EXPECT_EQ(img.At(hx, hy), kClear);
  // Its rim is wall, the open ground floor: neither shows the clear colour.
  auto [wx, wy] = at(760, 640, 13.5 * 64, 8.5 * 64);
  EXPECT_NE(img.At(wx, wy), kClear);
  auto [fx, fy] = at(760, 640, 5.5 * 64, 11.5 * 64);
  EXPECT_NE(img.At(fx, fy), kClear);
  // The permanent fence band across y = 800.
  auto [bx, by] = at(760, 640, 600, 800);
  EXPECT_EQ(img.At(bx, by), (engine::Color{80, 86, 102, 255}));
}

TEST_F(Scenes, CorridorWithTheOverseer) {
  const engine::Image img = renderUnlit("corridor");
  ASSERT_FALSE(img.Empty());
  // The camera is on the player at (1640, 440); the corridor runs along rows 5 to 8 of 64-unit
  // cells. Row 3 above it touches no floor: clear colour (canvas y 10 is world y 246), seen
  // through the status bar's fill (10, 8, 18, 208).
  EXPECT_EQ(img.At(100, 10), (engine::Color{13, 10, 22, 255}));
  // The wall row above the corridor (row 4, canvas y from 28.8) is lit from below, the one
  // under it (row 9, from 604.8) only from above: the same texel is brighter on top.
  const engine::Color top = img.At(100, 79), bottom = img.At(100, 655);
  EXPECT_GT(top.r + top.g + top.b, bottom.r + bottom.g + bottom.b);
}

TEST_F(Scenes, PlayersInEveryState) {
  const engine::Image img = renderUnlit("states");
  ASSERT_FALSE(img.Empty());
  // Every character stands on drawn floor: no clear colour around the camera.
  EXPECT_NE(img.At(640, 500), kClear);
}

// Whether some pixel of the box passes the test.
template <class Pred>
bool anyPixel(const engine::Image& img, int x0, int y0, int x1, int y1, Pred pred) {
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (pred(img.At(x, y))) return true;
    }
  }
  return false;
}

TEST_F(Scenes, HudOverlaysAndStoryBeat) {
  const auto redText = [](engine::Color c) { return c.r > 200 && c.g < 150; };
  const auto whiteText = [](engine::Color c) { return c.r > 200 && c.g > 200 && c.b > 200; };

  engine::Image img = renderUnlit("hud-floor");
  ASSERT_FALSE(img.Empty());
  EXPECT_EQ(img.At(17, 60), (engine::Color{255, 106, 42, 255})) << "the burning chip's bar";
  EXPECT_EQ(img.At(1070, 20), (engine::Color{110, 229, 123, 255})) << "64 of 120 health";
  EXPECT_TRUE(anyPixel(img, 14, 520, 120, 534, [](engine::Color c) {
    return c.r > 180 && c.g > 170 && c.b > 190;
  })) << "the first perk's line";
  EXPECT_FALSE(anyPixel(img, 300, 96, 980, 112, whiteText)) << "no hint after the first cast";

  img = renderUnlit("downed");
  ASSERT_FALSE(img.Empty());
  EXPECT_TRUE(anyPixel(img, 500, 240, 780, 272, redText)) << "YOU ARE DOWN";

  // The panel's rim: gold for a cleared run, red for a failed one.
  img = renderUnlit("summary-cleared");
  ASSERT_FALSE(img.Empty());
  const engine::Color gold = img.At(420, 360);
  img = renderUnlit("summary-failed");
  ASSERT_FALSE(img.Empty());
  const engine::Color red = img.At(420, 360);
  EXPECT_EQ(gold.r, 255);
  EXPECT_EQ(red.r, 255);
  EXPECT_GT(gold.g, red.g + 80);

  img = renderUnlit("narration");
  ASSERT_FALSE(img.Empty());
  EXPECT_TRUE(anyPixel(img, 330, 507, 640, 530, whiteText)) << "the body's first half is typed";
  EXPECT_FALSE(anyPixel(img, 820, 507, 960, 530, whiteText)) << "its end is not yet";
  EXPECT_FALSE(anyPixel(img, 300, 96, 980, 112, whiteText)) << "the hint waits for the beat";
}

TEST_F(Scenes, CombatFeedback) {
  const engine::Image img = renderUnlit("feedback");
  ASSERT_FALSE(img.Empty());
  // The local player at 14 of 100: the red frame's top band is about 118 pixels thick.
  const engine::Color band = img.At(300, 60), inside = img.At(300, 200);
  EXPECT_GT(band.r, band.g + 100);
  EXPECT_LT(inside.r, inside.b + 40) << "the room itself is not tinted";
  // The critical number over the second enemy and the legendary drop's orange label.
  EXPECT_TRUE(anyPixel(img, 960, 460, 1030, 515, [](engine::Color c) { return c.r > 220 && c.g > 200 && c.b < 120; }));
  EXPECT_TRUE(anyPixel(img, 290, 395, 410, 425, [](engine::Color c) { return c.r > 220 && c.g > 120 && c.g < 190 && c.b < 110; }));
}

TEST_F(Scenes, ZonesWallsAndSummons) {
  const engine::Image img = renderUnlit("zones");
  ASSERT_FALSE(img.Empty());
  // The camera is on the player at (900, 470): the Water pool at (590, 400) is at canvas
  // (82, 234), the Fire pool next to it at (240, 234); both through the pixelated layer.
  const engine::Color water = img.At(82, 234), fire = img.At(240, 234);
  EXPECT_GT(water.b, water.r + 80);
  EXPECT_GT(fire.r, fire.b + 80);
  // The earth wall's pillars stand between (950, 610) and (1120, 585): brown at (880, 560).
  EXPECT_TRUE(anyPixel(img, 860, 530, 1000, 590, [](engine::Color c) {
    return c.r > c.b + 30 && c.g > c.b && c.r < 220;
  }));
}

TEST_F(Scenes, SpellEffects) {
  const engine::Image img = renderUnlit("spells");
  ASSERT_FALSE(img.Empty());
  // The enemy shots at world x about 1115 (canvas 1087; the top one is under the minimap) keep
  // their fiery core; the nova's rim (Lightning last) and the beam are bright yellow.
  EXPECT_TRUE(anyPixel(img, 1070, 240, 1100, 270, [](engine::Color c) { return c.r > 220 && c.g < 200; }));
  EXPECT_TRUE(anyPixel(img, 890, 560, 930, 620, [](engine::Color c) { return c.r > 220 && c.g > 200 && c.b < 140; }));
  EXPECT_TRUE(anyPixel(img, 300, 590, 460, 640, [](engine::Color c) { return c.r > 220 && c.g > 200 && c.b < 160; }));
}

}  // namespace
}  // namespace vantrel::client
