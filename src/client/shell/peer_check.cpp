#include "client/shell/peer_check.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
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
bool ownedState(std::string_view st) {
  unsigned v = 0;
  const auto [end, ec] = std::from_chars(st.data(), st.data() + st.size(), v, 16);
  if (ec != std::errc() || end != st.data() + st.size()) return false;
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
    if (count < std::size(fields) || !equalsNoCase(fields[1], *local) || !equalsNoCase(fields[2], *remote) ||
        !ownedState(fields[3])) {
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
