// One whole game-screen frame (drawGame through Draw) of the busiest world: the codec
// benchmark's snapshot (4 players, 60 enemies, 80 projectiles and their events) on a walled
// map of 64-unit cells, with the generated sprite sheets: its projectiles with trails, zones,
// walls, structures, minions, novas, beams, hits and numbers. The goal is at most 3 ms a frame.
// Beside it, the HUD layers alone on the same world with everything they can show at once
// (goal: at most 0.3 ms a frame). And the hostile frames, each the busiest world plus what a
// server could send to make a frame costly.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "client/draw/assets.h"
#include "client/draw/fx_layer.h"
#include "client/draw/lighting.h"
#include "client/hud/narration.h"
#include "client/hud/status_hud.h"
#include "client/shell/game.h"
#include "client/shell/music.h"
#include "engine/audio.h"
#include "engine/shape_cache.h"
#include "core/splitmix64.h"
#include "engine/window.h"
#include "proto/codec.h"

namespace vantrel::client {
namespace {

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "frame_bench: %s\n", why.c_str());
  std::exit(1);
}

proto::StateMsg busiestSnapshot() {
  const auto path =
      std::filesystem::path(__FILE__).parent_path() / ".." / "codec" / "data" / "snapshot.json";
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  auto msg = proto::DecodeSnapshot(text.str());
  if (!msg.ok()) die(msg.error().message);
  return std::move(msg).value();
}

// The snapshot's world size in 64-unit cells (times `scale` on each axis): open floor with a
// border and a pillar every few cells, so many wall blocks are on screen.
proto::Welcome walledMap(const std::string& myID, int64_t scale = 1) {
  proto::Welcome w;
  w.ID = myID;
  w.Cols = 56 * scale;
  w.Rows = 44 * scale;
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
  return w;
}

// A Game on the game screen with the busiest world merged and the camera on its first player,
// drawing for `window`, which must outlive it. mapScale widens the map on both axes around the
// same world.
std::unique_ptr<Game> busiestGame(engine::HeadlessWindow& window, int64_t mapScale = 1,
                                  void (*edit)(proto::StateMsg&) = nullptr) {
  proto::StateMsg snap = busiestSnapshot();
  if (edit != nullptr) edit(snap);
  if (snap.Players.empty()) die("the snapshot has no players");

  auto root = findAssetRoot(assetSearch::ForProcess());
  if (!root) die(root.error().message + " (build the assets target)");
  auto assets = loadAssetsFrom(*root);
  if (!assets) die(assets.error().message);

  GameDeps deps;
  deps.window = &window;
  deps.clock = Clock::Fixed(TimePoint{} + std::chrono::seconds(1000));
  deps.env = [](const char*) { return std::string(); };
  deps.newMusic = [](bool muted, double volume) {
    MusicDeps md;
    md.ctx = engine::AudioContext::Manual();
    return Music::Create(muted, volume, std::move(md));
  };
  auto made = NewGame("bench", "bench", std::move(deps));
  if (!made) die(made.error().message);
  std::unique_ptr<Game> g = std::move(made).value();
  g->assets = std::move(assets).value();
  g->handleWelcome(walledMap(snap.Players.front().ID, mapScale));
  g->handleState(snap);
  g->screen = screenGame;
  g->cam.camX = snap.Players.front().X;
  g->cam.camY = snap.Players.front().Y;
  // A dozen updates, so the projectiles carry their full trails.
  {
    MutexLock lock(g->mu);
    for (int i = 0; i < 12; ++i) {
      moveWorld(g->view, g->myID, g->walkGrid(), 0, 0, g->cam.camX, g->cam.camY, g->clock.now(),
                kUpdateDt);
    }
  }
  return g;
}

