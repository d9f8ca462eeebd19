// The lighting step alone on a full canvas: the row-by-row composite (lightmap, multiply and
// vignette in one pass) against the plain composition through the image drawing, on the
// lights of a busy floor: four players, dozens of projectiles, enemy bolts and zones at zoom 1.8.
// And the busiest world's whole frame with the no-light switch off and on, in the same run, so
// the cost of the lighting step in the frame reads as their difference.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "client/draw/assets.h"
#include "client/draw/lighting.h"
#include "client/draw/shadows.h"
#include "client/shell/game.h"
#include "client/shell/music.h"
#include "engine/audio.h"
#include "engine/image.h"
#include "engine/window.h"
#include "proto/codec.h"

namespace vantrel::client {
namespace {

const CameraView kCam{1000, 600, 1.8, 0, 0};

std::vector<lightSrc> busyLights(int projectiles) {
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
BENCHMARK(BM_LightingFused)->Arg(5)->Arg(40)->Unit(benchmark::kMicrosecond);

void BM_LightingPlain(benchmark::State& state) {
  const std::vector<lightSrc> lights = busyLights(static_cast<int>(state.range(0)));
  LightTex tex;
  const engine::Image vig = makeVignetteTex();
  engine::Image lightmap(kLightmapW, kLightmapH);
  engine::Image canvas = worldCanvas();
  for (auto _ : state) {
    lightmap.Fill(kAmbientLight);
    for (const lightSrc& l : lights) {
      const ScreenPt s = worldToScreen(kCam, l.x, l.y);
      const double R = l.radius * kCam.camZoom;
      engine::DrawImageOptions op;
      op.geom.Scale(2 * R / 256, 2 * R / 256);
      op.geom.Translate(s.x - R, s.y - R);
      op.colorScale = {float(l.cr), float(l.cg), float(l.cb), 1};
      op.blend = engine::BlendMode::Lighter;
      engine::DrawImage(lightmap, tex.get(), op);
    }
    engine::DrawImageOptions mul;
    mul.blend = engine::BlendMode::Multiply;
    engine::DrawImage(canvas, lightmap, mul);
    engine::DrawImage(canvas, vig, engine::DrawImageOptions{});
    benchmark::DoNotOptimize(canvas.Row(0));
  }
}
BENCHMARK(BM_LightingPlain)->Arg(5)->Arg(40)->Unit(benchmark::kMicrosecond);

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "lighting_bench: %s\n", why.c_str());
  std::exit(1);
}

// The frame benchmark's world: its snapshot on a walled map of 64-unit cells, the camera on
// the first player, a dozen updates so the projectiles carry their trails.
std::unique_ptr<Game> busiestGame(engine::HeadlessWindow& window, bool noLight) {
  const auto path =
      std::filesystem::path(__FILE__).parent_path() / ".." / "codec" / "data" / "snapshot.json";
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  auto snap = proto::DecodeSnapshot(text.str());
  if (!snap.ok() || snap->Players.empty()) die("bad snapshot");
  auto root = findAssetRoot(assetSearch::ForProcess());
  if (!root) die(root.error().message + " (build the assets target)");
  auto assets = loadAssetsFrom(*root);
  if (!assets) die(assets.error().message);

  GameDeps deps;
  deps.window = &window;
  deps.clock = Clock::Fixed(TimePoint{} + std::chrono::seconds(1000));
  deps.env = [noLight](const char* k) {
    return std::string(k) == "VANTREL_NOLIGHT" && noLight ? std::string("1") : std::string();
  };
  deps.newMusic = [](bool muted, double volume) {
    MusicDeps md;
    md.ctx = engine::AudioContext::Manual();
    return Music::Create(muted, volume, std::move(md));
  };
  auto made = NewGame("bench", "bench", std::move(deps));
  if (!made) die(made.error().message);
  std::unique_ptr<Game> g = std::move(made).value();
  g->assets = std::move(assets).value();
  proto::Welcome w;
  w.ID = snap->Players.front().ID;
  w.Cols = 56;
  w.Rows = 44;
  w.Cell = 64;
  w.WorldW = w.Cols * 64;
  w.WorldH = w.Rows * 64;
  w.Walk.assign(static_cast<std::size_t>(w.Cols * w.Rows), false);
  for (int64_t r = 1; r < w.Rows - 1; ++r) {
    for (int64_t c = 1; c < w.Cols - 1; ++c) {
      w.Walk[static_cast<std::size_t>(c + r * w.Cols)] = !(c % 5 == 0 && r % 4 == 0);
    }
  }
  for (int i = 0; i < 4; ++i) w.Stations.push_back({1000.0 + 120 * i, 500, static_cast<uint8_t>(i + 1)});
  g->handleWelcome(w);
  g->handleState(*snap);
  g->screen = screenGame;
  g->cam.camX = snap->Players.front().X;
  g->cam.camY = snap->Players.front().Y;
  {
    MutexLock lock(g->mu);
    for (int i = 0; i < 12; ++i) {
      moveWorld(g->view, g->myID, g->walkGrid(), 0, 0, g->cam.camX, g->cam.camY, g->clock.now(),
                kUpdateDt);
    }
  }
  return g;
}

// Argument 1: the no-light switch on (no lightmap, motes or vignette); 0: the full frame.
void BM_DrawGameBusiestLighting(benchmark::State& state) {
  engine::HeadlessWindow window;
  std::unique_ptr<Game> g = busiestGame(window, state.range(0) != 0);
  engine::Image canvas(kCanvasW, kCanvasH);
  g->Draw(canvas);
  for (auto _ : state) {
    g->Draw(canvas);
    benchmark::DoNotOptimize(canvas.Row(0));
  }
}
BENCHMARK(BM_DrawGameBusiestLighting)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantrel::client
