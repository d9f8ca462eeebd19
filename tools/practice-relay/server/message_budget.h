// How fast a connection may send control messages to the practice relay. The client sends its
// input 60 times a second and now and then a cast or a command; a connection that keeps sending
// several times that is flooding and is disconnected, so it cannot starve the world's lock or
// the other players' snapshots.
#pragma once

#include <algorithm>
#include <chrono>

namespace vantrel::relay {

inline constexpr double kMessageRate = 240;  // messages a second a connection may keep up by default

// A token bucket: full at the start, one token a message, refilled at `rate` a second up to
// twice that (the burst a connection may send after a quiet time). A rate of 0 allows anything.
class MessageBudget {
 public:
  MessageBudget(double rate, std::chrono::steady_clock::time_point now)
      : rate_(rate), burst_(2 * rate), tokens_(burst_), last_(now) {}

  // Spends one message at `now` (never earlier than the previous call); false once the
  // connection has sent more than its budget.
  bool Take(std::chrono::steady_clock::time_point now) {
    if (rate_ <= 0) return true;
    const double dt = std::chrono::duration<double>(now - last_).count();
    if (dt > 0) {
      tokens_ = std::min(burst_, tokens_ + dt * rate_);
      last_ = now;
    }
    if (tokens_ < 1) return false;
    tokens_ -= 1;
    return true;
  }

 private:
  double rate_, burst_, tokens_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace vantrel::relay