// Argument: how many times wider and taller the map is (4: 16 times the area, the same world
// on screen); the frame's cost should follow the screen, not the map.
void BM_DrawGameBusiest(benchmark::State& state) {
  engine::HeadlessWindow window;
  std::unique_ptr<Game> g = busiestGame(window, state.range(0));
  Game& game = *g;
  engine::Image canvas(kCanvasW, kCanvasH);
  game.Draw(canvas);  // the first frame builds the cell images and the effect layer
  for (auto _ : state) {
    game.Draw(canvas);
    benchmark::DoNotOptimize(canvas.Row(0));
  }
}
BENCHMARK(BM_DrawGameBusiest)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// Hostile frames: the busiest world with what a server could send to make one frame costly,
// each case beside the busiest frame in the same run. The goal is each within twice the
// busiest frame. Counters: the lights the lightmap summed and the pixels it summed, and the
// orbiters, projectiles of both sides and novas the spell layer drew, per frame.
namespace hostile {

// A point within `spread` world units of the first player, the same on every run.
void near(const proto::StateMsg& s, core::SplitMix64& g, double spread, double& x, double& y) {
  x = s.Players.front().X + (g.NextDouble() * 2 - 1) * spread;
  y = s.Players.front().Y + (g.NextDouble() * 2 - 1) * spread;
}

proto::Bytes someElements(const proto::StateMsg& s) {
  return s.Projectiles.empty() ? proto::Bytes{} : s.Projectiles.front().Elements;
}

// One perk name of 2 MB on the local player.
void hugePerk(proto::StateMsg& s) {
  std::string name;
  while (name.size() < (std::size_t{2} << 20)) name += "Ember Heart ";
  s.Players.front().Perks.push_back(std::move(name));
}

// 4,000 novas of radius 100,000 around the player.
void hugeNovas(proto::StateMsg& s) {
  core::SplitMix64 g(1);
  for (int i = 0; i < 4000; ++i) {
    proto::NovaSnap n;
    n.ID = "hn" + std::to_string(i);
    near(s, g, 400, n.X, n.Y);
    n.CurRadius = n.MaxRadius = 100000;
    n.Elements = someElements(s);
    s.Novas.push_back(std::move(n));
  }
}

// 4,096 permanent crates of radius 400 on and around the screen.
void hugeCrates(proto::StateMsg& s) {
  core::SplitMix64 g(2);
  for (int i = 0; i < 4096; ++i) {
    proto::StructureSnap c;
    c.ID = "hc" + std::to_string(i);
    near(s, g, 800, c.X, c.Y);
    c.Radius = 400;
    c.Permanent = true;
    c.Prop = "crate";
    s.Structures.push_back(std::move(c));
  }
}

// 4,000 zones of radius 100,000 around the player.
void hugeZones(proto::StateMsg& s) {
  core::SplitMix64 g(3);
  for (int i = 0; i < 4000; ++i) {
    proto::ZoneSnap z;
    z.ID = "hz" + std::to_string(i);
    near(s, g, 400, z.X, z.Y);
    z.Radius = 100000;
    z.Remaining = 5;
    z.Elements = someElements(s);
    s.Zones.push_back(std::move(z));
  }
}

// 12,000 small lights on screen: projectiles, enemy projectiles and orbiters.
void manyLights(proto::StateMsg& s) {
  core::SplitMix64 g(4);
  for (int i = 0; i < 4000; ++i) {
    proto::ProjectileSnap p;
    p.ID = "lp" + std::to_string(i);
    near(s, g, 340, p.X, p.Y);
    p.Elements = someElements(s);
    s.Projectiles.push_back(std::move(p));
    proto::EnemyProjectileSnap e;
    e.ID = "le" + std::to_string(i);
    near(s, g, 340, e.X, e.Y);
    s.EnemyProjectiles.push_back(std::move(e));
    proto::OrbiterSnap o;
    o.ID = "lo" + std::to_string(i);
    near(s, g, 340, o.X, o.Y);
    o.Radius = 6;
    o.Elements = someElements(s);
    s.Orbiters.push_back(std::move(o));
  }
}

}  // namespace hostile

