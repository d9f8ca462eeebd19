/*
 * Draws hit sparks and manages the off-screen effect layer that the frame's effect passes share. A
 * pass calls beginFXLayer for a transparent layer of the canvas's size, draws into it, then calls
 * compositeFXLayer to put it on the canvas. There is one layer, so each pass must composite before
 * the next one begins.
 */
#include "client/draw/fx_layer.h"

#include <chrono>

#include "engine/pixel_effect.h"
#include "engine/raster.h"

namespace vantrel::client {

CameraView gameCamera(const Game& g) {
  return {g.cam.camX, g.cam.camY, g.cam.camZoom, g.view.shakeOffX, g.view.shakeOffY};
}

void drawHitParticles(engine::Image& dst, const CameraView& cam,
                      const std::vector<hitParticle>& sparks, TimePoint now) {
  for (const hitParticle& h : sparks) {
    if (!(h.life > 0)) continue;
    const double p = std::chrono::duration<double>(now - h.born).count() / h.life;
    if (p >= 1) continue;
    const double q = p < 0 ? 0 : p;  // a spark stamped after `now` is drawn as new
    const ScreenPt s = worldToScreen(cam, h.x, h.y);
    // The radius shrinks from 3.4 to 1.4 world units over the spark's life while the alpha falls
    // from 255 towards 0.
    engine::FillCircle(dst, static_cast<float>(s.x), static_cast<float>(s.y),
                       static_cast<float>(((1 - q) * 2 + 1.4) * cam.camZoom),
                       {h.r, h.g, h.b, static_cast<uint8_t>(255 * (1 - q))}, true);
  }
}

Game::worldDrawCache& Game::drawCaches() {
  if (!drawCache_) drawCache_ = std::make_shared<worldDrawCache>();
  return *drawCache_;
}

engine::Image& Game::beginFXLayer(const engine::Image& canvas) {
  worldDrawCache& c = drawCaches();
  engine::Image& layer = c.fxLayer;
  if (layer.Empty() || layer.Width() != canvas.Width() || layer.Height() != canvas.Height()) {
    layer = engine::Image(canvas.Width(), canvas.Height());
  } else if (!c.fxLayerReset) {
    layer.Clear();
  }
  // The caller is about to draw, so the layer counts as dirty until the next composite.
  c.fxLayerReset = false;
  return layer;
}

void Game::compositeFXLayer(engine::Image& canvas) {
  worldDrawCache& c = drawCaches();
  if (c.fxLayer.Empty()) return;
  // The composite leaves every pixel it reads transparent: the next layer needs no clearing.
  engine::DrawPixelEffectAndReset(canvas, c.fxLayer, kFXLayerParams);
  c.fxLayerReset = true;
}

}  // namespace vantrel::client
