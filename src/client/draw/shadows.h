// Soft shadows under objects and characters, additive halos around bright things, and the
// shared radial light texture that the halos and the lightmap are drawn with.
#pragma once

#include <cstdint>

#include "client/draw/camera.h"
#include "engine/image.h"

namespace vantrel::client {

// Edge length of the light texture, pixels.
inline constexpr int kLightTexSize = 256;

// The radial light image: pixel (x, y) is premultiplied white of opacity trunc(255·(1 − d)²),
// d = min(1, distance to (127.5, 127.5) / 127.5).
engine::Image makeLightTex();

// The light texture, built on first use and kept. Game loop only.
class LightTex {
 public:
  const engine::Image& get() {
    if (img_.Empty()) img_ = makeLightTex();
    return img_;
  }

 private:
  engine::Image img_;
};

// Additive glow of colour (r, g, b) times strength k around world (x, y), `radius` world
// units; nothing when its square lies wholly off the 1280 × 720 canvas.
void drawHalo(engine::Image& dst, const CameraView& cam, LightTex& tex, uint8_t r, uint8_t g,
              uint8_t b, double x, double y, double radius, double k);

// Shadow of a standing object whose base has world radius r, at world (x, y).
void drawContactShadow(engine::Image& dst, const CameraView& cam, double x, double y, double r);

// Shadow of a character of world radius r at world (x, y), raised 4.8·lift·zoom pixels.
void drawCharShadow(engine::Image& dst, const CameraView& cam, double x, double y, double r,
                    double lift);

}  // namespace vantrel::client
