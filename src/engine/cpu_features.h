// What the processor offers beyond the build's x86-64 baseline (SSE2), asked once per process.
#pragma once

namespace vantrel::engine {

// True on x86-64 processors that run AVX2 code (and so SSSE3 too); false elsewhere.
bool CpuHasAvx2();

}  // namespace vantrel::engine
