// Who is at the other end of a TCP connection between two addresses of this machine: the kernel
// knows the owner of every socket, and the peer's socket is the one whose local end is the
// connection's remote end and the other way round. It is asked through its socket diagnostics
// (one exact lookup) or, where those are not available, found in /proc/net/tcp and tcp6.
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

// The user id that owns the peer's socket of c; nothing when the kernel knows no live socket
// for it, or more than one owner, or cannot be asked.
std::optional<uint32_t> LocalPeerOwner(const TcpConnection& c);
// The same, from /proc/net/tcp and /proc/net/tcp6 only.
std::optional<uint32_t> PeerOwnerFromTables(const TcpConnection& c);

// The owners of the live sockets in the text of one socket table (the format of /proc/net/tcp,
// or of /proc/net/tcp6 when v6, where an IPv4 end is written as ::ffff:a.b.c.d) whose local end is
// c's peer end and whose remote end is c's local end. Sockets that no longer belong to a process
// (waiting out their close) and half-open ones do not count.
std::vector<uint32_t> PeerOwnersInTable(std::string_view table, bool v6, const TcpConnection& c);

}  // namespace vantrel::client
