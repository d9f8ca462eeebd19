// Control lines: the envelope and the records of every server message, read leniently.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"

using namespace vantrel::proto;

// The envelope must decode before anything else runs; a refused line ends the input. DecodeData
// then reads the same data as each of five record types, whatever type the line names, so
// mismatched data is covered too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  auto env = DecodeEnvelopeLine(line);
  if (!env) return 0;
  CheckRoundTrip(*env, "Envelope");
  CheckRoundTrip(DecodeData<AuthOK>(*env), "AuthOK");
  CheckRoundTrip(DecodeData<AuthErr>(*env), "AuthErr");
  CheckRoundTrip(DecodeData<Welcome>(*env), "Welcome");
  CheckRoundTrip(DecodeData<ShopResultMsg>(*env), "ShopResultMsg");
  CheckRoundTrip(DecodeData<RunSummaryMsg>(*env), "RunSummaryMsg");
  return 0;
}
