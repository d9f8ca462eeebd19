// A listener and a dialled client through the emulated network link, in real time: the game's
// traffic (a line every 1/60 s up, a document every 1/30 s down) goes on across a NAT rebinding
// and comes back soon after a blackout.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link_emulator.h"
#include "net_fixture.h"

namespace vantrel::net::testing {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A client and the listener's side of its connection through a link, with the game's traffic
// running on threads of their own; every arrival is stamped with its time.
class Traffic {
 public:
  Traffic() {
    auto l = Listener::Create("127.0.0.1:0", DefaultListen());
    EXPECT_TRUE(l) << l.error().message;
    if (!l) return;
    listener_ = std::move(l).value();
    auto link = netem::LinkEmulator::Create("127.0.0.1:0", listener_->Address(), 3);
    EXPECT_TRUE(link) << link.error().message;
    if (!link) return;
    link_ = std::move(link).value();
    link_->SetDelay(15, 5);
    auto c = Dial("127.0.0.1:" + std::to_string(link_->Port()), DefaultDial());
    EXPECT_TRUE(c) << c.error().message;
    if (!c) return;
    client_ = std::move(c).value();
    auto ctrl = client_->OpenBidiStream(In(5s));
    if (!ctrl || client_->Write(*ctrl, "hello\n", false)) return;
    auto s = listener_->Accept(In(5s));
    if (!s) return;
    server_ = std::move(s).value();
    auto sctrl = server_->AcceptBidiStream(In(5s));
    if (!sctrl) return;
    threads_.emplace_back([this, id = *ctrl] {  // 60 lines a second
      for (auto next = SteadyClock::now(); !stop_; next += std::chrono::microseconds(16'667)) {
        (void)client_->Write(id, "input\n", false);
        std::this_thread::sleep_until(next);
      }
    });
    threads_.emplace_back([this, id = *sctrl] {
      while (server_->ReadLine(id)) stamp(lines_);
    });
    threads_.emplace_back([this] {  // 30 documents a second; one without stream credit is skipped
      for (auto next = SteadyClock::now(); !stop_; next += std::chrono::microseconds(33'333)) {
        if (auto id = server_->OpenUniStream(In(20ms))) (void)server_->Write(*id, std::string(700, 'd'), true);
        std::this_thread::sleep_until(next);
      }
    });
    threads_.emplace_back([this] {
      while (client_->AcceptUniStream()) stamp(docs_);
    });
    ready_ = true;
  }
  ~Traffic() {
    stop_ = true;
    if (client_) client_->Close();
    if (server_) server_->Close();
    for (std::thread& t : threads_) t.join();
  }

  bool ready() const { return ready_; }
  netem::LinkEmulator& link() { return *link_; }
  Connection& server() { return *server_; }

  // How many lines and documents arrived from `from` on.
  size_t LinesSince(SteadyClock::time_point from) { return countSince(lines_, from); }
  size_t DocsSince(SteadyClock::time_point from) { return countSince(docs_, from); }
  // When both a line and a document first arrived after `from`, waiting up to `timeout`.
  std::optional<SteadyClock::time_point> BothBackAfter(SteadyClock::time_point from, std::chrono::milliseconds timeout) {
    const auto until = SteadyClock::now() + timeout;
    while (SteadyClock::now() < until) {
      {
        std::lock_guard<std::mutex> l(mu_);
        auto firstAfter = [&](const std::vector<SteadyClock::time_point>& v) -> std::optional<SteadyClock::time_point> {
          for (auto t : v) {
            if (t > from) return t;
          }
          return std::nullopt;
        };
        auto a = firstAfter(lines_), b = firstAfter(docs_);
        if (a && b) return std::max(*a, *b);
      }
      std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
  }

 private:
  void stamp(std::vector<SteadyClock::time_point>& v) {
    std::lock_guard<std::mutex> l(mu_);
    v.push_back(SteadyClock::now());
  }
  size_t countSince(const std::vector<SteadyClock::time_point>& v, SteadyClock::time_point from) {
    std::lock_guard<std::mutex> l(mu_);
    return static_cast<size_t>(std::count_if(v.begin(), v.end(), [&](auto t) { return t >= from; }));
  }

  std::unique_ptr<Listener> listener_;
  std::unique_ptr<netem::LinkEmulator> link_;
  std::unique_ptr<Connection> client_;
  std::shared_ptr<Connection> server_;
  std::atomic<bool> stop_{false};
  bool ready_ = false;
  std::mutex mu_;
  std::vector<SteadyClock::time_point> lines_, docs_;
  std::vector<std::thread> threads_;
};

TEST(NetThroughLink, TheListenerFollowsItsClientAcrossARebinding) {
  Traffic t;
  ASSERT_TRUE(t.ready());
  std::this_thread::sleep_for(500ms);
  t.link().Rebind();
  const auto at = SteadyClock::now();
  std::optional<SteadyClock::time_point> back = t.BothBackAfter(at, 3s);
  ASSERT_TRUE(back) << "nothing arrived within 3 s of the rebinding";
  EXPECT_LT(*back - at, 500ms);
  // And it goes on at the pace it is sent: a second's worth each way.
  const auto from = SteadyClock::now();
  std::this_thread::sleep_for(1s);
  EXPECT_GE(t.LinesSince(from), 50u);
  EXPECT_GE(t.DocsSince(from), 25u);
  EXPECT_EQ(t.server().Stats().pathsValidated, 1u);
}

TEST(NetThroughLink, TrafficComesBackSoonAfterABlackout) {
  Traffic t;
  ASSERT_TRUE(t.ready());
  std::this_thread::sleep_for(500ms);
  t.link().Blackout(2000ms);
  std::this_thread::sleep_for(2000ms);
  const auto end = SteadyClock::now();
  std::optional<SteadyClock::time_point> back = t.BothBackAfter(end, 5s);
  ASSERT_TRUE(back) << "nothing arrived within 5 s of the blackout's end";
  EXPECT_LT(*back - end, 1500ms);
  EXPECT_GT(t.server().Stats().earlyProbes, 0u);
}

}  // namespace
}  // namespace vantrel::net::testing
