// Reading the wire: control lines (lenient) and snapshots (strict). Writing is in
// proto/encode.h.
//
// A control line is read in two steps: DecodeEnvelopeLine gives its type, and the handler of
// that type reads the data with DecodeData<Record>:
//
//   if (auto env = DecodeEnvelopeLine(line)) {
//     if (env->Type == kMsgWelcome) onWelcome(DecodeData<Welcome>(*env));
//   }
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "core/expected.h"
#include "proto/records.h"

namespace vantrel::proto {

// The envelope of one control-stream line (with or without its trailing line feed), or
// nothing when the line is to be skipped: not JSON, not an object, or a "t" that is not a
// string. Unknown members are ignored; Data holds the "d" value's JSON text (empty when
// absent). A missing "t" gives an empty type, which no handler knows.
std::optional<Envelope> DecodeEnvelopeLine(std::string_view line);

// The record of a control message, read leniently from its envelope's data: a member whose
// JSON type does not fit its field, or a list past its limit (proto/limits.h), leaves that
// field zero; an absent or non-object "d" gives an all-zero record. Never fails. Instantiated
// for every record in proto/records.h.
template <Record R>
R DecodeData(const Envelope& env);

// A record read leniently from JSON text (as DecodeData); all-zero when the text is not JSON.
template <Record R>
R DecodeLenient(std::string_view json);

// A record read strictly from JSON text: an error when the text is not valid JSON for R, or
// any member has the wrong JSON type, an integer out of its field's range or with a fraction,
// invalid base64, or a list past its limit (proto/limits.h; the error then reads "too many
// <what> (limit <max>)"). Instantiated for every record in proto/records.h.
template <Record R>
Expected<R> DecodeStrict(std::string_view json);

// One snapshot stream's content, read strictly (see DecodeStrict); text longer than
// kMaxSnapshotBytes is refused ("snapshot text too long (limit 4194304 bytes)"). What it
// decodes to is bounded by proto/limits.h. Allocates a parser per call; a reader of many
// snapshots should keep a SnapshotDecoder.
Expected<StateMsg> DecodeSnapshot(std::string_view json);

// Decodes snapshots strictly, as DecodeSnapshot, keeping its parser and buffers between calls.
// Memory grown for an unusually large snapshot is released after it. Not thread-safe: one per
// reader.
class SnapshotDecoder {
 public:
  SnapshotDecoder();
  ~SnapshotDecoder();
  SnapshotDecoder(const SnapshotDecoder&) = delete;
  SnapshotDecoder& operator=(const SnapshotDecoder&) = delete;

  Expected<StateMsg> Decode(std::string_view json);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel::proto
