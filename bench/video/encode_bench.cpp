// Encoding a replay as a video, at 1280 × 720 and 60 frames a second, on one core (the encoder
// on one thread, the drawing and the mix on the calling one; run it under `taskset -c N` so the
// process has one core): frames a second and the multiple of real time.
//
// The recording is the codec benchmark's busy snapshot (4 players, 60 enemies, 80 projectiles,
// 20 zones and structures, ...) drawn together around the local player so all of it is on the
// screen, 30 snapshots a second, everything moving and the local player walking so the whole
// world scrolls: harder for the encoder than most real play.
//
//   Encode/<codec>: the encoder alone, over 60 frames drawn beforehand.
//   Export/<codec>: render-frame --video's whole export of one second (seeking to it aside):
//                   drawing, the music's mix and the encoder.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <zstd.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client/draw/assets.h"
#include "proto/codec.h"
#include "proto/control.h"
#include "proto/encode.h"
#include "replay_frames.h"
#include "video.h"
#include "video_encoder.h"

namespace vantrel::renderframe {
namespace {

namespace fs = std::filesystem;

constexpr double kRecordSeconds = 10;
constexpr double kClipFrom = 6;  // where the measured second starts

// Writes the busy recording; an error text, or empty.
std::string writeBusyRecording(const std::string& path) {
  std::ifstream in(VT_BENCH_SNAPSHOT, std::ios::binary);
  const std::string json((std::istreambuf_iterator<char>(in)), {});
  auto base = proto::DecodeSnapshot(json);
  if (!base) return "snapshot " + std::string(VT_BENCH_SNAPSHOT) + ": " + base.error().message;
  proto::StateMsg s = std::move(base).value();
  if (s.Players.empty()) return "the snapshot has no player";

  proto::Welcome w;
  w.ID = s.Players.front().ID;
  w.WorldW = w.WorldH = 3584;
  w.Cols = w.Rows = 56;
  w.Cell = 64;
  w.Walk.assign(56 * 56, true);
  const double cx = s.Players.front().X, cy = s.Players.front().Y;
  // Everything gathered around the local player: the world's middle mapped onto the screen.
  auto near = [&](double& x, double& y) {
    x = cx + (x - 1792) * 0.36;
    y = cy + (y - 1792) * 0.2;
  };
  for (auto& p : s.Players) near(p.X, p.Y);
  s.Players.front().X = cx;
  s.Players.front().Y = cy;
  for (auto& e : s.Enemies) near(e.X, e.Y);
  for (auto& p : s.Projectiles) near(p.X, p.Y);
  for (auto& z : s.Zones) near(z.X, z.Y);
  for (auto& st : s.Structures) near(st.X, st.Y);
  for (auto& n : s.Novas) near(n.X, n.Y);
  for (auto& m : s.Minions) near(m.X, m.Y);
  for (auto& o : s.Orbiters) near(o.X, o.Y);
  for (auto& e : s.EnemyProjectiles) near(e.X, e.Y);

  std::string lines = R"({"vantrel":"recording","v":1,"started":1700000000000,"addr":"bench:1","player":"bench"})"
                      "\n";
  auto add = [&](double at, char key, std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    lines += fmt::format(R"({{"at":{},"{}":{}}})", at, key, text) + "\n";
  };
  add(0.5, 'c', proto::EncodeEnvelope(proto::kMsgWelcome, w));
  const proto::StateMsg start = s;
  for (int tick = 0; tick < kRecordSeconds * 30; ++tick) {
    const double t = tick / 30.0;
    s.Tick = start.Tick + static_cast<uint64_t>(tick);
    for (size_t i = 0; i < s.Players.size(); ++i) s.Players[i].X = start.Players[i].X + 90 * t;
    for (size_t i = 0; i < s.Enemies.size(); ++i) {
      const double phase = static_cast<double>(i) * 0.7;
      s.Enemies[i].X = start.Enemies[i].X + 90 * t + 30 * std::cos(2 * t + phase);
      s.Enemies[i].Y = start.Enemies[i].Y + 30 * std::sin(2 * t + phase);
    }
    for (size_t i = 0; i < s.Projectiles.size(); ++i) {
      // Each flies for a second from where it was, then starts again.
      const double f = std::fmod(t + static_cast<double>(i) * 0.13, 1.0);
      s.Projectiles[i].X = start.Projectiles[i].X + 90 * t + start.Projectiles[i].VX * f * 0.5;
      s.Projectiles[i].Y = start.Projectiles[i].Y + start.Projectiles[i].VY * f * 0.5;
    }
    add(0.5 + t, 's', proto::EncodeJson(s));
    // A failed cast and a boss's fall happen once, not in every snapshot (each starts a stinger).
    s.CastFX.clear();
    s.BossDefeat.clear();
  }
  std::string z(ZSTD_compressBound(lines.size()), '\0');
  z.resize(ZSTD_compress(z.data(), z.size(), lines.data(), lines.size(), 3));
  std::ofstream(path, std::ios::binary) << z;
  return {};
}

// The busy recording in a folder of its own, and a second of its frames drawn; gone with it.
struct Fixture {
  fs::path dir = fs::temp_directory_path() / ("vantrel-video-bench-" + std::to_string(getpid()));
  std::string error;
  std::string recording;
  std::string assets;
  std::vector<engine::Image> frames;

