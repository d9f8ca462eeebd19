// One whole game-screen frame (drawGame through Draw) of the busiest world: the codec
// benchmark's snapshot (4 players, 60 enemies, 80 projectiles and their events) on a walled
// map of 64-unit cells, with the generated sprite sheets. The goal is at most 4 ms a frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "client/draw/assets.h"
#include "client/shell/game.h"
#include "client/shell/music.h"
#include "engine/audio.h"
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

// The snapshot's world size in 64-unit cells: open floor with a border and a pillar every few
// cells, so many wall blocks are on screen.
proto::Welcome walledMap(const std::string& myID) {
  proto::Welcome w;
  w.ID = myID;
  w.Cols = 56;
  w.Rows = 44;
  w.Cell = 64;
  w.WorldW = 56 * 64;
  w.WorldH = 44 * 64;
  w.Walk.assign(static_cast<std::size_t>(w.Cols * w.Rows), false);
  for (int64_t r = 1; r < w.Rows - 1; ++r) {
    for (int64_t c = 1; c < w.Cols - 1; ++c) {
      w.Walk[static_cast<std::size_t>(c + r * w.Cols)] = !(c % 5 == 0 && r % 4 == 0);
    }
  }
  for (int i = 0; i < 4; ++i) w.Stations.push_back({1000.0 + 120 * i, 500, static_cast<uint8_t>(i + 1)});
  return w;
}

void BM_DrawGameBusiest(benchmark::State& state) {
  const proto::StateMsg snap = busiestSnapshot();
  if (snap.Players.empty()) die("the snapshot has no players");

  auto root = findAssetRoot(assetSearch::ForProcess());
  if (!root) die(root.error().message + " (build the assets target)");
  auto assets = loadAssetsFrom(*root);
  if (!assets) die(assets.error().message);

  engine::HeadlessWindow window;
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
  Game& game = *made.value();
  game.assets = std::move(assets).value();
  game.handleWelcome(walledMap(snap.Players.front().ID));
  game.handleState(snap);
  game.screen = screenGame;
  game.cam.camX = snap.Players.front().X;
  game.cam.camY = snap.Players.front().Y;

  engine::Image canvas(kCanvasW, kCanvasH);
  game.Draw(canvas);  // the first frame builds the cell images and the effect layer
  for (auto _ : state) {
    game.Draw(canvas);
    benchmark::DoNotOptimize(canvas.Row(0));
  }
}
BENCHMARK(BM_DrawGameBusiest)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantrel::client
