// The seeded generator behind the practice floors and the mote field: the published splitmix64
// sequence, so a seed gives the same floor and the same motes on every build.
#include "core/splitmix64.h"

#include <gtest/gtest.h>

namespace vantrel::core {
namespace {

TEST(SplitMix64, GivesTheReferenceSequence) {
  SplitMix64 g(0);
  EXPECT_EQ(g.Next(), 0xE220A8397B1DCDAFull);
  EXPECT_EQ(g.Next(), 0x6E789E6AA1B965F4ull);
  EXPECT_EQ(g.Next(), 0x06C45D188009454Full);
}

TEST(SplitMix64, DoublesAreTheTop53BitsInTheUnitInterval) {
  SplitMix64 a(42), b(42);
  for (int i = 0; i < 1000; ++i) {
    const uint64_t bits = a.Next();
    const double d = b.NextDouble();
    EXPECT_EQ(d, static_cast<double>(bits >> 11) / 9007199254740992.0);
    EXPECT_GE(d, 0.0);
    EXPECT_LT(d, 1.0);
  }
}

}  // namespace
}  // namespace vantrel::core
