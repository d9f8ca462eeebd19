// The relay's flood mode stamps every snapshot it sends with the sending time, so a client
// can measure how long a snapshot took to reach it: the tick is this base plus the sender's
// steady-clock reading in nanoseconds (CLOCK_MONOTONIC, shared by every process of the
// machine), which keeps it 19 digits long.
#pragma once

#include <chrono>
#include <cstdint>

namespace vantrel::relay {

inline constexpr uint64_t kFloodTickBase = 1'000'000'000'000'000'000ull;

// Nanoseconds from the relay's send of a flood snapshot with tick `tick` until `now`.
inline int64_t FloodLatencyNs(uint64_t tick, std::chrono::steady_clock::time_point now) {
  const int64_t sent = static_cast<int64_t>(tick - kFloodTickBase);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() - sent;
}

}  // namespace vantrel::relay
