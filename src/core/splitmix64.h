// A small deterministic generator: splitmix64. The same seed gives the same sequence on every
// machine and build, so seeded content (a floor's layout, the mote field) is reproducible.
#pragma once

#include <cstdint>

namespace vantrel::core {

class SplitMix64 {
 public:
  explicit constexpr SplitMix64(uint64_t seed) : s_(seed) {}

  // The next 64 random bits.
  constexpr uint64_t Next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // A uniform double in [0, 1): the top 53 bits of the next value.
  constexpr double NextDouble() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

 private:
  uint64_t s_;
};

}  // namespace vantrel::core
