// Snapshot streams: read strictly; whatever is accepted must round-trip and read the same in
// the lenient mode.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz_check.h"

using namespace vantrel::proto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  const StateMsg lenient = DecodeLenient<StateMsg>(json);
  auto strict = DecodeSnapshot(json);
  if (!strict.ok()) return 0;
  if (!(strict.value() == lenient)) {
    std::fprintf(stderr, "strict and lenient reads differ\n");
    std::abort();
  }
  CheckRoundTrip(strict.value(), "StateMsg");
  return 0;
}
