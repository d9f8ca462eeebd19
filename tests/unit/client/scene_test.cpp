// Draws a scene of every drawing primitive and the title screen into PNG files under the
// build's test-tmp folder, for a person to look at, and checks a few landmarks of each.
#include <gtest/gtest.h>

#include <filesystem>

#include "client/shell/game.h"
#include "client/draw/primitives.h"
#include "engine/png.h"
#include "engine/raster.h"
#include "headless_game.h"

namespace vantrel::client {
namespace {

// Makes the folder on each call, so either test can run first or alone. Creating a folder that
// already exists is not an error.
std::string outPath(const std::string& name) {
  std::filesystem::create_directories(VT_TEST_TMP);
  return std::string(VT_TEST_TMP) + "/" + name;
}


TEST(Scene, EveryPrimitive) {
  HeadlessGame headless;  // its clock standing still, with no configuration folder
  ASSERT_EQ(headless.make("localhost:7777", "scene"), "");
  Game& game = *headless.game;

  engine::Image img(640, 360);
  img.Fill({18, 16, 26, 255});
  fillPoly(img, chamferPts(20, 20, 180, 90, 14), {42, 34, 20, 224});
  strokePoly(img, chamferPts(20, 20, 180, 90, 14), 2.2f, {255, 196, 92, 255});
  fillPoly(img, hexPts(270, 65, 40), {60, 120, 200, 255});
  strokePoly(img, hexPts(270, 65, 40), 3, {230, 240, 255, 255});
  fillPoly(img, diamondPts(370, 65, 35), {200, 60, 60, 200});
  fillQuad(img, 430, 30, 520, 40, 500, 110, 440, 95, {90, 200, 110, 255});
  fillEllipse(img, 590, 65, 40, 20, {255, 200, 80, 160});
  strokeEllipse(img, 590, 65, 46, 26, 2, {255, 255, 255, 255});
  drawCircleOutline(img, 80, 200, 50, 3, {108, 231, 255, 255});
  // The fill and the outline share one list of points, so the edge follows the body exactly.
  const PointList blob = zoneBlobPts(220, 200, 70, 40, blobSeed("zone-1"));
  fillPoly(img, blob, {80, 30, 120, 150});
  strokePoly(img, blob, 2, {200, 120, 255, 255});
  // Five swatches of one base colour, shaded by 0.5, 0.7, 0.9, 1.1 and 1.3. Each is 26 wide on a
  // pitch of 30, which leaves gaps of 4.
  for (int i = 0; i < 5; ++i) {
    const Color base{200, 140, 60, 255};
    engine::FillRect(img, 320 + i * 30, 150, 26, 60, shade(base, 0.5 + i * 0.2), false);
  }
  // The fraction runs 1.0, 0.73, 0.46, 0.19 and sets both the bar's colour and its fill. The style
  // flag alternates, so the first and third bars are drawn with it on.
  for (int i = 0; i < 4; ++i) {
    const double f = 1.0 - i * 0.27;
    game.drawBarStyled(img, {40, 36, 52, 255}, hpColor(f), i % 2 == 0, 540, 150 + i * 30, 120, f);
  }
  engine::FillCircle(img, 80, 310, 30, parseHexColor("#ff8800"), true);
  engine::StrokeLine(img, 130, 290, 300, 340, 4, {255, 255, 255, 255}, true);
  engine::StrokeRect(img, 320, 280, 120, 50, 3, {255, 64, 64, 200}, false);
  game.font->Draw(img, "primitives", 20, 620, 330, engine::Align::End, {236, 230, 210, 255});
  // A value here is an error. The picture is written before the landmarks are checked, so it is
  // there to look at when one of them fails.
  ASSERT_FALSE(engine::WritePNGFile(outPath("primitives_scene.png"), img).has_value());

  // Both landmarks lie at the centre of an opaque shape, clear of outlines and smoothed edges, so
  // the colour must match exactly: #ff8800 is 255, 136, 0.
  EXPECT_EQ(img.At(270, 65), (Color{60, 120, 200, 255})) << "hexagon centre";
  EXPECT_EQ(img.At(80, 310), (Color{255, 136, 0, 255})) << "parsed colour";
}

TEST(Scene, TitleScreen) {
  HeadlessGame headless;
  ASSERT_EQ(headless.make("localhost:7777", "scene"), "");
  const std::unique_ptr<Game>& g = headless.game;
  engine::Image canvas(1280, 720);
  // Drawn without a single update first, so a new game must be able to draw itself as it stands.
  g->Draw(canvas);
  ASSERT_FALSE(engine::WritePNGFile(outPath("title_screen.png"), canvas).has_value());
  // Checks only that the canvas is opaque at this point. What the screen shows is left to the
  // person looking at the file.
  EXPECT_EQ(canvas.At(640, 400).a, 255);
}

}  // namespace
}  // namespace vantrel::client
