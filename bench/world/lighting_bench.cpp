// The lighting step alone on a full canvas: the row-by-row composite (lightmap, multiply and
// vignette in one pass) against the plain composition through the image drawing, on the
// lights of a busy floor: four players, dozens of projectiles, enemy bolts and zones at zoom 1.8.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "client/draw/lighting.h"
#include "client/draw/shadows.h"
#include "client/shell/game.h"
#include "engine/image.h"

namespace vantrel::client {
namespace {

// busyLights spreads its lights around the same point, 1000, 600. At zoom 1.8 the 1280x720 canvas
// spans about 711 by 400 world units, which is why the ranges there are 360 and 200 either side.
const CameraView kCam{1000, 600, 1.8, 0, 0};

std::vector<lightSrc> busyLights(int projectiles) {
  // The fixed seed gives both benchmarks identical lights for the same projectile count, so their
  // timings compare like with like.
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> x(1000 - 360, 1000 + 360), y(600 - 200, 600 + 200);
  std::vector<lightSrc> l;
  for (int i = 0; i < 4; ++i) l.push_back({x(rng), y(rng), 290, 1.08, 0.97, 0.84});
  for (int i = 0; i < projectiles; ++i) l.push_back({x(rng), y(rng), 85, 0.9, 0.5, 0.2});
  for (int i = 0; i < 12; ++i) l.push_back({x(rng), y(rng), 50, 0.7, 0.25, 0.15});
  for (int i = 0; i < 3; ++i) l.push_back({x(rng), y(rng), 90, 0.3, 0.5, 0.6});
  return l;
}

engine::Image worldCanvas() {
  engine::Image c(1280, 720);
  c.Fill({120, 110, 90, 255});
  return c;
}

void BM_LightingFused(benchmark::State& state) {
  const std::vector<lightSrc> lights = busyLights(static_cast<int>(state.range(0)));
  LightTex tex;
  const engine::Image vig = makeVignetteTex();
  lightingCache cache;
  engine::Image canvas = worldCanvas();
  std::vector<pixelRect> motes;
  for (int i = 0; i < 10; ++i) motes.push_back({100 * i + 20, 60 * i + 10, 100 * i + 25, 60 * i + 15});
  for (auto _ : state) {
    litComposite(canvas, kCam, lights, tex.get(), vig, motes, cache);
    finishVignette(canvas, vig, motes, cache);
    benchmark::DoNotOptimize(canvas.Row(0));
  }
}
// The argument is the projectile count; busyLights adds 19 other lights, so the runs composite 24
// and 59 lights.
BENCHMARK(BM_LightingFused)->Arg(5)->Arg(40)->Unit(benchmark::kMicrosecond);

void BM_LightingPlain(benchmark::State& state) {
  const std::vector<lightSrc> lights = busyLights(static_cast<int>(state.range(0)));
  LightTex tex;
  const engine::Image vig = makeVignetteTex();
  engine::Image lightmap(kLightmapW, kLightmapH);
  engine::Image canvas = worldCanvas();
  for (auto _ : state) {
    // The lights below are added onto the lightmap, so it must go back to the ambient level first
    // or brightness would pile up across iterations.
    lightmap.Fill(kAmbientLight);
    for (const lightSrc& l : lights) {
      const ScreenPt s = worldToScreen(kCam, l.x, l.y);
      const double R = l.radius * kCam.camZoom;
      engine::DrawImageOptions op;
      // Scale comes before translate, so the offset stays in screen pixels. A projectile of radius
      // 85 gives R = 153 and a scale of 306 / 256, about 1.2, and moving by -R centres it on s.
      op.geom.Scale(2 * R / 256, 2 * R / 256);
      op.geom.Translate(s.x - R, s.y - R);
      op.colorScale = {float(l.cr), float(l.cg), float(l.cb), 1};
      op.blend = engine::BlendMode::Lighter;
      engine::DrawImage(lightmap, tex.get(), op);
    }
    engine::DrawImageOptions mul;
    // The multiply needs the finished lightmap, so it follows the light loop; the vignette is then
    // drawn over the lit canvas.
    mul.blend = engine::BlendMode::Multiply;
    engine::DrawImage(canvas, lightmap, mul);
    engine::DrawImage(canvas, vig, engine::DrawImageOptions{});
    benchmark::DoNotOptimize(canvas.Row(0));
  }
}
BENCHMARK(BM_LightingPlain)->Arg(5)->Arg(40)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vantrel::client
