// The loopback control server: lets a developer or a test script drive a running client over
// HTTP on 127.0.0.1. Requests set one-shot flags the game loop consumes, change game state
// briefly under the Game's mutex, or hand a screenshot request to the draw pass. Every endpoint
// answers whatever the method; parameters come from the URL query, and a request without a
// Content-Length has an empty body.
//
// Only local, non-browser callers are served: a request whose Host header names anything but a
// loopback name or address, or which carries an Origin header, is refused with 403, so a web
// page cannot drive or watch the client.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::client {

class Game;

// Whether a Host header value (with or without a port) names the loopback interface.
bool isLoopbackHost(std::string_view host);

// A whole decimal integer with at most one sign ("-1", "+1"), or nothing ("+-1", " 1", "1x",
// "", out of range). Callers count nothing as 0.
std::optional<int64_t> parseDecimal(std::string_view s);
// The elements of a cast request: comma-separated integers, each trimmed; only 1 to 8 count.
std::vector<uint8_t> parseCastElements(std::string_view list);

// The parameters of a request target's query ("/move?dx=1&dy=%2B1"), decoded; a repeated name
// keeps every value in order, the first one counts.
using Query = std::multimap<std::string, std::string>;
Query URLQuery(std::string_view target);

class DebugServer {
 public:
  explicit DebugServer(Game& game);
  // Stops listening, ends every open connection and wakes every waiting request, then joins
  // the listener once the running requests have answered.
  ~DebugServer();
  DebugServer(const DebugServer&) = delete;
  DebugServer& operator=(const DebugServer&) = delete;

  // Binds 127.0.0.1:port (0: any free port) and serves on a thread of its own. Logs the
  // start-up line, or "debug server stopped: " and the system's reason (also when the listener
  // fails later); returns the port, or -1 when it cannot listen.
  int Start(int port);
  int Port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel::client
