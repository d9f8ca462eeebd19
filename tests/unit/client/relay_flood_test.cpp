// The practice relay against a connection that floods it with control messages: the budget
// that tells a flood from a client's pace, and, over loopback QUIC, the flooder disconnected
// with a line in the log while another player keeps its snapshots.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "../../../tools/practice-relay/server/message_budget.h"
#include "../../../tools/practice-relay/test_modes/relay_process.h"
#include "client/session/net.h"

namespace vantrel::client {
namespace {

using namespace std::chrono_literals;
using relay::MessageBudget;
using relay::RelayProcess;
using Clock = std::chrono::steady_clock;

// Each case sends its messages at i / perSecond and stops at the first refusal, so one refused
// message decides it. At 320 a second for 30 s, 9600 go out, 2400 more than 240 a second allow and
// far past the 480 that fit at once.
TEST(RelayMessageBudget, AClientsPaceFitsAndAFloodDoesNot) {
  const Clock::time_point t0{};
  struct Case {
    const char* what;
    double perSecond;  // messages sent at an even pace
    double seconds;
    bool fits;
  };
  const Case cases[] = {
      {"the client's input, 60 a second, with casts", 70, 60, true},
      {"just under the limit", 235, 30, true},
      {"a third over the limit", 320, 30, false},
      {"a burst of 400 at once", 1e9, 400.0 / 1e9, true},
      {"a burst of 600 at once", 1e9, 600.0 / 1e9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MessageBudget b(relay::kMessageRate, t0);
    const int n = static_cast<int>(c.perSecond * c.seconds);
    bool fits = true;
    for (int i = 0; i < n && fits; ++i) {
      // The cast turns fractional seconds into the clock's own ticks. At 1e9 a second the messages
      // lie a nanosecond apart, so a burst gets practically no refill.
      fits = b.Take(t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(i / c.perSecond)));
    }
    EXPECT_EQ(fits, c.fits);
  }
  // A quiet second refills the budget.
  MessageBudget b(relay::kMessageRate, t0);
  // All at one instant: 480 is two seconds' worth at 240 a second, and the 481st is refused.
  for (int i = 0; i < 480; ++i) ASSERT_TRUE(b.Take(t0));
  EXPECT_FALSE(b.Take(t0));
  EXPECT_TRUE(b.Take(t0 + 1s));
  // No limit at all.
  MessageBudget none(0, t0);
  // A rate of 0 turns the limit off, even for messages that all carry the same time.
  for (int i = 0; i < 100000; ++i) ASSERT_TRUE(none.Take(t0));
}

// A session with both loops running that counts its snapshots and notices its end.
struct Player {
  std::shared_ptr<Net> net;
  std::thread reader, states;
  std::atomic<int> snapshots{0};
  // Set when ReadLoop returns for whatever reason, the session's own Close included, so it only
  // tells of a disconnection while the test has not closed the session.
  std::atomic<bool> ended{false};

  // Returns true once the registration is sent, not once it is answered. OnState is set before the
  // threads start, so no snapshot arrives without a handler. After a failed dial net stays null
  // and no thread runs, which the destructor allows for.
  bool Connect(const RelayProcess& relay, const std::string& name) {
    net::DialOptions o = SessionDialOptions();
    o.caFile = relay.CaFile();
    Expected<std::shared_ptr<Net>> n = Net::Dial(relay.Address(), o);
    if (!n) return false;
    net = std::move(n).value();
    net->OnState = [this](const proto::StateMsg&) { ++snapshots; };
    reader = std::thread([this, n = net] {
      (void)n->ReadLoop();
      ended = true;
    });
    states = std::thread([n = net] { (void)n->StateLoop(); });
    return !net->SendRegister(name, "pw");
  }
  ~Player() {
    // Closing comes first because it ends both loops; the joins would otherwise wait on them. The
    // threads use this object's counters, so they must be gone before it is.
    if (net) net->Close();
    if (reader.joinable()) reader.join();
    if (states.joinable()) states.join();
  }
  bool WaitSnapshots(int count, std::chrono::milliseconds timeout) const {
    const auto until = Clock::now() + timeout;
    while (snapshots < count && Clock::now() < until) std::this_thread::sleep_for(5ms);
    return snapshots >= count;
  }
};

TEST(RelayFlood, AFlooderIsDisconnectedAndTheOthersPlayOn) {
  const std::string dir = std::string(VT_TEST_TMP) + "/relay-flood";
  std::filesystem::create_directories(dir);
  Expected<std::unique_ptr<RelayProcess>> relay =
      RelayProcess::Start(dir, {"--tutorial", "off", "--message-rate", std::to_string(relay::kMessageRate)});
  ASSERT_TRUE(relay) << relay.error().message;
  // Declared after the relay, so both sessions are destroyed before the relay process is.
  Player calm, flooder;
  ASSERT_TRUE(calm.Connect(**relay, "calm"));
  ASSERT_TRUE(flooder.Connect(**relay, "flooder"));
  ASSERT_TRUE(calm.WaitSnapshots(5, 10s));
  ASSERT_TRUE(flooder.WaitSnapshots(5, 10s));

  // The calm player sends its input at the client's pace throughout.
  std::atomic<bool> stop{false};
  std::thread pace([&] {
    for (uint32_t seq = 1; !stop; ++seq) {
      // Two of the flags swap every 60 messages, about once a second. The 16 ms sleep keeps the
      // pace below 63 messages a second.
      calm.net->SendInput(false, false, seq % 120 < 60, seq % 120 >= 60, false, seq, 0, false, false, false, false);
      std::this_thread::sleep_for(16ms);
    }
  });
  // Sent without a pause, 5000 messages are over ten times what the budget holds at once. The loop
  // ends early once the connection is gone or a send fails.
  for (uint32_t seq = 1; seq <= 5000 && !flooder.ended; ++seq) {
    if (flooder.net->SendInput(true, false, false, false, false, seq, 0, false, false, false, false)) break;
  }
  const auto until = Clock::now() + 10s;
  while (!flooder.ended && Clock::now() < until) std::this_thread::sleep_for(10ms);
  // Counting starts after the wait for the flooder's end, so the second measured shows the calm
  // player's snapshots after the flood.
  const int before = calm.snapshots;
  std::this_thread::sleep_for(1s);
  const int during = calm.snapshots - before;
  stop = true;
  // Joined before the checks, while calm.net is still open for the thread that sends on it.
  pace.join();

  EXPECT_TRUE(flooder.ended) << "the flooder is still connected";
  EXPECT_FALSE(calm.ended) << "the calm player was disconnected";
  EXPECT_GE(during, 20) << "the calm player's snapshots stalled";
  const std::string log = (*relay)->Log();
  EXPECT_NE(log.find("closed: flooding: more than 240 messages a second from flooder"), std::string::npos) << log;
  EXPECT_EQ(log.find("from calm"), std::string::npos) << log;
}

}  // namespace
}  // namespace vantrel::client
