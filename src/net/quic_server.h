// The server side: a listener that accepts QUIC connections, for the practice relay and
// the loopback tests.
//
// One I/O thread per listener drives all its connections over one UDP socket (the
// relay serves a handful of players); each accepted connection offers the same
// blocking calls as a client's.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/expected.h"
#include "net/connection.h"

namespace vantrel::net {

struct ListenOptions {
  std::string certPem;  // server certificate (chain), PEM
  std::string keyPem;   // its private key, PEM
  std::chrono::milliseconds idleTimeout{30000};
  // The protocol this server accepts; only tests set another to see a client refuse it.
  std::string alpn = std::string(kAlpn);
  uint64_t maxClientBidiStreams = 1;  // the control stream
  size_t maxLineBytes = kDefaultMaxLineBytes;  // the longest line ReadLine returns
};

class Listener {
 public:
  // Binds `address` ("host:port"; port 0 picks a free one) and starts the I/O thread.
  static Expected<std::unique_ptr<Listener>> Create(std::string_view address, const ListenOptions& options);

  ~Listener();  // Close()
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // The bound address, "host:port", with the port actually bound.
  const std::string& Address() const { return address_; }
  uint16_t Port() const { return port_; }

  // Waits for the next connection whose handshake has completed. Fails once the
  // listener is closed or at `deadline`. Dropping the last copy of the returned handle
  // closes the connection.
  Expected<std::shared_ptr<Connection>> Accept(Clock::time_point deadline = Clock::time_point::max());

  // Closes every connection (application error 0), stops the I/O thread and releases
  // the socket. Connections handed out stay valid objects whose calls fail.
  void Close();

  struct Impl;

 private:
  explicit Listener(std::unique_ptr<Impl> impl, std::string address, uint16_t port);

  std::unique_ptr<Impl> impl_;
  std::string address_;
  uint16_t port_;
};

}  // namespace vantrel::net
