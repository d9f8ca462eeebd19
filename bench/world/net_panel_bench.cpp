// The network panel as a frame pays for it: the meter fed as the game loop and the snapshot
// reader feed it at 60 frames a second, and the panel drawn over a full canvas inside the HUD's
// shape cache scope. The clock moves 1/60 s per iteration, so the panel's picture is redrawn
// every fifteenth frame as in the game; BM_NetPanelRedraw redraws it every time, the worst frame.
#include <benchmark/benchmark.h>

#include <memory>

#include "client/hud/net_panel.h"
#include "engine/image.h"
#include "engine/shape_cache.h"
#include "engine/text.h"

namespace vantrel::client {
namespace {

struct PanelFrame {
  double t = 1000;
  NetMeter meter{[this] { return t; }};
  std::shared_ptr<engine::Font> font = engine::Font::FromMemory(engine::EmbeddedFontData()).value();
  engine::Image canvas{1280, 720};
  engine::ShapeCache shapes;
  NetPanelCache cache;
  int64_t frame = 0;

  PanelFrame() {
    canvas.Fill({60, 56, 70, 255});
    for (int i = 0; i < 600; ++i) feed();  // ten seconds of history
  }
  void feed() {
    ++frame;
    t += 1 / 60.0;
    net::ConnectionStats s;
    s.bytesReceived = static_cast<uint64_t>(frame) * 7000;
    s.bytesSent = static_cast<uint64_t>(frame) * 150;
    s.smoothedRtt = 0.023;
    s.rttVariation = 0.003;
    s.latestRtt = 0.020 + 0.001 * static_cast<double>(frame % 7);
    meter.Transport(s);
    meter.FrameTimes(0.0002 + 0.00001 * static_cast<double>(frame % 5), 0.0028);
    meter.InputSent();
    if (frame % 2 == 0) meter.SnapshotArrived();
  }
};

void BM_NetPanel(benchmark::State& state) {
  PanelFrame f;
  for (auto _ : state) {
    f.feed();
    engine::ShapeCacheScope scope(f.shapes);
    drawNetPanel(f.canvas, *f.font, f.meter, f.cache);
    benchmark::DoNotOptimize(f.canvas.Row(300));
  }
  state.counters["redraws"] = static_cast<double>(f.cache.rebuilds);
}
BENCHMARK(BM_NetPanel)->Unit(benchmark::kMicrosecond);

void BM_NetPanelRedraw(benchmark::State& state) {
  PanelFrame f;
  for (auto _ : state) {
    f.feed();
    f.cache.built = false;
    engine::ShapeCacheScope scope(f.shapes);
    drawNetPanel(f.canvas, *f.font, f.meter, f.cache);
    benchmark::DoNotOptimize(f.canvas.Row(300));
  }
}
BENCHMARK(BM_NetPanelRedraw)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vantrel::client