void BM_DrawGameHostile(benchmark::State& state, void (*edit)(proto::StateMsg&)) {
  engine::HeadlessWindow window;
  std::unique_ptr<Game> g = busiestGame(window, 1, edit);
  engine::Image canvas(kCanvasW, kCanvasH);
  g->Draw(canvas);
  for (auto _ : state) {
    g->Draw(canvas);
    benchmark::DoNotOptimize(canvas.Row(0));
  }
  const lightingStats& l = g->drawCaches().lighting.stats;
  state.counters["lights"] = static_cast<double>(l.lightsSummed);
  state.counters["light_px"] = static_cast<double>(l.pixelsSummed);
  const SpellFXFrame& fx = g->drawCaches().spellFX;
  state.counters["spell_fx"] = static_cast<double>(
      fx.orbiters.size() + fx.enemyProjectiles.size() + fx.projectiles.size() + fx.novas.size());
}
BENCHMARK_CAPTURE(BM_DrawGameHostile, none, nullptr)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DrawGameHostile, perk_2mb, hostile::hugePerk)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DrawGameHostile, novas_4000_huge, hostile::hugeNovas)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DrawGameHostile, crates_4096_huge, hostile::hugeCrates)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DrawGameHostile, zones_4000_huge, hostile::hugeZones)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DrawGameHostile, lights_12000, hostile::manyLights)->Unit(benchmark::kMillisecond);

// The same frame with the no-light switch off (0) and on (1), in the same run, so the cost of
// the lighting step (lightmap, motes, vignette) reads as their difference.
void BM_DrawGameBusiestLighting(benchmark::State& state) {
  engine::HeadlessWindow window;
  std::unique_ptr<Game> g = busiestGame(window);
  g->noLight = state.range(0) != 0;
  engine::Image canvas(kCanvasW, kCanvasH);
  g->Draw(canvas);
  for (auto _ : state) {
    g->Draw(canvas);
    benchmark::DoNotOptimize(canvas.Row(0));
  }
}
BENCHMARK(BM_DrawGameBusiestLighting)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The HUD layers of one frame: the spell HUD with a full queue and the snapshot's status
// effects, the status bar with perks and the frame counter, a toast and a story beat being typed.
// Argument 1: also the misfire flash and the boss fanfare the snapshot's events start, two
// full-canvas fills; 0: without them, as on most frames. With `cached`, inside the shape cache
// scope the frame opens for its HUD steps; without, every shape and text is converted anew (the
// reference the cache is measured against).
void hudLayers(benchmark::State& state, bool cached) {
  engine::HeadlessWindow window;
  std::unique_ptr<Game> g = busiestGame(window);
  Game& game = *g;
  game.settings.ShowFPS = true;
  std::optional<StatusPlayer> me;
  int64_t dungeon = 0, phase = 0;
  const std::string toast = "Frequency attuned: Lightning";
  {
    MutexLock lock(game.mu);
    game.cast.elementQueue = {game::kWater, game::kLightning};
    if (state.range(0) == 0) game.view.failureFlashTime = game.view.bossFanfareTime = 0;
    dungeon = game.view.dungeon;
    phase = game.view.phase;
    viewPlayer* p = game.localPlayer();
    if (!p) die("no local player");
    p->snap.Perks = {"Quick Hands", "Stone Skin", "Ember Heart", "Tidal Focus",
                     "Static Step", "Deep Roots", "Long Fuse", "Warm Blood"};
    me = statusPlayerOf(p->snap);
  }
  game.narration.narrActive = openingBeat(0);
  game.narration.narrStart = game.clock.now() - std::chrono::milliseconds(700);

  engine::Image canvas(kCanvasW, kCanvasH);
  canvas.Fill({15, 12, 20, 255});
  for (auto _ : state) {
    std::optional<engine::ShapeCacheScope> hud;
    if (cached) hud.emplace(game.hudShapes);
    game.drawOnboardingHint(canvas);
    game.drawSpellHUD(canvas);
    game.drawHUD(canvas, dungeon, phase, me);
    drawToastPanel(canvas, *game.font, toast, 0.5);
    drawNarration(game, canvas);
    benchmark::DoNotOptimize(canvas.Row(0));
  }
}
void BM_HudLayers(benchmark::State& state) { hudLayers(state, true); }
void BM_HudLayersUncached(benchmark::State& state) { hudLayers(state, false); }
BENCHMARK(BM_HudLayers)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HudLayersUncached)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vantrel::client
