// The session against the practice relay through an emulated network link (tools/netem): it
// comes back after an outage, goes on when the link rebinds to a new source port, and holds
// across delay, jitter and loss with the network panel's figures where they should be. The
// relay runs as a child process; the link runs in this one, between the client and the relay,
// on the loopback interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../../../tools/netem/link_emulator.h"
#include "../../../tools/practice-relay/test_modes/relay_process.h"
#include "client/hud/net_panel.h"
#include "client/session/net.h"
#include "client/shell/game.h"
#include "engine/input.h"
#include "headless_game.h"

namespace vantrel::client {
namespace {

using namespace std::chrono_literals;
using netem::LinkEmulator;
using relay::RelayProcess;
using SteadyClock = std::chrono::steady_clock;

double msBetween(SteadyClock::time_point a, SteadyClock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// A relay and a link in front of it.
struct RelayBehindLink {
  std::unique_ptr<RelayProcess> relay;
  std::unique_ptr<LinkEmulator> link;

  explicit RelayBehindLink(const std::string& name) {
    const std::string dir = std::string(VT_TEST_TMP) + "/network-link-" + name;
    std::filesystem::create_directories(dir);
    Expected<std::unique_ptr<RelayProcess>> r = RelayProcess::Start(dir);
    EXPECT_TRUE(r) << r.error().message;
    if (!r) return;
    relay = std::move(r).value();
    Expected<std::unique_ptr<LinkEmulator>> l = LinkEmulator::Create("127.0.0.1:0", relay->Address(), 7);
    EXPECT_TRUE(l) << l.error().message;
    if (l) link = std::move(l).value();
  }
  bool ok() const { return relay && link; }

  // Each direction: `delay` ± `jitter` and `loss` percent.
  void Shape(double delayMs, double jitterMs, double lossPercent) {
    link->SetDelay(delayMs, jitterMs);
    link->SetLoss(lossPercent);
  }

  std::shared_ptr<Net> Dial() const {
    net::DialOptions o = SessionDialOptions();
    o.caFile = relay->CaFile();
    Expected<std::shared_ptr<Net>> n = Net::Dial(link->Address(), o);
    EXPECT_TRUE(n) << n.error().message;
    return n ? std::move(n).value() : nullptr;
  }
};

// One player on a session: inputs go out 60 times a second with the held direction, and each
// snapshot's arrival and the player's position in it are kept.
class Player {
 public:
  Player(std::shared_ptr<Net> net, std::string name) : net_(std::move(net)), name_(std::move(name)) {
    net_->OnState = [this](const proto::StateMsg& s) {
      std::lock_guard<std::mutex> l(m_);
      for (const proto::PlayerSnap& p : s.Players) {
        if (p.Name != name_) continue;
        arrivals_.push_back({SteadyClock::now(), s.Tick, p.X});
        cv_.notify_all();
      }
    };
    reader_ = std::thread([this] { (void)net_->ReadLoop(); });
    snapshots_ = std::thread([this] { (void)net_->StateLoop(); });
    net_->SendRegister(name_, "pw");
    inputs_ = std::thread([this] {
      uint32_t seq = 0;
      for (auto next = SteadyClock::now(); !stop_; next += std::chrono::microseconds(16'667)) {
        const int dx = dx_;
        net_->SendInput(false, false, dx < 0, dx > 0, false, ++seq, 0, false, false, false, false);
        std::this_thread::sleep_until(next);
      }
    });
  }
  ~Player() {
    stop_ = true;
    inputs_.join();
    net_->Close();
    reader_.join();
    snapshots_.join();
  }

  void Hold(int dx) { dx_ = dx; }  // -1 left, 0 none, 1 right

  struct Arrival {
    SteadyClock::time_point at;
    uint64_t tick;
    double x;
  };
  // Waits up to `timeout` until `done` holds over the arrivals so far.
  template <class F>
  bool WaitFor(F done, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, timeout, [&] { return done(arrivals_); });
  }
  std::vector<Arrival> Arrivals() {
    std::lock_guard<std::mutex> l(m_);
    return arrivals_;
  }

  // Waits up to `timeout` for the first snapshot that arrives after `t`.
  std::optional<Arrival> FirstAfter(SteadyClock::time_point t, std::chrono::milliseconds timeout) {
    std::optional<Arrival> found;
    WaitFor(
        [&](const std::vector<Arrival>& a) {
          for (const Arrival& s : a) {
            if (s.at > t) {
              found = s;
              return true;
            }
          }
          return false;
        },
        timeout);
    return found;
  }

  // Holds `dx` and waits up to `timeout` until the snapshots show the player going that way
  // (ten units past where it was), as they do once the relay has the new input: returns when.
  std::optional<SteadyClock::time_point> TurnAndWait(int dx, std::chrono::milliseconds timeout) {
    double from = 0;
    {
      std::lock_guard<std::mutex> l(m_);
      if (arrivals_.empty()) return std::nullopt;
      from = arrivals_.back().x;
    }
    Hold(dx);
    std::optional<SteadyClock::time_point> when;
    WaitFor(
        [&](const std::vector<Arrival>& a) {
          if ((a.back().x - from) * dx > 10) when = a.back().at;
          return when.has_value();
        },
        timeout);
    return when;
  }

 private:
  std::shared_ptr<Net> net_;
  std::string name_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Arrival> arrivals_;
  std::atomic<int> dx_{0};
  std::atomic<bool> stop_{false};
  std::thread reader_, snapshots_, inputs_;
};

// The longest time between two snapshot arrivals from `from` on.
double longestGapMs(const std::vector<Player::Arrival>& a, SteadyClock::time_point from) {
  double gap = 0;
  for (size_t i = 1; i < a.size(); ++i) {
    if (a[i].at >= from) gap = std::max(gap, msBetween(a[i - 1].at, a[i].at));
  }
  return gap;
}

TEST(NetworkLink, SnapshotsAndInputsFlowAgainSoonAfterAnOutage) {
  RelayBehindLink r("outage");
  ASSERT_TRUE(r.ok());
  r.Shape(40, 10, 3);  // 80 ms round trips
  std::shared_ptr<Net> net = r.Dial();
  ASSERT_TRUE(net);
  Player p(net, "outage");
  p.Hold(1);
  ASSERT_TRUE(p.WaitFor([](auto& a) { return a.size() >= 15; }, 10s));

  r.link->Blackout(3000ms);
  std::this_thread::sleep_for(3000ms);
  const auto end = SteadyClock::now();
  std::optional<Player::Arrival> back = p.FirstAfter(end, 10s);
  ASSERT_TRUE(back) << "no snapshot within 10 s of the outage's end; relay log:\n" << r.relay->Log();
  std::printf("first snapshot %.0f ms after a 3 s outage\n", msBetween(end, back->at));
  EXPECT_LT(msBetween(end, back->at), 2000);

  // Inputs reach the relay again: the player turns round.
  std::optional<SteadyClock::time_point> turned = p.TurnAndWait(-1, 5s);
  ASSERT_TRUE(turned) << "the player never turned after the outage";
  EXPECT_LT(msBetween(end, *turned), 3000);
}

// On a slow, lossy link the congestion window carries fewer bytes a second than the snapshots
// the relay made during an outage: fresh state must not wait behind that stale backlog.
TEST(NetworkLink, FreshStateSoonAfterAnOutageOnASlowLossyLink) {
  RelayBehindLink r("outage-slow");
  ASSERT_TRUE(r.ok());
  r.Shape(150, 10, 0);  // a healthy link of 300 ms round trips first: no snapshot is reset on it
  std::shared_ptr<Net> net = r.Dial();
  ASSERT_TRUE(net);
  Player p(net, "laggard");
  p.Hold(1);
  ASSERT_TRUE(p.WaitFor([](auto& a) { return a.size() >= 15; }, 10s));
  std::this_thread::sleep_for(1000ms);
  EXPECT_EQ(net->TransportStats().uniStreamsDropped, 0u);

  r.Shape(125, 25, 10);  // 250 ms round trips
  std::this_thread::sleep_for(1000ms);
  const uint64_t tickBefore = p.Arrivals().back().tick;
  r.link->Blackout(5000ms);
  std::this_thread::sleep_for(5000ms);
  const auto end = SteadyClock::now();
  // The relay makes 30 snapshots a second: one made after the outage is 150 ticks on.
  const uint64_t freshTick = tickBefore + 150;
  std::optional<Player::Arrival> fresh;
  p.WaitFor(
      [&](const std::vector<Player::Arrival>& a) {
        if (!a.empty() && a.back().tick >= freshTick) fresh = a.back();
        return fresh.has_value();
      },
      8s);
  ASSERT_TRUE(fresh) << "no fresh snapshot within 8 s of the outage's end; relay log:\n" << r.relay->Log();
  std::printf("fresh snapshot %.0f ms after a 5 s outage at 250 ms and 10 %% loss\n", msBetween(end, fresh->at));
  EXPECT_LT(msBetween(end, fresh->at), 2000);

  // And the relay has the player's inputs again: it turns round.
  std::optional<SteadyClock::time_point> turned = p.TurnAndWait(-1, 6s);
  ASSERT_TRUE(turned) << "the player never turned after the outage";
  std::printf("player turned %.0f ms after the outage\n", msBetween(end, *turned));
  EXPECT_LT(msBetween(end, *turned), 5000);
}

TEST(NetworkLink, TheSessionGoesOnAcrossANatRebinding) {
  RelayBehindLink r("rebinding");
  ASSERT_TRUE(r.ok());
  r.Shape(15, 5, 0);
  std::shared_ptr<Net> net = r.Dial();
  ASSERT_TRUE(net);
  Player p(net, "rebound");
  p.Hold(1);
  ASSERT_TRUE(p.WaitFor([](auto& a) { return a.size() >= 15; }, 10s));
  r.link->Rebind();
  const auto at = SteadyClock::now();

  // Snapshots go on without a noticeable gap, and inputs reach the relay from the new port: the
  // player turns round, twice.
  std::optional<SteadyClock::time_point> turned = p.TurnAndWait(-1, 3s);
  ASSERT_TRUE(turned) << "the player never turned after the rebinding; relay log:\n" << r.relay->Log();
  EXPECT_LT(msBetween(at, *turned), 1000);
  ASSERT_TRUE(p.TurnAndWait(1, 3s));
  std::this_thread::sleep_for(1s);
  const std::vector<Player::Arrival> a = p.Arrivals();
  EXPECT_LT(longestGapMs(a, at), 500);
  const auto since = std::count_if(a.begin(), a.end(), [&](const Player::Arrival& s) { return s.at >= at; });
  EXPECT_GE(since, static_cast<long>(30 * msBetween(at, a.back().at) / 1000 * 0.8));
  EXPECT_EQ(net->TransportStats().packetsReceived > 0, true);
}

// The network panel's figures while a player walks through a shaped link: the whole game (its
// update with prediction, the session and its meter) against the relay.
TEST(LinkPanel, FiguresFollowTheLinkWhileThePlayerWalks) {
  struct Case {
    const char* what;
    double delayMs, jitterMs, lossPercent;  // each direction
    double minSnapshotsPerSecond;
  };
  const Case cases[] = {
      {"80 ms round trips, 20 ms jitter, 3 % loss", 40, 10, 3, 24},
      {"250 ms round trips, 50 ms jitter, 10 % loss", 125, 25, 10, 12},
  };
  RelayBehindLink r("panel");
  ASSERT_TRUE(r.ok());
  int session = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    r.Shape(c.delayMs, c.jitterMs, c.lossPercent);
    HeadlessGame headless;
    headless.config = freshTestDir("network-link-panel-config");
    ASSERT_EQ(headless.make(r.link->Address(), "walker", [](GameDeps& d) { d.clock = Clock::System(1); }), "");
    Game& game = *headless.game;
    std::shared_ptr<Net> net = r.Dial();
    ASSERT_TRUE(net);
    game.wireNet(net);
    {
      MutexLock lock(game.mu);
      game.net = net;
      game.auth.enterGame = false;
    }
    net->SendRegister("walker" + std::to_string(++session), "pw");
    const auto until = SteadyClock::now() + 10s;
    for (;;) {
      {
        MutexLock lock(game.mu);
        if (game.auth.enterGame && game.localPlayer()) break;
      }
      ASSERT_LT(SteadyClock::now(), until) << "no welcome and first snapshot";
      std::this_thread::sleep_for(5ms);
    }
    game.screen = screenGame;
    double startX;
    {
      MutexLock lock(game.mu);
      startX = game.localPlayer()->snap.X;
    }

    // Three seconds of walking right at 60 updates a second.
    engine::InputTracker keys;
    keys.KeyDown(engine::Key::ArrowRight);
    double maxCorrection = 0, sumCorrection = 0;
    int corrections = 0;
    const auto start = SteadyClock::now();
    auto next = start;
    for (int i = 0; SteadyClock::now() - start < 3s; ++i) {
      game.Update(keys.Step());
      if (i % 6 == 0) game.netMeter->Transport(net->TransportStats());
      const double corr = game.netMeter->Figures().correction;
      maxCorrection = std::max(maxCorrection, corr);
      sumCorrection += corr;
      ++corrections;
      next += std::chrono::microseconds(16'667);
      std::this_thread::sleep_until(next);
    }
    game.netMeter->Transport(net->TransportStats());
    const NetPanelFigures f = game.netMeter->Figures();
    double endX;
    {
      MutexLock lock(game.mu);
      endX = game.localPlayer()->snap.X;
    }
    std::printf("  %s: RTT %.0f ms (variation %.0f), snapshots %.1f/s with %.1f ms jitter, inputs %.0f/s, "
                "packets lost %llu, correction mean %.1f max %.1f units, walked %.0f units\n",
                c.what, f.rttMs, f.rttVariationMs, f.snapshotsPerSecond, f.snapshotJitterMs, f.inputsPerSecond,
                static_cast<unsigned long long>(f.packetsLost), sumCorrection / std::max(1, corrections),
                maxCorrection, endX - startX);
    EXPECT_GE(f.rttMs, 2 * c.delayMs - 2 * c.jitterMs);
    EXPECT_LE(f.rttMs, 2 * c.delayMs + 4 * c.jitterMs + 100);
    EXPECT_GE(f.snapshotsPerSecond, c.minSnapshotsPerSecond);
    EXPECT_GE(f.inputsPerSecond, 50);
    EXPECT_GT(endX - startX, 150);  // walking works

    game.wireNet(nullptr);  // closes the session and joins its readers
  }
}

}  // namespace
}  // namespace vantrel::client
