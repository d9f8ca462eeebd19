// What every fuzz target checks of a record it decoded: writing it and reading it back
// strictly gives the same record.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "proto/codec.h"
#include "proto/encode.h"

namespace vantrel::proto {

template <Record R>
void CheckRoundTrip(const R& rec, const char* what) {
  const std::string json = EncodeJson(rec);
  auto again = DecodeStrict<R>(json);
  if (!again.ok() || !(again.value() == rec)) {
    std::fprintf(stderr, "%s does not round-trip: %s\n", what, json.c_str());
    std::abort();
  }
}

}  // namespace vantrel::proto
