// The network meter's figures and histories, and the panel that shows them.
#include "client/hud/net_panel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "engine/image.h"
#include "engine/text.h"

namespace vantrel::client {
namespace {

using ::testing::HasSubstr;

// A meter on a clock the test moves.
struct MeterOnClock {
  double t = 100;
  NetMeter meter{[this] { return t; }};
};

net::ConnectionStats stats(uint64_t in, uint64_t out, double srtt = 0, double var = 0, double latest = 0,
                           uint64_t lost = 0) {
  net::ConnectionStats s;
  s.bytesReceived = in;
  s.bytesSent = out;
  s.smoothedRtt = srtt;
  s.rttVariation = var;
  s.latestRtt = latest;
  s.packetsLost = lost;
  return s;
}

TEST(NetMeter, SnapshotRateAndJitterFollowTheArrivals) {
  struct Case {
    double period;      // seconds between arrivals
    double alternation; // every other arrival this much late, the others as much early
    double rate, jitterMs;
  };
  const Case cases[] = {
      {1.0 / 30, 0.005, 30, 10},  // intervals of 23.3 and 43.3 ms: 10 ms from their mean
      {1.0 / 30, 0, 30, 0},
      {1.0 / 20, 0.002, 20, 4},
      {0.1, 0, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "period " << c.period << " alternation " << c.alternation);
    MeterOnClock m;
    const double start = m.t;
    double last = start;
    for (int k = 0; k < static_cast<int>(6 / c.period); ++k) {
      last = start + k * c.period + (k % 2 == 0 ? c.alternation : -c.alternation);
      m.t = last;
      m.meter.SnapshotArrived();
    }
    m.t = last + c.period / 2;  // between arrivals, away from the window's edge
    const NetPanelFigures f = m.meter.Figures();
    EXPECT_NEAR(f.snapshotsPerSecond, c.rate, 1e-9);
    EXPECT_NEAR(f.snapshotJitterMs, c.jitterMs, 1e-6);

    m.t = last + kNetRateWindow + 0.01;  // the stream stopped
    EXPECT_EQ(m.meter.Figures().snapshotsPerSecond, 0);
  }
}

TEST(NetMeter, InputRateCountsTheLastWindow) {
  MeterOnClock m;
  for (int k = 0; k < 180; ++k) {
    m.t = 100 + k / 60.0;
    m.meter.InputSent();
  }
  m.t += 1 / 120.0;
  EXPECT_NEAR(m.meter.Figures().inputsPerSecond, 60, 1e-9);
  m.t += 1;  // half the window without inputs
  EXPECT_NEAR(m.meter.Figures().inputsPerSecond, 30, 0.5);
}

TEST(NetMeter, TransportGivesRoundTripLossAndByteRates) {
  MeterOnClock m;
  NetPanelFigures f = m.meter.Figures();
  EXPECT_TRUE(f.noConnection);
  EXPECT_THAT(netPanelLines(f)[0], HasSubstr("no connection"));

  m.meter.Transport(stats(1000, 100, 0.0234, 0.0031, 0.025, 0));
  f = m.meter.Figures();
  EXPECT_FALSE(f.noConnection);
  EXPECT_EQ(f.bytesInPerSecond, 0);  // one sample is no rate yet

  m.t += 1;
  m.meter.Transport(stats(413000, 9100, 0.0234, 0.0031, 0.021, 3));
  f = m.meter.Figures();
  EXPECT_NEAR(f.rttMs, 23.4, 1e-9);
  EXPECT_NEAR(f.rttVariationMs, 3.1, 1e-9);
  EXPECT_NEAR(f.latestRttMs, 21, 1e-9);
  EXPECT_EQ(f.packetsLost, 3u);
  EXPECT_NEAR(f.bytesInPerSecond, 412000, 1e-6);
  EXPECT_NEAR(f.bytesOutPerSecond, 9000, 1e-6);
  const auto lines = netPanelLines(f);
  EXPECT_EQ(lines[0], "RTT 23.4 ms \xc2\xb1 3.1");
  EXPECT_EQ(lines[1], "lost 3");
  EXPECT_EQ(lines[4], "in 412 KB/s  out 9 KB/s");

  // Samples every frame: each rate spans at least half a second, so it stays steady.
  for (int k = 1; k <= 120; ++k) {
    m.t += 1 / 60.0;
    m.meter.Transport(stats(413000 + 2000 * k, 9100 + 100 * k, 0.02, 0.001, 0.02));
    if (k > 40) {
      f = m.meter.Figures();
      ASSERT_NEAR(f.bytesInPerSecond, 120000, 1) << k;
      ASSERT_NEAR(f.bytesOutPerSecond, 6000, 1) << k;
    }
  }

  // A new connection starts its counters at zero: no negative or huge rate.
  m.t += 0.1;
  m.meter.Transport(stats(500, 50));
  EXPECT_EQ(m.meter.Figures().bytesInPerSecond, 0);
  m.t += 1;
  m.meter.Transport(stats(1500, 150));
  EXPECT_NEAR(m.meter.Figures().bytesInPerSecond, 1000, 1e-6);

  m.meter.ResetTransport();
  EXPECT_TRUE(m.meter.Figures().noConnection);
}

TEST(NetMeter, FrameTimesAreSmoothedAndBadValuesIgnored) {
  MeterOnClock m;
  m.meter.FrameTimes(0.001, 0.003);
  for (int k = 0; k < 5; ++k) m.meter.FrameTimes(0.001, 0.003);
  NetPanelFigures f = m.meter.Figures();
  EXPECT_NEAR(f.updateMs, 1, 1e-9);
  EXPECT_NEAR(f.drawMs, 3, 1e-9);

  m.meter.FrameTimes(0.011, 0.003);  // one slow update moves the figure only part of the way
  f = m.meter.Figures();
  EXPECT_GT(f.updateMs, 1.5);
  EXPECT_LT(f.updateMs, 5);
  for (int k = 0; k < 200; ++k) m.meter.FrameTimes(0.002, 0.003);
  EXPECT_NEAR(m.meter.Figures().updateMs, 2, 1e-3);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  m.meter.FrameTimes(nan, 0.003);
  m.meter.FrameTimes(0.002, -1);
  m.meter.Correction(0.7);
  m.meter.Correction(nan);
  m.meter.Correction(-2);
  f = m.meter.Figures();
  EXPECT_NEAR(f.updateMs, 2, 1e-3);
  EXPECT_NEAR(f.drawMs, 3, 1e-3);
  EXPECT_EQ(f.correction, 0.7);
  EXPECT_EQ(netPanelLines(f)[5], "correction 0.7");
  EXPECT_EQ(netPanelLines(f)[6], "update 2.00 ms  draw 3.00 ms");
}

TEST(NetMeter, HistoriesKeepTenSecondsAndDropOlder) {
  MeterOnClock m;
  const double start = m.t;
  for (int k = 0; k < 15 * 60; ++k) {
    m.t = start + k / 60.0;
    m.meter.FrameTimes(0.001, 0.002);
    m.meter.Transport(stats(0, 0, 0.02, 0.001, 0.001 * (k % 50 + 1)));
    if (k % 2 == 0) m.meter.SnapshotArrived();
  }
  const NetHistories h = m.meter.Histories();
  for (const auto* series : {&h.frameMs, &h.rttMs, &h.snapshotIntervalMs}) {
    ASSERT_FALSE(series->empty());
    EXPECT_GT(series->front().t, m.t - kNetHistorySeconds);
    EXPECT_LT(series->front().t, m.t - kNetHistorySeconds + 0.05);
    EXPECT_GT(series->back().t, m.t - 0.05);
  }
  EXPECT_NEAR(static_cast<double>(h.frameMs.size()), 600, 1);
  EXPECT_NEAR(static_cast<double>(h.snapshotIntervalMs.size()), 300, 1);
  EXPECT_NEAR(h.frameMs.back().value, 3, 1e-9);
  EXPECT_NEAR(h.snapshotIntervalMs.back().value, 1000 / 30.0, 1e-6);

  // Time passing alone ages samples out.
  m.t += 6;
  EXPECT_NEAR(static_cast<double>(m.meter.Histories().frameMs.size()), 240, 1);

  // A flood of snapshots costs at most the cap.
  for (int k = 0; k < 3 * static_cast<int>(kNetHistoryCap); ++k) m.meter.SnapshotArrived();
  EXPECT_LE(m.meter.Histories().snapshotIntervalMs.size(), kNetHistoryCap);
}

// The panel over an opaque canvas.
struct NetPanelDraw : ::testing::Test {
  static constexpr engine::Color kBg{40, 60, 80, 255};
  std::shared_ptr<engine::Font> font = engine::Font::FromMemory(engine::EmbeddedFontData()).value();
  MeterOnClock m;
  NetPanelCache cache;

