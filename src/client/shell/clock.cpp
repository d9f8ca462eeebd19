/*
 * Builds clocks from a time source and a seeded random source; the system and the fixed clock
 * differ only in the time, so equal seeds give equal random sequences.
 */
#include "client/shell/clock.h"

#include <memory>
#include <mutex>
#include <random>

namespace vantrel::client {

namespace {

std::function<double()> RandomSource(uint64_t seed) {
  struct State {
    std::mutex mu;
    std::mt19937_64 rng;
  };
  // Shared because copies of the returned function must draw from one sequence under one mutex.
  auto st = std::make_shared<State>();
  st->rng.seed(seed);
  return [st] {
    std::lock_guard<std::mutex> lock(st->mu);
    return std::generate_canonical<double, 53>(st->rng) * (1.0 - 1e-16);  // never 1.0
  };
}

}  // namespace

Clock Clock::System(uint64_t seed) {
  return Clock{[] { return std::chrono::system_clock::now(); }, RandomSource(seed)};
}

Clock Clock::Fixed(TimePoint at, uint64_t seed) {
  return Clock{[at] { return at; }, RandomSource(seed)};
}

}  // namespace vantrel::client
