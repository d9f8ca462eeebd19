#include "client/draw/fx_layer.h"

#include <chrono>
#include <cmath>

#include "client/draw/effect_caps.h"

#include "engine/pixel_effect.h"
#include "engine/raster.h"

namespace vantrel::client {

CameraView gameCamera(const Game& g) {
  return {g.cam.camX, g.cam.camY, g.cam.camZoom, g.view.shakeOffX, g.view.shakeOffY};
}

namespace {

// A spark's dot at `now`: shown is false once it is spent or when the dot lies wholly off a
// w × h canvas.
struct sparkDot {
  bool shown = false;
  double q = 0;  // the share of its life gone, 0..1
  ScreenPt s;
  double r = 0;
};
sparkDot sparkAt(const CameraView& cam, double w, double h, const hitParticle& p, TimePoint now) {
  sparkDot d;
  if (!(p.life > 0)) return d;
  const double k = std::chrono::duration<double>(now - p.born).count() / p.life;
  if (k >= 1) return d;
  d.q = k < 0 ? 0 : k;  // a spark stamped after `now` is drawn as new
  d.s = worldToScreen(cam, p.x, p.y);
  d.r = ((1 - d.q) * 2 + 1.4) * cam.camZoom;
  // One pixel more for the anti-aliased rim; a place that is not a number is off.
  const double e = std::abs(d.r) + 1;
  d.shown = d.s.x + e >= 0 && d.s.x - e <= w && d.s.y + e >= 0 && d.s.y - e <= h;
  return d;
}

}  // namespace

void copyDrawnSparks(const std::vector<hitParticle>& sparks, const CameraView& cam,
                     double canvasW, double canvasH, TimePoint now, std::vector<hitParticle>& out) {
  out.clear();
  forNewestShown(
      sparks, kMaxDrawnSparks,
      [&](const hitParticle& p) { return sparkAt(cam, canvasW, canvasH, p, now).shown; },
      [&](const hitParticle& p) { out.push_back(p); });
}

void drawHitParticles(engine::Image& dst, const CameraView& cam,
                      const std::vector<hitParticle>& sparks, TimePoint now) {
  for (const hitParticle& h : sparks) {
    const sparkDot d = sparkAt(cam, dst.Width(), dst.Height(), h, now);
    if (!d.shown) continue;
    engine::FillCircle(dst, static_cast<float>(d.s.x), static_cast<float>(d.s.y),
                       static_cast<float>(d.r), {h.r, h.g, h.b, static_cast<uint8_t>(255 * (1 - d.q))},
                       true);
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