  engine::Image draw() {
    engine::Image img(1280, 720);
    img.Fill(kBg);
    drawNetPanel(img, *font, m.meter, cache);
    return img;
  }
  static bool inPanel(int x, int y) {
    return x >= kNetPanelX && x < kNetPanelX + kNetPanelW && y >= kNetPanelY && y < kNetPanelY + kNetPanelH;
  }
};

TEST_F(NetPanelDraw, DrawsInsideItsRectangleOnly) {
  for (int k = 0; k < 600; ++k) {
    m.t += 1 / 60.0;
    m.meter.FrameTimes(0.0005, 0.003);
    m.meter.Transport(stats(1000 * k, 100 * k, 0.03, 0.002, 0.03));
    if (k % 2 == 0) m.meter.SnapshotArrived();
  }
  const engine::Image img = draw();
  int changedInside = 0;
  for (int y = 0; y < img.Height(); ++y) {
    for (int x = 0; x < img.Width(); ++x) {
      const bool changed = img.At(x, y) != kBg;
      if (inPanel(x, y)) {
        changedInside += changed;
      } else {
        ASSERT_FALSE(changed) << x << "," << y;
      }
    }
  }
  EXPECT_GT(changedInside, kNetPanelW * kNetPanelH / 2);  // the translucent panel covers its box
}

TEST_F(NetPanelDraw, GraphBarsSitAtTheirSamplesTime) {
  // Round-trip samples only in the last two seconds: bars on the right fifth of the graph.
  m.t += 20;
  for (int k = 0; k < 120; ++k) {
    m.t += 1 / 60.0;
    m.meter.Transport(stats(0, 0, 0.03, 0.002, 0.018));
  }
  const engine::Image img = draw();
  // The round-trip graph: 210 columns from x + 10, its bottom row at y + 145.
  const int bottom = kNetPanelY + 145, left = kNetPanelX + 10;
  const engine::Color empty = img.At(left + 20, bottom);
  EXPECT_EQ(img.At(left + 100, bottom), empty);
  EXPECT_NE(img.At(left + 200, bottom), empty);
  // 18 ms against a 20 ms scale reaches high, but not above the box.
  EXPECT_NE(img.At(left + 200, bottom - 18), img.At(left + 100, bottom - 18));
  EXPECT_EQ(img.At(left + 200, bottom - 24), img.At(left + 100, bottom - 24));
}

TEST_F(NetPanelDraw, ShownFiguresRefreshAFewTimesASecond) {
  m.meter.Correction(1);
  const engine::Image first = draw();
  EXPECT_EQ(cache.rebuilds, 1);

  m.meter.Correction(250);
  m.t += 0.1;
  const engine::Image soon = draw();
  EXPECT_EQ(cache.rebuilds, 1);
  EXPECT_EQ(soon.ReadPixels(), first.ReadPixels());

  m.t += kNetPanelRefresh;
  const engine::Image later = draw();
  EXPECT_EQ(cache.rebuilds, 2);
  EXPECT_NE(later.ReadPixels(), first.ReadPixels());
}

}  // namespace
}  // namespace vantrel::client
