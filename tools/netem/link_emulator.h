// An emulated network link for tests: a UDP proxy between a client and a server on this
// machine that delays, jitters, loses and blacks out datagrams, and can rebind (send on to the
// server from a new source port, as a NAT that forgot its mapping does).
//
// The client sends to Address(); each client address gets a socket of its own towards the
// server, whose source port is what the server sees. Datagrams from the server come back on
// that socket and go out to the client from Address().
//
// Every setting may change while datagrams flow, from any thread. One I/O thread does the
// forwarding; what it loses is drawn from a generator seeded at creation, so a run with the
// same seed and the same arrivals loses the same datagrams.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/expected.h"

namespace vantrel::netem {

// One way of the link.
struct Direction {
  // Each datagram is held delayMs plus a uniform draw in [-jitterMs, +jitterMs] (never less
  // than zero), and datagrams leave in the order of their due times: with jitter above the gap
  // between two datagrams, the later one may overtake the earlier.
  double delayMs = 0;
  double jitterMs = 0;
  double lossPercent = 0;  // chance of each datagram to be dropped, 0 to 100
};

struct LinkSettings {
  Direction up;    // client to server
  Direction down;  // server to client
};

struct LinkCounters {
  uint64_t upForwarded = 0, upDropped = 0;
  uint64_t downForwarded = 0, downDropped = 0;
  uint64_t rebinds = 0;
  uint64_t clients = 0;  // client addresses seen
};

class LinkEmulator {
 public:
  // Listens on `listen` ("host:port", port 0 for a free one) and forwards to `upstream`.
  static Expected<std::unique_ptr<LinkEmulator>> Create(std::string_view listen, std::string_view upstream,
                                                        uint64_t seed = 1);
  ~LinkEmulator();  // stops the thread and closes every socket
  LinkEmulator(const LinkEmulator&) = delete;
  LinkEmulator& operator=(const LinkEmulator&) = delete;

  // Where clients send: "host:port" with the bound port.
  const std::string& Address() const;
  uint16_t Port() const;

  void Set(const LinkSettings& settings);
  LinkSettings Settings() const;
  // Both directions at once.
  void SetDelay(double delayMs, double jitterMs);
  void SetLoss(double lossPercent);

  // Drops every datagram both ways, in flight included, for `duration` from now (zero ends a
  // blackout at once). Blackout(max) holds it until the next call.
  void Blackout(std::chrono::milliseconds duration);
  bool BlackedOut() const;

  // From now on each client's datagrams reach the server from a new source port; what the
  // server sends to the old one is dropped. Datagrams already queued towards the server leave
  // from the new port too.
  void Rebind();

  LinkCounters Counters() const;

  struct Impl;

 private:
  explicit LinkEmulator(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Parses one control command and applies it (the text protocol of the netem tool):
//   delay MS [JITTER]          both directions; "delay up ..." or "delay down ..." for one
//   loss PCT                   both directions; "loss up PCT" or "loss down PCT" for one
//   blackout MS | on | off
//   rebind
//   stats
// Returns the answer line ("ok", the counters for "stats") or an error for a bad command.
Expected<std::string> ApplyCommand(LinkEmulator& link, std::string_view line);

}  // namespace vantrel::netem
