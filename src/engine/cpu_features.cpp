/*
 * Asks the processor about AVX2 on the first call and keeps the answer; other builds report false.
 */
#include "engine/cpu_features.h"

namespace vantrel::engine {

bool CpuHasAvx2() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  static const bool kHas = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return kHas;
#else
  return false;
#endif
}

}  // namespace vantrel::engine
