// The light texture's values, halo culling and colour, and where the shadows sit.
#include <gtest/gtest.h>

#include "client/draw/shadows.h"

namespace vantrel::client {
namespace {

TEST(Shadows, LightTextureFallsOffQuadratically) {
  const engine::Image tex = makeLightTex();
  ASSERT_EQ(tex.Width(), 256);
  ASSERT_EQ(tex.Height(), 256);
  EXPECT_EQ(tex.At(128, 128), (engine::Color{252, 252, 252, 252}));
  EXPECT_EQ(tex.At(127, 127), (engine::Color{252, 252, 252, 252}));
  for (auto [x, y] : {std::pair{0, 0}, {255, 0}, {0, 255}, {255, 255}, {0, 128}}) {
    EXPECT_EQ(tex.At(x, y).a, 0) << x << "," << y;
  }
  // Half-way out: d = 64.5/127.5, (1 − d)² · 255 = 62.3.
  EXPECT_EQ(tex.At(192, 127).a, 62);
}

TEST(Shadows, HaloAddsScaledLightAndSkipsOffscreenOnes) {
  LightTex tex;
  const CameraView cam{640, 360, 1, 0, 0};  // world = canvas
  engine::Image canvas(1280, 720);
  canvas.Fill({10, 10, 10, 255});
  drawHalo(canvas, cam, tex, 255, 128, 0, 100, 100, 50, 0.5);
  const engine::Color c = canvas.At(100, 100);
  const double texel = tex.get().At(129, 129).r;  // the texel under pixel (100, 100)
  EXPECT_GT(texel, 240);
  EXPECT_NEAR(c.r, 10 + texel * 0.5, 1);
  EXPECT_NEAR(c.g, 10 + texel * 128 / 255.0 * 0.5, 1);
  EXPECT_EQ(c.b, 10);
  EXPECT_EQ(canvas.At(100, 160), (engine::Color{10, 10, 10, 255})) << "outside its radius";

  // Entirely left of the canvas: skipped (the draw would have been clipped anyway, so probe the
  // culling through a target wider than the canvas).
  engine::Image wide(1400, 720);
  drawHalo(wide, cam, tex, 255, 255, 255, -30, 100, 20, 1);
  EXPECT_EQ(wide.At(0, 0).a, 0);
  const CameraView shifted{640 + 1300, 360, 1, 0, 0};
  drawHalo(wide, shifted, tex, 255, 255, 255, 1300 + 1350, 100, 20, 1);  // sx − R = 1330 > 1280
  EXPECT_EQ(wide.At(1350, 100).a, 0);
}

TEST(Shadows, ShadowsSitUnderTheirGroundPoint) {
  const CameraView cam{640, 360, 2, 0, 0};
  // Contact shadow of radius 10: radii (20, 8.4), centred 4.2 px above the ground point, so
  // it spans y 347.4 to 364.2.
  engine::Image a(1280, 720);
  drawContactShadow(a, cam, 640, 360, 10);
  EXPECT_EQ(a.At(640, 355), (engine::Color{0, 0, 0, 90}));
  EXPECT_EQ(a.At(640, 363), (engine::Color{0, 0, 0, 90}));
  EXPECT_EQ(a.At(640, 365).a, 0);
  EXPECT_EQ(a.At(640, 346).a, 0);
  EXPECT_EQ(a.At(661, 355).a, 0) << "beyond the horizontal radius";

  // Character shadow: lift 0 centres it on the ground point; each unit of lift raises it 4.8·zoom.
  engine::Image b(1280, 720);
  drawCharShadow(b, cam, 640, 360, 14, 0);
  EXPECT_EQ(b.At(640, 360), (engine::Color{0, 0, 0, 95}));
  engine::Image c(1280, 720);
  drawCharShadow(c, cam, 640, 360, 14, 2.3);  // up 22.08 px; ry 11.76
  EXPECT_EQ(c.At(640, 338), (engine::Color{0, 0, 0, 95}));
  EXPECT_EQ(c.At(640, 352).a, 0);
}

}  // namespace
}  // namespace vantrel::client
