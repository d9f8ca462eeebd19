// Who is at the other end of a TCP connection between two addresses of this machine: the kernel
// keeps the owner of every socket in its tables (/proc/net/tcp and /proc/net/tcp6), and the peer's
// socket is the one whose local end is the connection's remote end and the other way round.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::client {

// One TCP connection as the accepting side sees it: the peer's address and port, and its own.
// Addresses are numeric IPv4 text ("127.0.0.1").
struct TcpConnection {
  std::string peerAddr;
  int peerPort = -1;
  std::string localAddr;
  int localPort = -1;
};

// The user id that owns the peer's socket of c, looked up in /proc/net/tcp and /proc/net/tcp6;
// nothing when the tables cannot be read, or hold no live socket for it, or more than one owner.
std::optional<uint32_t> LocalPeerOwner(const TcpConnection& c);

// The owners of the live sockets in the text of one socket table (the format of /proc/net/tcp,
// or of /proc/net/tcp6 when v6, where an IPv4 end is written as ::ffff:a.b.c.d) whose local end is
// c's peer end and whose remote end is c's local end. Sockets that no longer belong to a process
// (waiting out their close) and half-open ones do not count.
std::vector<uint32_t> PeerOwnersInTable(std::string_view table, bool v6, const TcpConnection& c);

}  // namespace vantrel::client
