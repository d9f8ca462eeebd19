// The session's counters reach the network panel's meter a few times a second from the draw
// pass, not on every frame, and at once for a new session.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "client/hud/net_panel.h"
#include "client/session/net.h"
#include "client/shell/game.h"
#include "headless_game.h"

namespace vantrel::client {
namespace {

// A connection that carries nothing and counts the readings of its counters; each reading
// reports its own number as the lost packets, so the meter shows which reading it holds.
class CountingConnection final : public net::Connection {
 public:
  explicit CountingConnection(std::atomic<int>& reads) : reads_(reads) {}
  Expected<net::StreamId> OpenBidiStream(net::Clock::time_point) override { return Error{"none"}; }
  Expected<net::StreamId> AcceptBidiStream(net::Clock::time_point) override { return Error{"none"}; }
  Status Write(net::StreamId, std::string_view, bool) override { return Error{"none"}; }
  Expected<std::string> ReadLine(net::StreamId) override { return Error{"none"}; }
  Expected<std::string> AcceptUniStream() override { return Error{"none"}; }
  Expected<net::StreamId> OpenUniStream(net::Clock::time_point) override { return Error{"none"}; }
  Status ResetStream(net::StreamId, uint64_t) override { return std::nullopt; }
  Status WaitAcknowledged(net::StreamId, net::Clock::time_point) override { return std::nullopt; }
  void Close() override {}
  void StopResponding() override {}
  Status WriteLosingStartThenReset(net::StreamId, std::string_view, uint64_t) override { return Error{"none"}; }
  net::ConnectionStats Stats() override {
    net::ConnectionStats s;
    s.packetsLost = static_cast<uint64_t>(++reads_);
    s.smoothedRtt = 0.02;
    return s;
  }

 private:
  std::atomic<int>& reads_;
};

struct TransportSampling : ::testing::Test {
  double now = 0;  // the meter's and the draw's clock
  std::atomic<int> reads{0};
  HeadlessGame headless;
  std::unique_ptr<Game>& game = headless.game;
  engine::Image canvas = engine::Image(kCanvasW, kCanvasH);

  void SetUp() override {
    ASSERT_EQ(headless.make("relay:7777", "tester", [this](GameDeps& d) { d.monotonic = [this] { return now; }; }),
              "");
  }
  void useSession() {
    auto n = std::make_shared<Net>(std::make_unique<CountingConnection>(reads), net::StreamId{0});
    MutexLock lock(game->mu);
    game->net = std::move(n);
  }
  // Frames 1/64 s apart (exact in binary, so the period's boundary falls between frames).
  void drawFrames(int count) {
    for (int i = 0; i < count; ++i) {
      game->Draw(canvas);
      now += 1.0 / 64;
    }
  }
};

TEST_F(TransportSampling, AFewReadingsASecondAndTheLatestShown) {
  drawFrames(8);
  EXPECT_EQ(reads.load(), 0) << "no session, nothing to read";
  EXPECT_TRUE(game->netMeter->Figures().noConnection);

  useSession();
  drawFrames(64);  // one second: a reading at once, then one every seven frames (0.109 s)
  EXPECT_EQ(reads.load(), 10);
  const NetPanelFigures f = game->netMeter->Figures();
  EXPECT_FALSE(f.noConnection);
  EXPECT_EQ(f.packetsLost, 10u) << "the meter holds the latest reading";
  EXPECT_DOUBLE_EQ(f.rttMs, 20);

  // A new session is read on its first frame, inside the period of the last reading.
  useSession();
  drawFrames(1);
  EXPECT_EQ(reads.load(), 11);
  EXPECT_EQ(game->netMeter->Figures().packetsLost, 11u);

  // A clock that goes back reads again at once instead of waiting for it to catch up.
  now -= 5;
  drawFrames(1);
  EXPECT_EQ(reads.load(), 12);
}

}  // namespace
}  // namespace vantrel::client
