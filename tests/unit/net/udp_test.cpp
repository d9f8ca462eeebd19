// Batched UDP sends: which datagrams may leave as one segmented buffer, and that what is
// sent arrives as the same datagrams whether the kernel segments them or refuses to.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "net/udp.h"

namespace vantrel::net {
namespace {

TEST(SegmentRun, EqualSizesThenAtMostOneShorterWithinTheKernelLimits) {
  struct Case {
    const char* name;
    std::vector<size_t> sizes;
    size_t run;
  };
  const std::vector<Case> cases = {
      {"one datagram", {1444}, 1},
      {"equal sizes", {1444, 1444, 1444}, 3},
      {"a shorter one ends the run", {1444, 1444, 900, 1444}, 3},
      {"a longer one cannot follow", {900, 1444, 1444}, 1},
      {"small equal ones", {33, 33}, 2},
      {"at most 64 datagrams", std::vector<size_t>(70, 1000), 64},
      {"at most one UDP payload of bytes", std::vector<size_t>(50, 1452), 45},
  };
  for (const Case& c : cases) EXPECT_EQ(SegmentRun(c.sizes.data(), c.sizes.size()), c.run) << c.name;
}

struct Sockets {
  Fd sender, receiver;
  sockaddr_in to{};
};

Sockets Loopback() {
  Sockets s;
  Expected<Fd> rx = MakeUdpSocket(AF_INET);
  Expected<Fd> tx = MakeUdpSocket(AF_INET);
  if (!rx || !tx) {
    ADD_FAILURE() << "UDP socket";
    return s;
  }
  s.receiver = std::move(rx).value();
  s.sender = std::move(tx).value();
  s.to.sin_family = AF_INET;
  s.to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof s.to;
  EXPECT_EQ(::bind(s.receiver.get(), reinterpret_cast<sockaddr*>(&s.to), sizeof s.to), 0);
  EXPECT_EQ(::getsockname(s.receiver.get(), reinterpret_cast<sockaddr*>(&s.to), &len), 0);
  return s;
}

// The datagrams of a typical burst: full ones, a shorter end, more full ones, a tiny one.
std::vector<std::string> Burst() {
  const size_t sizes[] = {1200, 1200, 1200, 500, 1200, 1200, 40};
  std::vector<std::string> out;
  for (size_t i = 0; i < std::size(sizes); ++i) out.emplace_back(sizes[i], static_cast<char>('a' + i));
  return out;
}

// Sends the whole burst, as a connection's outbox would, and returns what arrived.
std::vector<std::string> SendAndReceive(Sockets& s, const std::vector<std::string>& burst, bool& segment) {
  std::vector<iovec> iov;
  for (const std::string& d : burst) iov.push_back({const_cast<char*>(d.data()), d.size()});
  size_t done = 0;
  while (done < iov.size()) {
    const SendResult r = SendDatagrams(s.sender.get(), reinterpret_cast<const sockaddr*>(&s.to), sizeof s.to,
                                       iov.data() + done, iov.size() - done, segment);
    EXPECT_EQ(r.error, 0) << std::strerror(r.error);
    if (r.error != 0 || r.sent == 0) break;
    done += r.sent;
  }
  std::vector<std::string> got;
  std::string buf(65536, '\0');
  pollfd p{s.receiver.get(), POLLIN, 0};
  while (got.size() < burst.size() && ::poll(&p, 1, 1000) == 1) {
    const ssize_t n = ::recv(s.receiver.get(), buf.data(), buf.size(), MSG_DONTWAIT);
    if (n < 0) break;
    got.emplace_back(buf.data(), static_cast<size_t>(n));
  }
  return got;
}

TEST(SendDatagrams, SegmentedRunsArriveAsTheirOwnDatagrams) {
  Sockets s = Loopback();
  bool segment = true;
  const std::vector<std::string> burst = Burst();
  EXPECT_EQ(SendAndReceive(s, burst, segment), burst);
  EXPECT_TRUE(segment);  // loopback segments in software
}

TEST(SendDatagrams, ARefusedSegmentedSendFallsBackToOneDatagramEach) {
  Sockets s = Loopback();
  // Without checksums the kernel cannot segment a buffer, and says so.
  int one = 1;
  ASSERT_EQ(::setsockopt(s.sender.get(), SOL_SOCKET, SO_NO_CHECK, &one, sizeof one), 0);
  bool segment = true;
  const std::vector<std::string> burst = Burst();
  EXPECT_EQ(SendAndReceive(s, burst, segment), burst);
  EXPECT_FALSE(segment);
  // Later sends go one by one at once.
  EXPECT_EQ(SendAndReceive(s, burst, segment), burst);
}

}  // namespace
}  // namespace vantrel::net
