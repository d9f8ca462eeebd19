/*
 * Builds a radial falloff image and stamps it, scaled and tinted, as additive glows, while the two
 * shadow functions draw flat translucent black ellipses straight onto the canvas without it.
 */
#include "client/draw/shadows.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "client/draw/primitives.h"

namespace vantrel::client {

engine::Image makeLightTex() {
  constexpr int n = kLightTexSize;
  std::vector<uint8_t> px(static_cast<std::size_t>(n) * n * 4);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      // The clamp keeps the corners black: unclamped, d is about 1.41 there and the squared
      // falloff would rise again, to an alpha of 43.
      const double d = std::min(1.0, std::hypot(x - 127.5, y - 127.5) / 127.5);
      const double v = (1 - d) * (1 - d);
      const auto a = static_cast<uint8_t>(255 * v);
      uint8_t* p = &px[(static_cast<std::size_t>(y) * n + x) * 4];
      p[0] = p[1] = p[2] = p[3] = a;
    }
  }
  return engine::Image::FromPixels(n, n, std::move(px));
}

void drawHalo(engine::Image& dst, const CameraView& cam, LightTex& tex, uint8_t r, uint8_t g,
              uint8_t b, double x, double y, double radius, double k) {
  const ScreenPt s = worldToScreen(cam, x, y);
  const double R = radius * cam.camZoom;
  if (s.x + R < 0 || s.x - R > 1280 || s.y + R < 0 || s.y - R > 720) return;
  engine::DrawImageOptions op;
  // The texture is stretched to a square of side 2R: radius 64 at zoom 2 gives R = 128 and a scale
  // of 1.
  op.geom.Scale(2 * R / kLightTexSize, 2 * R / kLightTexSize);
  op.geom.Translate(s.x - R, s.y - R);
  // Strength k dims only the colour channels, which are what the additive blend adds to the
  // canvas.
  op.colorScale = {static_cast<float>(r / 255.0 * k), static_cast<float>(g / 255.0 * k),
                   static_cast<float>(b / 255.0 * k), 1};
  op.blend = engine::BlendMode::Lighter;
  engine::DrawImage(dst, tex.get(), op);
}

void drawContactShadow(engine::Image& dst, const CameraView& cam, double x, double y, double r) {
  const ScreenPt s = worldToScreen(cam, x, y);
  const double d = 0.42 * r * cam.camZoom;
  // The centre sits d / 2 above the ground point: r = 20 at zoom 1 gives d = 8.4, so 4.2 pixels
  // up.
  fillEllipse(dst, static_cast<float>(s.x), static_cast<float>(s.y - d / 2),
              static_cast<float>(r * cam.camZoom), static_cast<float>(d), {0, 0, 0, 90});
}

void drawCharShadow(engine::Image& dst, const CameraView& cam, double x, double y, double r,
                    double lift) {
  const ScreenPt s = worldToScreen(cam, x, y);
  // With lift 0 the ellipse is centred on the ground point itself, unlike the contact shadow.
  fillEllipse(dst, static_cast<float>(s.x), static_cast<float>(s.y - 4.8 * lift * cam.camZoom),
              static_cast<float>(r * cam.camZoom), static_cast<float>(0.42 * r * cam.camZoom),
              {0, 0, 0, 95});
}

}  // namespace vantrel::client