  explicit Fixture(bool drawFrames) {
    fs::create_directories(dir);
    recording = (dir / "busy.jsonl.zst").string();
    if (error = writeBusyRecording(recording); !error.empty()) return;
    auto root = client::findAssetRoot(client::assetSearch::ForProcess());
    if (!root) {
      error = root.error().message;
      return;
    }
    assets = *root;
    if (!drawFrames) return;
    auto source = ReplayFrames::Open(recording, assets, false);
    if (!source) {
      error = source.error().message;
      return;
    }
    (*source)->SeekTo(std::llround(kClipFrom * 60));
    for (int i = 0; i < 60; ++i, (*source)->Next()) {
      frames.emplace_back(1280, 720);
      (*source)->Draw(frames.back());
    }
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void Encode(benchmark::State& state, const char* ext) {
  Fixture f(true);
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  const std::string out = (f.dir / (std::string("encode.") + ext)).string();
  std::vector<float> silence(800 * 2, 0.0f);
  for (auto _ : state) {
    VideoEncoderOptions o;
    o.path = out;
    o.threads = 1;
    auto enc = VideoEncoder::Create(o);
    if (!enc) return state.SkipWithError(enc.error().message.c_str());
    for (const engine::Image& frame : f.frames) {
      if (auto err = (*enc)->AddFrame(frame)) return state.SkipWithError(err->message.c_str());
      if (auto err = (*enc)->AddAudio(silence.data(), 800)) return state.SkipWithError(err->message.c_str());
    }
    if (auto err = (*enc)->Finish()) return state.SkipWithError(err->message.c_str());
  }
  const double frames = static_cast<double>(state.iterations() * f.frames.size());
  state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["x_realtime"] = benchmark::Counter(frames / 60, benchmark::Counter::kIsRate);
  state.counters["Mbit_per_s"] = static_cast<double>(fs::file_size(out)) * 8 / 1e6;
}

void Export(benchmark::State& state, const char* ext) {
  Fixture f(false);
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  double encodeSeconds = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    VideoExportOptions o;
    o.replayPath = f.recording;
    o.outPath = (f.dir / (std::string("export.") + ext)).string();
    o.assetsDir = f.assets;
    o.from = kClipFrom;
    o.to = kClipFrom + 1;
    o.threads = 1;
    double elapsed = 0;
    o.progress = [&](const VideoProgress& p) {
      if (p.phase == VideoProgress::Done) elapsed = p.elapsed;
    };
    if (auto err = ExportReplayVideo(o)) return state.SkipWithError(err->message.c_str());
    encodeSeconds += elapsed;
    frames += 60;
  }
  // The encoding phase alone: the seek to the clip is the replay's cost, measured with it.
  state.counters["fps"] = static_cast<double>(frames) / encodeSeconds;
  state.counters["x_realtime"] = static_cast<double>(frames) / 60 / encodeSeconds;
}

BENCHMARK_CAPTURE(Encode, vp9_webm, "webm")->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(Encode, h264_mp4, "mp4")->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(Export, vp9_webm, "webm")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Export, h264_mp4, "mp4")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace vantrel::renderframe
