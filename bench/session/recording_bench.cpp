// The session recorder on the busiest snapshot stream (busy_stream.h): 30 snapshots a second,
// each the representative 35 KB snapshot moved on by one tick, integrated as a server moves its
// world, or a random walk (much harder to predict; kept to compare with what the recordings did
// before).
//   - RecorderBusyStream/<stream>: a minute of it through a SessionRecorder writing a file in
//     /tmp, paced at $VANTREL_RECORDING_SPEEDUP times real time (default 10). Counters: file
//     bytes per minute of stream, the compressor and writer threads' CPU per stream second (in
//     per cent of one core), the last-minute memory's size.
//   - RecordingLevels/<stream>/<level>/<frame seconds>/<minimum match>/<predicted>: the same
//     minute through the bare line format and zstd stream at other settings, to compare (one
//     thread, its CPU time); predicted 0 writes every snapshot whole (as recordings did before
//     predicted snapshots), 1 codes their numbers as the recorder does.
#include <benchmark/benchmark.h>
#include <simdjson.h>
#include <time.h>
#include <unistd.h>
#include <zstd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "client/session/number_predict.h"
#include "client/session/recording.h"
#include "busy_stream.h"

namespace vantrel::client {
namespace {

using busy::kRate;
using busy::Motion;
using busy::snapshotPath;
using busy::World;
constexpr int kStreamSeconds = 60;

using Stream = std::vector<std::shared_ptr<const std::string>>;

Stream makeStream(Motion motion) {
  Stream out;
  std::unique_ptr<World> world;
  if (!busy::LoadWorld(motion, world).empty()) return out;
  for (int i = 0; i < kRate * kStreamSeconds; ++i) out.push_back(std::make_shared<const std::string>(world->Next()));
  return out;
}

// A minute of each stream, made once.
const Stream& stream(Motion motion) {
  static const Stream integrated = makeStream(Motion::Integrated);
  static const Stream randomWalk = makeStream(Motion::RandomWalk);
  return motion == Motion::Integrated ? integrated : randomWalk;
}

size_t streamBytes(const Stream& snaps) {
  size_t n = 0;
  for (const auto& s : snaps) n += s->size();
  return n;
}

double cpuSeconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void RecorderBusyStream(benchmark::State& state, Motion motion) {
  const Stream& snaps = stream(motion);
  if (snaps.empty()) {
    state.SkipWithError(("cannot read " + snapshotPath()).c_str());
    return;
  }
  double speedup = 10;
  if (const char* env = std::getenv("VANTREL_RECORDING_SPEEDUP"); env && *env) speedup = std::max(1.0, std::atof(env));
  const std::string path = fmt::format("/tmp/vantrel-recording-bench-{}/busy.vrec", ::getpid());
  for (auto _ : state) {
    Expected<std::unique_ptr<RecordSink>> sink = OpenRecordFile(path);
    if (!sink) {
      state.SkipWithError(sink.error().message.c_str());
      return;
    }
    auto clock = std::make_shared<std::atomic<double>>(0.0);
    SessionRecorder::Options o;
    o.header = RecordingHeader{0, "localhost:7777", "bench"};
    o.sink = std::move(*sink);
    o.now = [clock] { return clock->load(); };
    auto rec = std::make_unique<SessionRecorder>(std::move(o));

    const double cpu0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < snaps.size(); ++i) {
      const double t = static_cast<double>(i) / kRate;
      std::this_thread::sleep_until(start + std::chrono::duration<double>(t / speedup));
      clock->store(t);
      rec->Add(RecordKind::Snapshot, snaps[i]);
    }
    Expected<std::string> lastMinute = rec->LastMinute();
    const bool recording = rec->Recording();
    rec.reset();  // the rest compressed and written, the file synced, the threads joined
    const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
    if (!recording) {
      state.SkipWithError("the recording stopped");
      return;
    }
    const double minutes = static_cast<double>(snaps.size()) / kRate / 60;
    const double fileBytes = static_cast<double>(std::filesystem::file_size(path));
    state.counters["bytes_per_minute"] = fileBytes / minutes;
    state.counters["raw_bytes_per_minute"] = static_cast<double>(streamBytes(snaps)) / minutes;
    state.counters["cpu_pct_of_core"] = 100 * cpu / (minutes * 60);
    state.counters["last_minute_bytes"] = lastMinute.ok() ? static_cast<double>(lastMinute->size()) : -1;
  }
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}
BENCHMARK_CAPTURE(RecorderBusyStream, integrated, Motion::Integrated)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(RecorderBusyStream, random_walk, Motion::RandomWalk)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The line format and the zstd stream alone at a given level, frame length (seconds) and
// minimum match length (0: the level's own), with a block flushed every second as the recorder
// does for the file; snapshots whole, or with their numbers predicted within each frame.
void RecordingLevels(benchmark::State& state, Motion motion) {
  const Stream& snaps = stream(motion);
  if (snaps.empty()) {
    state.SkipWithError(("cannot read " + snapshotPath()).c_str());
    return;
  }
  const int level = static_cast<int>(state.range(0));
  const int frameTicks = static_cast<int>(state.range(1)) * kRate;
  const bool predict = state.range(3) != 0;
  size_t compressed = 0;
  const double cpu0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  for (auto _ : state) {
    std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level);
    if (state.range(2) > 0) ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_minMatch, static_cast<int>(state.range(2)));
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1);
    std::string out(ZSTD_CStreamOutSize(), '\0');
    std::string line, minified, codedText;
    SnapshotPredictor predictor;
    compressed = 0;
    const auto pump = [&](std::string_view in, ZSTD_EndDirective mode) {
      ZSTD_inBuffer input{in.data(), in.size(), 0};
      size_t left = 0;
      do {
        ZSTD_outBuffer output{out.data(), out.size(), 0};
        left = ZSTD_compressStream2(cctx.get(), &output, &input, mode);
        compressed += output.pos;
      } while (mode == ZSTD_e_continue ? input.pos < input.size : left != 0);
    };
    for (size_t i = 0; i < snaps.size(); ++i) {
      const std::string& s = *snaps[i];
      minified.resize(s.size());
      size_t n = 0;
      if (simdjson::minify(s.data(), s.size(), minified.data(), n) != simdjson::SUCCESS) n = 0;
      if (i % frameTicks == 0) predictor.Reset();
      minified.resize(n);
      const bool coded = predict && predictor.Encode(minified, codedText);
      line = fmt::format(R"({{"at":{},"{}":)", std::round(static_cast<double>(i) * 1000 / kRate) / 1000,
                         coded ? "sp" : "s");
      line += coded ? codedText : minified;
      line += "}\n";
      pump(line, ZSTD_e_continue);
      const bool lastOfFrame = (i + 1) % frameTicks == 0 || i + 1 == snaps.size();
      if (lastOfFrame) {
        pump({}, ZSTD_e_end);
      } else if ((i + 1) % kRate == 0) {
        pump({}, ZSTD_e_flush);
      }
    }
  }
  const double minutes = static_cast<double>(snaps.size()) / kRate / 60;
  state.counters["bytes_per_minute"] = static_cast<double>(compressed) / minutes;
  state.counters["cpu_pct_of_core"] = 100 * (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0) / (minutes * 60);
}
BENCHMARK_CAPTURE(RecordingLevels, integrated, Motion::Integrated)
    ->ArgsProduct({{1, 3, 6, 9}, {2}, {0, 7}, {0, 1}})
    ->Args({3, 1, 7, 1})
    ->Args({3, 4, 7, 1})
    ->Args({3, 8, 7, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RecordingLevels, random_walk, Motion::RandomWalk)
    ->ArgsProduct({{3}, {2}, {0, 7}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantrel::client
