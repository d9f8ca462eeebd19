#include "client/shell/peer_check.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <functional>
#include <utility>

namespace vantrel::client {

namespace {

// A socket's end as the tables write it: the address as the kernel's 32-bit words in hex, a
// colon, the port in hex ("0100007F:2382").
std::optional<std::string> tableEnd(const std::string& addr, int port, bool v6) {
  in_addr a4{};
  if (port < 0 || port > 0xFFFF || ::inet_pton(AF_INET, addr.c_str(), &a4) != 1) return std::nullopt;
  uint32_t words[4] = {0, 0, 0, 0};
  size_t count = 1;
  if (v6) {
    in6_addr a6{};
    a6.s6_addr[10] = 0xFF;
    a6.s6_addr[11] = 0xFF;
    std::memcpy(&a6.s6_addr[12], &a4.s_addr, 4);
    std::memcpy(words, a6.s6_addr, sizeof words);
    count = 4;
  } else {
    words[0] = a4.s_addr;
  }
  std::string out;
  for (size_t i = 0; i < count; ++i) out += fmt::format("{:08X}", words[i]);
  return out + fmt::format(":{:04X}", port);
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// The states in which a socket still belongs to the process that opened it: established, or
// closing with its owner's file still open (a socket waiting out its close, or a half-open one,
// is listed as owned by root).
bool ownedState(unsigned v) {
  switch (v) {
    case 0x01:  // established
    case 0x04:  // fin wait 1
    case 0x05:  // fin wait 2
    case 0x08:  // close wait
    case 0x09:  // last ack
    case 0x0B:  // closing
      return true;
    default:
      return false;
  }
}

// The whole of a file of /proc. Large reads: the kernel walks its socket table again from the
// start for every read, so small ones would cost as much as the table is long, each.
std::optional<std::string> readFile(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  constexpr size_t kChunk = 256 * 1024;
  for (;;) {
    const size_t have = text.size();
    text.resize(have + kChunk);
    const ssize_t n = ::read(fd, text.data() + have, kChunk);
    if (n < 0 && errno == EINTR) {
      text.resize(have);
      continue;
    }
    if (n <= 0) {
      text.resize(have);
      ::close(fd);
      if (n < 0) return std::nullopt;
      return text;
    }
    text.resize(have + static_cast<size_t>(n));
  }
}

// What the kernel's socket diagnostics say about the peer's socket: one exact lookup, cheap
// however many sockets the machine has. `answered` is false unless the kernel described the
// socket (then the tables are read instead).
std::optional<uint32_t> diagOwner(const TcpConnection& c, bool& answered) {
  answered = false;
  in_addr peer{}, local{};
  if (c.peerPort < 0 || c.peerPort > 0xFFFF || c.localPort < 0 || c.localPort > 0xFFFF ||
      ::inet_pton(AF_INET, c.peerAddr.c_str(), &peer) != 1 || ::inet_pton(AF_INET, c.localAddr.c_str(), &local) != 1) {
    return std::nullopt;
  }
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return std::nullopt;
  struct {
    nlmsghdr head;
    inet_diag_req_v2 req;
  } ask{};
  ask.head.nlmsg_len = sizeof ask;
  ask.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.head.nlmsg_flags = NLM_F_REQUEST;
  ask.req.sdiag_family = AF_INET;
  ask.req.sdiag_protocol = IPPROTO_TCP;
  ask.req.idiag_states = ~0u;
  // The peer's socket: its source is the connection's peer end.
  ask.req.id.idiag_sport = htons(static_cast<uint16_t>(c.peerPort));
  ask.req.id.idiag_dport = htons(static_cast<uint16_t>(c.localPort));
  ask.req.id.idiag_src[0] = peer.s_addr;
  ask.req.id.idiag_dst[0] = local.s_addr;
  ask.req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  ask.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  timeval tv{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::optional<uint32_t> owner;
  if (::sendto(fd, &ask, sizeof ask, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) ==
      static_cast<ssize_t>(sizeof ask)) {
    alignas(nlmsghdr) char buf[8192];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    const auto* h = reinterpret_cast<const nlmsghdr*>(buf);
    if (n >= static_cast<ssize_t>(sizeof(nlmsghdr)) && NLMSG_OK(h, static_cast<size_t>(n))) {
      if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY && h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        answered = true;
        const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
        if (ownedState(m->idiag_state)) owner = m->idiag_uid;
      }
      // An error is no answer: "no such socket" reads the same as "no TCP diagnostics in this
      // kernel", so the tables decide.
    }
  }
  ::close(fd);
  return owner;
}

}  // namespace

std::vector<uint32_t> PeerOwnersInTable(std::string_view table, bool v6, const TcpConnection& c) {
  std::vector<uint32_t> owners;
  // The peer's socket: its local end is the connection's peer end, its remote end ours.
  const auto local = tableEnd(c.peerAddr, c.peerPort, v6);
  const auto remote = tableEnd(c.localAddr, c.localPort, v6);
  if (!local || !remote) return owners;
  size_t at = 0;
  while (at < table.size()) {
    size_t eol = table.find('\n', at);
    if (eol == std::string_view::npos) eol = table.size();
    std::string_view line = table.substr(at, eol - at);
    at = eol + 1;
    // sl, local, remote, state, tx:rx queue, timer, retransmits, uid, ...
    std::string_view fields[8];
    size_t count = 0;
    while (count < std::size(fields)) {
      const size_t b = line.find_first_not_of(" \t");
      if (b == std::string_view::npos) break;
      line.remove_prefix(b);
      const size_t e = std::min(line.find_first_of(" \t"), line.size());
      fields[count++] = line.substr(0, e);
      line.remove_prefix(e);
    }
    if (count < std::size(fields) || !equalsNoCase(fields[1], *local) || !equalsNoCase(fields[2], *remote)) continue;
    unsigned state = 0;
    const std::string_view st = fields[3];
    if (const auto [end, ec] = std::from_chars(st.data(), st.data() + st.size(), state, 16);
        ec != std::errc() || end != st.data() + st.size() || !ownedState(state)) {
      continue;
    }
    uint32_t uid = 0;
    const std::string_view u = fields[7];
    const auto [end, ec] = std::from_chars(u.data(), u.data() + u.size(), uid);
    if (ec == std::errc() && end == u.data() + u.size()) owners.push_back(uid);
  }
  return owners;
}

std::optional<uint32_t> LocalPeerOwner(const TcpConnection& c) {
  bool answered = false;
  if (auto owner = diagOwner(c, answered); answered) return owner;
  return PeerOwnerFromTables(c);
}

std::optional<uint32_t> PeerOwnerFromTables(const TcpConnection& c) {
  // The kernel writes the tables a page at a time, so a socket can be missed while others come
  // and go: look again before deciding that nobody owns it.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::vector<uint32_t> owners;
    bool readable = false;
    for (const auto& [path, v6] : {std::pair{"/proc/net/tcp", false}, std::pair{"/proc/net/tcp6", true}}) {
      const auto text = readFile(path);
      if (!text) continue;
      readable = true;
      const auto found = PeerOwnersInTable(*text, v6, c);
      owners.insert(owners.end(), found.begin(), found.end());
    }
    if (!readable) return std::nullopt;
    if (owners.empty()) continue;
    if (std::adjacent_find(owners.begin(), owners.end(), std::not_equal_to<>()) != owners.end()) {
      return std::nullopt;  // two owners: trust neither
    }
    return owners.front();
  }
  return std::nullopt;
}

}  // namespace vantrel::client
