// The emulated network link (tools/netem) with plain UDP: delay, jitter that reorders, loss
// drawn from its seed, blackouts, rebinding to a new source port, and its text commands.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link_emulator.h"
#include "net/udp.h"

namespace vantrel::netem {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

struct Socket {
  net::Fd fd;
  sockaddr_in addr{};
  uint16_t port() const { return ntohs(addr.sin_port); }
  std::string address() const { return "127.0.0.1:" + std::to_string(port()); }
};

Socket bound() {
  Socket s;
  s.fd = std::move(net::MakeUdpSocket(AF_INET).value());
  s.addr.sin_family = AF_INET;
  s.addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(s.fd.get(), reinterpret_cast<sockaddr*>(&s.addr), sizeof s.addr), 0);
  socklen_t len = sizeof s.addr;
  ::getsockname(s.fd.get(), reinterpret_cast<sockaddr*>(&s.addr), &len);
  return s;
}

struct Received {
  std::string bytes;
  sockaddr_in from{};
};

// The next datagram on `s` within `timeout`.
std::optional<Received> receive(const Socket& s, std::chrono::milliseconds timeout) {
  pollfd pfd{s.fd.get(), POLLIN, 0};
  if (::poll(&pfd, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
  char buf[2048];
  Received r;
  socklen_t len = sizeof r.from;
  const ssize_t n = ::recvfrom(s.fd.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&r.from), &len);
  if (n < 0) return std::nullopt;
  r.bytes.assign(buf, static_cast<size_t>(n));
  return r;
}

// Everything that arrives on `s` until nothing more has come for `quiet`.
std::vector<Received> receiveAll(const Socket& s, std::chrono::milliseconds quiet) {
  std::vector<Received> all;
  while (auto r = receive(s, quiet)) all.push_back(std::move(*r));
  return all;
}

void sendTo(const Socket& from, const sockaddr_in& to, const std::string& bytes) {
  ASSERT_EQ(::sendto(from.fd.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(bytes.size()));
}

sockaddr_in addressOf(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

struct Rig {
  Socket client = bound(), server = bound();
  std::unique_ptr<LinkEmulator> link;
  explicit Rig(uint64_t seed = 1) {
    auto l = LinkEmulator::Create("127.0.0.1:0", server.address(), seed);
    EXPECT_TRUE(l) << l.error().message;
    if (l) link = std::move(l).value();
  }
  sockaddr_in linkAddr() const { return addressOf(link->Port()); }
};

TEST(NetLinkEmulator, ForwardsBothWaysWithTheDelayOfEachDirection) {
  Rig r;
  ASSERT_TRUE(r.link);
  LinkSettings s;
  s.up.delayMs = 60;
  s.down.delayMs = 20;
  r.link->Set(s);
  const auto sent = SteadyClock::now();
  sendTo(r.client, r.linkAddr(), "ping");
  std::optional<Received> atServer = receive(r.server, 2s);
  ASSERT_TRUE(atServer);
  const auto upTook = SteadyClock::now() - sent;
  EXPECT_EQ(atServer->bytes, "ping");
  EXPECT_GE(upTook, 60ms);
  EXPECT_LT(upTook, 200ms);

  // The server answers the port it saw, and the answer reaches the client from the link.
  const auto answered = SteadyClock::now();
  sendTo(r.server, atServer->from, "pong");
  std::optional<Received> atClient = receive(r.client, 2s);
  ASSERT_TRUE(atClient);
  EXPECT_EQ(atClient->bytes, "pong");
  EXPECT_EQ(ntohs(atClient->from.sin_port), r.link->Port());
  EXPECT_GE(SteadyClock::now() - answered, 20ms);
  const LinkCounters c = r.link->Counters();
  EXPECT_EQ(c.upForwarded, 1u);
  EXPECT_EQ(c.downForwarded, 1u);
  EXPECT_EQ(c.clients, 1u);
}

TEST(NetLinkEmulator, JitterLetsDatagramsOvertakeOneAnother) {
  for (double jitter : {0.0, 15.0}) {
    SCOPED_TRACE(jitter);
    Rig r;
    ASSERT_TRUE(r.link);
    r.link->SetDelay(20, jitter);
    for (int i = 0; i < 100; ++i) {
      sendTo(r.client, r.linkAddr(), std::to_string(i));
      std::this_thread::sleep_for(1ms);
    }
    std::vector<Received> got = receiveAll(r.server, 300ms);
    ASSERT_EQ(got.size(), 100u);
    int overtaken = 0;
    for (size_t i = 1; i < got.size(); ++i) overtaken += std::stoi(got[i].bytes) < std::stoi(got[i - 1].bytes);
    if (jitter == 0) {
      EXPECT_EQ(overtaken, 0);
    } else {
      EXPECT_GT(overtaken, 10);
    }
  }
}

TEST(NetLinkEmulator, LossFollowsItsRateAndItsSeed) {
  auto run = [](uint64_t seed) {
    Rig r(seed);
    LinkSettings s;
    s.up.lossPercent = 30;
    r.link->Set(s);
    for (int i = 0; i < 1000; ++i) sendTo(r.client, r.linkAddr(), std::to_string(i));
    std::vector<Received> got = receiveAll(r.server, 200ms);
    std::vector<int> ids;
    for (const Received& g : got) ids.push_back(std::stoi(g.bytes));
    EXPECT_EQ(r.link->Counters().upDropped + ids.size(), 1000u);
    return ids;
  };
  const std::vector<int> a = run(5), b = run(5), c = run(6);
  EXPECT_GT(a.size(), 640u);
  EXPECT_LT(a.size(), 760u);
  EXPECT_EQ(a, b);  // the same seed loses the same datagrams
  EXPECT_NE(a, c);
}

TEST(NetLinkEmulator, ABlackoutDropsEverythingUntilItEnds) {
  Rig r;
  ASSERT_TRUE(r.link);
  r.link->SetDelay(50, 0);
  sendTo(r.client, r.linkAddr(), "in flight");  // still on its way when the link goes dark
  std::this_thread::sleep_for(10ms);
  r.link->Blackout(300ms);
  EXPECT_TRUE(r.link->BlackedOut());
  sendTo(r.client, r.linkAddr(), "during");
  EXPECT_FALSE(receive(r.server, 200ms));
  std::this_thread::sleep_for(150ms);
  EXPECT_FALSE(r.link->BlackedOut());
  sendTo(r.client, r.linkAddr(), "after");
  std::optional<Received> got = receive(r.server, 1s);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->bytes, "after");
  EXPECT_EQ(r.link->Counters().upDropped, 2u);

  // On and off by hand.
  r.link->Blackout(std::chrono::milliseconds::max());
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(r.link->BlackedOut());
  r.link->Blackout(0ms);
  EXPECT_FALSE(r.link->BlackedOut());
}

TEST(NetLinkEmulator, ARebindingReachesTheServerFromANewPortAndForgetsTheOld) {
  Rig r;
  ASSERT_TRUE(r.link);
  sendTo(r.client, r.linkAddr(), "one");
  std::optional<Received> first = receive(r.server, 1s);
  ASSERT_TRUE(first);
  r.link->Rebind();
  std::this_thread::sleep_for(20ms);
  sendTo(r.client, r.linkAddr(), "two");
  std::optional<Received> second = receive(r.server, 1s);
  ASSERT_TRUE(second);
  EXPECT_NE(second->from.sin_port, first->from.sin_port);
  // What the server sends to the old port never reaches the client; the new one does.
  sendTo(r.server, first->from, "to the old port");
  EXPECT_FALSE(receive(r.client, 100ms));
  sendTo(r.server, second->from, "to the new port");
  std::optional<Received> back = receive(r.client, 1s);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->bytes, "to the new port");
  const LinkCounters c = r.link->Counters();
  EXPECT_EQ(c.rebinds, 1u);
  EXPECT_EQ(c.downDropped, 1u);
}

TEST(NetLinkEmulator, TextCommandsSetTheLinkOrSayWhatIsWrong) {
  Rig r;
  ASSERT_TRUE(r.link);
  struct Case {
    const char* line;
    bool ok;
  };
  const Case cases[] = {
      {"delay 80 20", true},    {"delay up 30", true},   {"loss 3", true},         {"loss down 12.5", true},
      {"blackout 250", true},   {"blackout off", true},  {"rebind", true},         {"stats", true},
      {"delay", false},         {"delay -5", false},     {"delay 80 20 9", false}, {"loss 101", false},
      {"loss sideways 3", false}, {"blackout soon", false}, {"rebind now", false}, {"", false},
      {"teleport", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Expected<std::string> answer = ApplyCommand(*r.link, c.line);
    EXPECT_EQ(answer.ok(), c.ok) << (answer ? *answer : answer.error().message);
  }
  // What the commands above set: up delay 30 (no jitter), down 80 with 20; loss 3 up, 12.5 down.
  const LinkSettings s = r.link->Settings();
  EXPECT_EQ(s.up.delayMs, 30);
  EXPECT_EQ(s.up.jitterMs, 0);
  EXPECT_EQ(s.down.delayMs, 80);
  EXPECT_EQ(s.down.jitterMs, 20);
  EXPECT_EQ(s.up.lossPercent, 3);
  EXPECT_EQ(s.down.lossPercent, 12.5);
  Expected<std::string> stats = ApplyCommand(*r.link, "stats");
  ASSERT_TRUE(stats);
  EXPECT_NE(stats->find("1 rebinds"), std::string::npos) << *stats;
}

}  // namespace
}  // namespace vantrel::netem
