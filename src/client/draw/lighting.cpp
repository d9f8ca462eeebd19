// Lighting and post-processing of the game screen.
#include "client/draw/lighting.h"

#include <algorithm>
#include <cmath>

#include "client/draw/camera.h"
#include "client/draw/fx_layer.h"
#include "client/draw/primitives.h"
#include "client/hud/spell_colors.h"
#include "client/shell/game.h"
#include "core/splitmix64.h"
#include "engine/raster.h"
#include "game/elements.h"

namespace vantrel::client {

namespace {

constexpr double kTwoPi = 6.283185307179586;

void addLight(std::vector<lightSrc>& out, double x, double y, double radius, double cr,
              double cg, double cb) {
  out.push_back({x, y, radius, cr, cg, cb});
}

// Turns 0..255 colour channels into light factors: a channel of 51 at f = 0.5 adds 0.1.
void addTinted(std::vector<lightSrc>& out, double x, double y, double radius, double r,
               double g, double b, double f) {
  addLight(out, x, y, radius, r / 255 * f, g / 255 * f, b / 255 * f);
}

// The pixels a mote square can touch, with a pixel of margin.
pixelRect squareBox(const moteSquare& q) {
  // The box is half-open: x = 10.3 with side 1.75 ends at 12.05 and gives [9, 14). A box that is
  // too small would leave mote pixels without their vignette.
  return {static_cast<int>(std::floor(q.x)) - 1, static_cast<int>(std::floor(q.y)) - 1,
          static_cast<int>(std::ceil(q.x + q.side)) + 1,
          static_cast<int>(std::ceil(q.y + q.side)) + 1};
}

}  // namespace

// Collects the lights in world coordinates without looking at the camera; litComposite drops those
// out of view. It reads live game state, so applyLighting calls it with mu held.
void gatherLights(const WorldView& w, const WorldGeometry& geo, const ShopState& shop, double t,
                  std::vector<lightSrc>& out) {
  out.clear();
  out.reserve(64);
  for (const auto& [id, p] : w.players) {
    if (p.snap.Downed && !p.snap.Dead) addLight(out, p.x, p.y, 160, 0.85, 0.45, 0.42);
  }
  for (const auto& [id, p] : w.players) {
    if (!p.snap.Dead && !p.snap.Downed) addLight(out, p.x, p.y, 290, 1.08, 0.97, 0.84);
  }
  for (std::size_t i = 0; i < geo.stations.size(); ++i) {
    const proto::StationInfo& st = geo.stations[i];
    const game::RGBA c = game::ElementRGBA(st.Elem);
    // The flicker runs from 0.64 to 1.00. The offset by index keeps neighbouring stations from
    // pulsing in step, and the vendors below do the same.
    const double f = 0.82 + 0.18 * std::sin(6.3 * t + 1.7 * static_cast<double>(i));
    addTinted(out, st.X, st.Y, 175, c.r, c.g, c.b, f);
  }
  // A device at exactly (0, 0) counts as no device.
  if (geo.deviceX != 0 || geo.deviceY != 0) {
    const double f = 0.7 + 0.3 * std::sin(2.1 * t);
    addLight(out, geo.deviceX, geo.deviceY, 200, 0.25 * f, 0.75 * f, 0.9 * f);
  }
  for (std::size_t j = 0; j < shop.vendors.size(); ++j) {
    const proto::VendorInfo& v = shop.vendors[j];
    const Color c = parseHexColor(v.Tint);
    const double f = 0.85 + 0.15 * std::sin(3.1 * t + 2.3 * static_cast<double>(j));
    addTinted(out, v.X, v.Y, 165, c.r, c.g, c.b, f);
  }
  for (const auto& [id, p] : w.projectiles) {
    const Rgb8 c = primaryColor(p.snap.Elements);
    addTinted(out, p.x, p.y, 85, c.r, c.g, c.b, 1);
  }
  for (const auto& [id, e] : w.enemyProjectiles) addLight(out, e.x, e.y, 50, 0.7, 0.25, 0.15);
  // One factor between 0.40 and 0.70, shared by all zones, so they pulse together.
  const double zoneF = 0.55 + 0.15 * std::sin(3.7 * t);
  for (const auto& [id, z] : w.zones) {
    const Rgb8 c = primaryColor(z.snap.Elements);
    addTinted(out, z.snap.X, z.snap.Y, 1.5 * z.snap.Radius, c.r, c.g, c.b, zoneF);
  }
  for (const auto& [id, n] : w.novas) {
    const Rgb8 c = primaryColor(n.snap.Elements);
    // The light follows the nova's current radius and reaches 60 units beyond it.
    addTinted(out, n.snap.X, n.snap.Y, n.snap.CurRadius + 60, c.r, c.g, c.b, 0.8);
  }
  for (const auto& [id, o] : w.orbiters) {
    const Rgb8 c = primaryColor(o.snap.Elements);
    addTinted(out, o.x, o.y, 55, c.r, c.g, c.b, 0.7);
  }
  for (const auto& [id, s] : w.structures) {
    if (s.snap.Permanent) continue;
    const Rgb8 c = primaryColor(s.snap.Elements);
    addTinted(out, s.snap.X, s.snap.Y, 95, c.r, c.g, c.b, 0.5);
  }
}

engine::Image makeVignetteTex() {
  // The buffer starts as zeros and only alpha is written, so the texture is black with varying
  // opacity.
  std::vector<uint8_t> px(static_cast<std::size_t>(kLightmapW) * kLightmapH * 4);
  // In 32-bit floats: the corners, at exactly the half-diagonal, come out at e = 1.
  const float half = std::hypot(640.0f, 360.0f);
  for (int y = 0; y < kLightmapH; ++y) {
    for (int x = 0; x < kLightmapW; ++x) {
      const float d = std::hypot(static_cast<float>(x) - 640.0f, static_cast<float>(y) - 360.0f) / half;
      // Nothing is darkened up to 0.55 of the half-diagonal, about 404 pixels from the centre.
      // Beyond it the alpha grows with the square: at 0.775, e is 0.5 and the alpha 41; in a
      // corner it is 165.
      const float e = std::clamp((d - 0.55f) / 0.45f, 0.0f, 1.0f);
      px[(static_cast<std::size_t>(y) * kLightmapW + x) * 4 + 3] =
          static_cast<uint8_t>(165.0f * e * e);
    }
  }
  return engine::Image::FromPixels(kLightmapW, kLightmapH, std::move(px));
}

void initMotes(std::vector<mote>& motes) {
  core::SplitMix64 rng(42);
  motes.clear();
  motes.reserve(kMoteCount);
  for (std::size_t i = 0; i < kMoteCount; ++i) {
    mote m;
    m.bx = rng.NextDouble() * 3584;
    m.by = rng.NextDouble() * 2816;
    m.phase = rng.NextDouble() * kTwoPi;
    m.spd = 0.22 + 0.55 * rng.NextDouble();
    m.orbit = 5 + 16 * rng.NextDouble();
    motes.push_back(m);
  }
}

// The result depends on the arguments alone. applyLighting and drawMotes rely on this: with the
// same camera and time both get the same squares.
void moteSquares(std::span<const mote> motes, const CameraView& cam, double t,
                 std::vector<moteSquare>& out) {
  out.clear();
  const auto side = static_cast<float>(1.75 * cam.camZoom);
  // A camera that is not a number, or a zoom no canvas could show, draws no mote.
  if (!(side > 0) || !std::isfinite(side) || side > 4096) return;
  for (const mote& m : motes) {
    // The path is 0.7 times as high as it is wide, and the vertical swing runs at 0.8 of the
    // speed, so the mote does not retrace one ellipse. An orbit of 10 moves it 10 units sideways
    // and 7 up or down.
    const double x = m.bx + std::sin(t * m.spd + m.phase) * m.orbit;
    const double y = m.by + std::cos(0.8 * m.spd * t + m.phase) * m.orbit * 0.7;
    const ScreenPt s = worldToScreen(cam, x, y);
    // Keeps top-left corners up to 4 pixels outside a 1280 by 720 screen; the negation also drops
    // NaN positions.
    if (!(s.x >= -4 && s.x <= 1284 && s.y >= -4 && s.y <= 724)) continue;
    // The alpha twinkles between 22 and 50, offset by the mote's own phase.
    const auto a = static_cast<uint8_t>(22 + 28 * (0.5 + 0.5 * std::sin(1.3 * t + 3 * m.phase)));
    out.push_back({static_cast<float>(s.x), static_cast<float>(s.y), side, {208, 220, 255, a}});
  }
}

void Game::applyLighting(engine::Image& dst, const CameraView& cam, double t) {
  if (noLight) return;
  worldDrawCache& c = drawCaches();
  lightingCache& l = c.lighting;
  const engine::Image& tex = c.lightTex.get();
  if (c.vignette.Empty()) c.vignette = makeVignetteTex();
  {
    MutexLock lock(mu);
    gatherLights(view, world, shop, t, l.lights);
  }
  // A world that briefly held thousands of lights does not keep their room.
  if (l.lights.capacity() > 4 * kMaxSummedLights && l.lights.size() < l.lights.capacity() / 4) {
    l.lights.shrink_to_fit();
  }
  // The motes are drawn between the lightmap and the vignette: the pixels they can touch get
  // their vignette from drawVignette, after them.
  if (l.motes.empty()) initMotes(l.motes);
  moteSquares(l.motes, cam, t, l.squares);
  l.vignetteLeft.clear();
  for (const moteSquare& q : l.squares) l.vignetteLeft.push_back(squareBox(q));
  litComposite(dst, cam, l.lights, tex, c.vignette, l.vignetteLeft, l);
  l.vignettePending = true;
}

void Game::drawMotes(engine::Image& dst, const CameraView& cam, double t) {
  if (noLight) return;
  lightingCache& l = drawCaches().lighting;
  if (l.motes.empty()) initMotes(l.motes);
  // Computed again from the same inputs, so the squares fall inside the boxes that applyLighting
  // set aside.
  moteSquares(l.motes, cam, t, l.squares);
  for (const moteSquare& q : l.squares) engine::FillRect(dst, q.x, q.y, q.side, q.side, q.color, false);
}

void Game::drawVignette(engine::Image& dst) {
  if (noLight) return;
  worldDrawCache& c = drawCaches();
  if (c.vignette.Empty()) c.vignette = makeVignetteTex();
  lightingCache& l = c.lighting;
  // The flag is used up here. Without a lighting pass before it, the call draws the whole vignette
  // instead, because no pixel has received it yet.
  if (l.vignettePending) {
    l.vignettePending = false;
    finishVignette(dst, c.vignette, l.vignetteLeft, l);
    return;
  }
  engine::DrawImageOptions op;
  engine::DrawImage(dst, c.vignette, op);
}

}  // namespace vantrel::client
