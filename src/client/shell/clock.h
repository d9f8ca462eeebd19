// Wall-clock time and random numbers as the client sees them; tests replace both.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace vantrel::client {

using TimePoint = std::chrono::system_clock::time_point;  // the zero value means unset

// Seconds from `then` to `now`, as a float (negative when then is later).
inline double secondsSince(TimePoint then, TimePoint now) {
  return std::chrono::duration<double>(now - then).count();
}

struct Clock {
  std::function<TimePoint()> now;
  std::function<double()> random;  // uniform in [0, 1); safe to call from any thread

  // Seconds since the Unix epoch, as a float: the clock of pulses and lifetimes.
  double Seconds() const { return std::chrono::duration<double>(now().time_since_epoch()).count(); }

  static Clock System(uint64_t seed);
  // A clock standing still at the given time, with a fixed random sequence; for tests.
  static Clock Fixed(TimePoint at, uint64_t seed = 1);
};

}  // namespace vantrel::client
