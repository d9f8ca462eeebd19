// The client side: dialling a server.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "core/expected.h"
#include "net/connection.h"

namespace vantrel::net {

struct DialOptions {
  // Deadline for the handshake; a caller that also opens its first stream within the
  // same time passes the same deadline to OpenBidiStream.
  std::chrono::milliseconds connectTimeout{10000};
  std::chrono::milliseconds keepAlive{10000};
  std::chrono::milliseconds idleTimeout{30000};
  // How many unidirectional streams the server may have open towards the client.
  uint64_t maxServerUniStreams = 256;
  // Bytes one server stream may carry, and the server's streams may hold buffered together
  // before they are handed over; a stream past either is dropped.
  size_t maxUniStreamBytes = kDefaultMaxUniStreamBytes;
  size_t maxUniBufferedBytes = kDefaultMaxUniBufferedBytes;
  // The longest line ReadLine returns.
  size_t maxLineBytes = kDefaultMaxLineBytes;
  // An extra trusted root (PEM file), added the way SSL_CERT_FILE adds one. Verification
  // of the server certificate is always on.
  std::string caFile;
};

// Connects to `address` ("host:port", "[v6]:port"), offering only ALPN "vantrel-quic"
// and verifying the server certificate against the system's roots (plus SSL_CERT_FILE,
// SSL_CERT_DIR and options.caFile) and the host name. Returns once the handshake is
// done; the connection has its own I/O thread. Errors read well after
// "cannot reach server: ".
Expected<std::unique_ptr<Connection>> Dial(std::string_view address, const DialOptions& options = {});

// Splits "host:port" or "[v6]:port"; the port must be 1-65535 (0 too when `allowPortZero`).
struct HostPort {
  std::string host;
  std::string port;
};
Expected<HostPort> SplitHostPort(std::string_view address, bool allowPortZero = false);

}  // namespace vantrel::net
