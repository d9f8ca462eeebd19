// Replays of synthetic recordings of the busiest stream (busy_recording.h: 30 snapshots of
// 35 KB a second), 2, 10 and 60 minutes long, made once per run (the shorter ones are the
// first minutes of the hour) in a folder under /tmp that is removed at the end:
//   - ReplayOpen/<minutes>: opening (the index pass over the file). Counters: file MB, frames.
//   - ReplayFastForward/<minutes>: playing from the first step to the last on this thread, the
//     snapshots decoded and merged and the game updated, nothing drawn. Counter: how many times
//     real time.
//   - ReplayWindow/<minutes>: a replay as the window runs it (its worker gathering the
//     checkpoints, a few seconds played and drawn, seeks to far places through the worker).
//     Counters: the peak memory the replay added to the process (resident, from a high-water
//     mark reset before it; the Game and its sprite sheets included), its ratio to the 2-minute
//     recording's, the seconds until every checkpoint was gathered, and the seeks' times once
//     they were: the mean and the longest over 12 places at random and 4 just before a
//     checkpoint.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "../../tools/render-frame/render_scene.h"
#include "busy_recording.h"
#include "client/draw/assets.h"
#include "client/shell/replay.h"

namespace vantrel::client {
namespace {

constexpr int kLengths[] = {2, 10, 60};

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The recordings, written on first use and removed when the run ends.
struct Recordings {
  std::filesystem::path dir = fmt::format("/tmp/vantrel-replay-bench-{}", ::getpid());
  std::map<int, std::string> paths;
  std::string error;
  Recordings() {
    std::vector<int> minutes(std::begin(kLengths), std::end(kLengths));
    const double t0 = now();
    const std::vector<std::string> made = busy::WriteBusyRecordings(dir, minutes, error);
    for (size_t i = 0; i < made.size(); ++i) paths[minutes[i]] = made[i];
    if (error.empty()) std::fprintf(stderr, "replay bench: recordings written in %.1f s\n", now() - t0);
  }
  ~Recordings() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const Recordings& recordings() {
  static const Recordings r;
  return r;
}

std::string assetsDir() {
  auto root = findAssetRoot(assetSearch::ForProcess());
  return root ? *root : std::string();
}

// The resident set's high-water mark of this process, in bytes, and a way to start it afresh
// from what is resident now (freed memory first given back to the system).
size_t peakResident() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}
size_t resetPeak() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  return peakResident();
}

// A replaying headless Game, as render-frame makes one.
struct Rig {
  engine::HeadlessWindow window;
  std::unique_ptr<Game> game;
  Replay* replay = nullptr;
  std::string error;
  explicit Rig(const std::string& path) {
    auto open = OpenReplay(path);
    if (!open) {
      error = open.error().message;
      return;
    }
    auto made = renderframe::NewFrameGame(window, MakeReplayClock(open->clock), assetsDir(), false);
    if (!made) {
      error = made.error().message;
      return;
    }
    game = std::move(made).value();
    game->music.reset();  // nothing is heard here
    game->replay = std::make_unique<Replay>(open->recording, open->clock);
    replay = game->replay.get();
    replay->Start(*game);
  }
  ~Rig() { game.reset(); }
  void update() { game->Update(engine::Input{}); }
};

bool ready(benchmark::State& state, int minutes, std::string* path) {
  const Recordings& r = recordings();
  if (!r.error.empty()) {
    state.SkipWithError(r.error.c_str());
    return false;
  }
  if (assetsDir().empty()) {
    state.SkipWithError("no generated sprite sheets");
    return false;
  }
  *path = r.paths.at(minutes);
  return true;
}

void ReplayOpen(benchmark::State& state) {
  std::string path;
  if (!ready(state, static_cast<int>(state.range(0)), &path)) return;
  size_t frames = 0;
  for (auto _ : state) {
    auto open = OpenReplay(path);
    if (!open) {
      state.SkipWithError(open.error().message.c_str());
      return;
    }
    frames = open->recording->index.frames.size();
  }
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(ReplayOpen)->Arg(2)->Arg(10)->Arg(60)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReplayFastForward(benchmark::State& state) {
  std::string path;
  if (!ready(state, static_cast<int>(state.range(0)), &path)) return;
  double speed = 0;
  for (auto _ : state) {
    Rig rig(path);
    if (!rig.error.empty()) {
      state.SkipWithError(rig.error.c_str());
      return;
    }
    const double t0 = now();
    rig.replay->SeekTo(*rig.game, rig.replay->LastStep());
    const double seconds = now() - t0;
    speed = (rig.replay->SecondsAt(rig.replay->LastStep()) - rig.replay->SecondsAt(rig.replay->FirstStep())) / seconds;
    state.SetIterationTime(seconds);
  }
  state.counters["times_real_time"] = speed;
}
BENCHMARK(ReplayFastForward)->Arg(2)->Arg(10)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond)->UseManualTime();

// What the 2-minute recording's window replay added at its peak, for the ratios.
double peakOfShortest = 0;

void ReplayWindow(benchmark::State& state) {
  const int minutes = static_cast<int>(state.range(0));
  std::string path;
  if (!ready(state, minutes, &path)) return;
  for (auto _ : state) {
    const size_t base = resetPeak();
    double gathered = 0, seekMean = 0, seekMax = 0;
    {
      const double t0 = now();
      Rig rig(path);
      if (!rig.error.empty()) {
        state.SkipWithError(rig.error.c_str());
        return;
      }
      Replay& replay = *rig.replay;
      replay.RunInBackground(*rig.game);
      engine::Image canvas(kCanvasW, kCanvasH);
      for (int i = 0; i < 180; ++i) {  // three seconds of play, drawn, while the worker gathers
        rig.update();
        rig.game->Draw(canvas);
      }
      while (replay.CheckpointSteps().size() < replay.CheckpointSlots()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      gathered = now() - t0;
      // Seeks through the worker, as the keys and the control server ask for them: to 12 places
      // at random over the recording, and to 4 just before a checkpoint (the longest way from
      // the one before it).
      std::vector<int64_t> places;
      const int64_t first = replay.FirstStep(), last = replay.LastStep();
      std::mt19937 rng(7);
      for (int i = 0; i < 12; ++i) places.push_back(std::uniform_int_distribution<int64_t>(first, last)(rng));
      const std::vector<int64_t> kept = replay.CheckpointSteps();
      for (size_t i = 1; i <= 4 && i < kept.size(); ++i) places.push_back(kept[i * (kept.size() - 1) / 4] - 1);
      std::shuffle(places.begin(), places.end(), rng);
      for (const int64_t step : places) {
        const double s0 = now();
        rig.game->debug.replaySeek.store(step);
        rig.update();
        while (replay.Seeking()) {
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          rig.update();
        }
        const double took = now() - s0;
        seekMean += took / static_cast<double>(places.size());
        seekMax = std::max(seekMax, took);
        rig.game->Draw(canvas);
      }
    }
    const double peak = static_cast<double>(peakResident() - base);
    if (minutes == kLengths[0]) peakOfShortest = peak;
    state.counters["peak_MB"] = peak / 1e6;
    if (peakOfShortest > 0) state.counters["peak_vs_2min"] = peak / peakOfShortest;
    state.counters["checkpoints_s"] = gathered;
    state.counters["seek_mean_s"] = seekMean;
    state.counters["seek_max_s"] = seekMax;
  }
}
BENCHMARK(ReplayWindow)->Arg(2)->Arg(10)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace vantrel::client
