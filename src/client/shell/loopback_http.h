// The HTTP server under the control server: it serves on a loopback socket we bound ourselves (so
// a failure to listen reports its real cause) and runs each connection itself, so that stopping
// reaches everything at once: a connection waiting for its next request or half-way through
// one is shut down, and a handler waiting for the game loop is woken. Quitting the client never
// waits for a client of the control server.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <set>

#include "core/expected.h"
#include "core/thread_annotations.h"

namespace vantrel::client {

// A listening TCP socket on 127.0.0.1:port (0: any free port), or the system's reason why not.
Expected<int> ListenLoopback(int port);
// The port a bound socket listens on, or -1.
int BoundPort(int fd);

class LoopbackHttpServer : public httplib::Server {
 public:
  // Serves on the listening socket fd, which it then owns, until Shutdown() or a failure of the
  // listener; true after Shutdown(). Blocks: run it on the listener thread.
  bool ServeOn(int fd);

  // Ends serving: connections are shut down, every OnStop action runs, WaitFor returns, and
  // ServeOn returns once the running requests have answered. Safe from any thread, more than once.
  void Shutdown() EXCLUDES(mu_);
  bool Stopping() const EXCLUDES(mu_);

  // Runs stop() (at most once) when the server stops before RemoveOnStop(token); the token, or 0
  // (and stop() not kept) when the server is already stopping. stop() runs with the server's
  // lock held: it must only wake someone.
  uint64_t OnStop(std::function<void()> stop) EXCLUDES(mu_);
  void RemoveOnStop(uint64_t token) EXCLUDES(mu_);

  // Waits at most `most` until done() holds (looked at every few milliseconds); true when it
  // does, false when the time ran out or the server stopped first.
  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds most) EXCLUDES(mu_);

  // Called by a handler: the connection of the request it answers ends after the answer (a
  // body it leaves unread is never taken for the next request).
  static void CloseAfterAnswer();

 private:
  // One connection, on a thread of the pool: requests in turn until the client ends, the
  // keep-alive allowance runs out, or the server stops.
  bool process_and_close_socket(int sock) override EXCLUDES(mu_);

  mutable Mutex mu_;
  std::condition_variable_any stopped_;
  bool stopping_ GUARDED_BY(mu_) = false;
  std::set<int> connections_ GUARDED_BY(mu_);  // sockets being served
  std::map<uint64_t, std::function<void()>> onStop_ GUARDED_BY(mu_);
  uint64_t nextToken_ GUARDED_BY(mu_) = 1;
};

}  // namespace vantrel::client
