// The world view's per-snapshot and per-update cost on a representative world: the codec
// benchmark's snapshot (4 players, 60 enemies, 80 projectiles and their events) merged into a
// warm view, and one update's ageing and movement over the result. Each also reports the heap
// allocations it makes per iteration.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "client/shell/game.h"
#include "client/session/net.h"
#include "client/world/predict.h"
#include "client/world/world_view.h"
#include "proto/codec.h"

namespace {

std::atomic<long> gAllocs{0};

}  // namespace

// Counting allocator for the whole executable. Kept out of line so that the compiler does not
// pair the frees below with the new-expressions it inlines them into.
__attribute__((noinline)) void* operator new(std::size_t n) {
  gAllocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace vantrel::client {
namespace {

using namespace std::chrono_literals;

const TimePoint kT0 = TimePoint{} + 1000s;
constexpr double kDt = 1.0 / 60;

proto::StateMsg representativeSnapshot() {
  const auto path =
      std::filesystem::path(__FILE__).parent_path() / ".." / "codec" / "data" / "snapshot.json";
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "world_bench: cannot read %s\n", path.c_str());
    std::exit(1);
  }
  std::ostringstream text;
  text << in.rdbuf();
  auto msg = proto::DecodeSnapshot(text.str());
  if (!msg.ok()) {
    std::fprintf(stderr, "world_bench: %s\n", msg.error().message.c_str());
    std::exit(1);
  }
  return std::move(msg).value();
}

// The effects one snapshot leaves are aged away by the updates in a real session; here they
// are dropped before each merge so the lists stay the size of one snapshot's events.
void dropEvents(WorldView& w) {
  w.fx.clear();
  w.castFX.clear();
  w.beamFX.clear();
  w.bursts.clear();
  w.hitParticles.clear();
  w.floatNums.clear();
}

void BM_MergeWarm(benchmark::State& state) {
  const proto::StateMsg snap = representativeSnapshot();
  const Clock clock = Clock::Fixed(kT0);
  const std::function<void(std::string_view)> stinger = [](std::string_view) {};
  WorldView w;
  for (int i = 0; i < 3; ++i) {
    dropEvents(w);
    mergeSnapshot(w, snap, "p1", clock, stinger);
  }
  const long before = gAllocs.load();
  for (auto _ : state) {
    dropEvents(w);
    mergeSnapshot(w, snap, "p1", clock, stinger);
    benchmark::DoNotOptimize(w.players.size());
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(gAllocs.load() - before),
                                                benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MergeWarm)->Unit(benchmark::kMicrosecond);

void BM_UpdateStep(benchmark::State& state) {
  const proto::StateMsg snap = representativeSnapshot();
  const Clock clock = Clock::Fixed(kT0);
  WorldView w;
  mergeSnapshot(w, snap, "p1", clock, {});
  std::vector<bool> walk(112 * 88, true);  // the whole world walkable, so every test runs
  const WalkGrid grid{112, 88, 32, &walk};
  double camX = 0, camY = 0;
  for (int i = 0; i < 20; ++i) {  // fill the trails
    ageEffects(w, clock, kDt);
    moveWorld(w, "p1", grid, 0.6, 0.8, camX, camY, kT0, kDt);
  }
  const long before = gAllocs.load();
  for (auto _ : state) {
    w.shakeTime = 0.3;  // keep the shake running
    ageEffects(w, clock, kDt);
    moveWorld(w, "p1", grid, 0.6, 0.8, camX, camY, kT0, kDt);
    benchmark::DoNotOptimize(camX);
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(gAllocs.load() - before),
                                                benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_UpdateStep)->Unit(benchmark::kMicrosecond);

// One whole game-screen update of the Game with that world: the input record encoded and
// written (to a session that drops it), the spell keys, the ageing, the music step and the
// movement, with a key held so prediction and the input flags are exercised.
void BM_GameUpdate(benchmark::State& state) {
  const proto::StateMsg snap = representativeSnapshot();
  engine::HeadlessWindow window;
  GameDeps deps;
  deps.window = &window;
  deps.clock = Clock::Fixed(kT0);
  deps.env = [](const char*) { return std::string(); };
  deps.newMusic = [](bool muted, double volume) {
    MusicDeps md;
    md.ctx = engine::AudioContext::Manual();
    return Music::Create(muted, volume, std::move(md));
  };
  auto made = NewGame("bench:7777", "bench", std::move(deps));
  if (!made) {
    state.SkipWithError(made.error().message.c_str());
    return;
  }
  Game& game = **made;
  game.screen = screenGame;
  {
    MutexLock lock(game.mu);
    game.myID = "p1";
    game.net = std::make_shared<Net>([](const std::string&) -> Status { return std::nullopt; });
  }
  game.handleState(snap);
  engine::Input in;
  in.held[static_cast<int>(engine::Key::ArrowRight)] = true;
  for (int i = 0; i < 20; ++i) game.Update(in);
  for (auto _ : state) {
    game.Update(in);
    benchmark::DoNotOptimize(game.cam.camX);
  }
}
BENCHMARK(BM_GameUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vantrel::client
