// What the recorder writes, piece by piece: the header and entry lines of a recording (see
// recording.h) as JSON text, a control envelope with its session token left out, and the zstd
// compression of the lines into frames.
#pragma once

#include <simdjson.h>
#include <zstd.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/session/recording.h"

namespace vantrel::client {

struct CCtxFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
using CCtxPtr = std::unique_ptr<ZSTD_CCtx, CCtxFree>;

// A compression context at the given level and minimum match length, with content checksums
// on (the reader checks each frame whole); null when zstd cannot make one.
CCtxPtr newCCtx(int level, int minMatch);

// Compresses all of `in` onto the end of `out` with the given directive (continue, flush or
// end), through `scratch`. False on a compression error, which only a broken context gives.
bool compressInto(ZSTD_CCtx* cctx, std::string& out, std::string_view in, ZSTD_EndDirective mode,
                  std::vector<char>& scratch);

// Appends s as a JSON string. Text that is not valid UTF-8 has each byte above 127 written as
// the code point of the same value, so the line stays valid JSON.
void appendJsonString(std::string& out, std::string_view s);

// The header line, line feed included.
std::string headerLine(const RecordingHeader& h);

// Appends {"at":<at>,"<key>":<value>} and a line feed; value is JSON text already.
void appendEntryLine(std::string& out, double at, std::string_view key, std::string_view value);
// The same with the key of an entry's kind.
void appendEntryLine(std::string& out, double at, RecordKind kind, std::string_view value);

// The envelope written again with every "token" member of its record replaced by "".
std::string redactToken(simdjson::dom::object envelope);

}  // namespace vantrel::client
