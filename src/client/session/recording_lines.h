// Taking a recording's lines apart (see recording.h for their format), for the index pass and
// the cursor. Internal to the recordings.
#pragma once

#include <simdjson.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "client/session/recording.h"

namespace vantrel::client::recording_lines {

// The longest line a reader takes.
inline constexpr size_t kMaxLineBytes = size_t{16} << 20;

// An entry line taken apart.
struct EntryLine {
  double at = 0;
  RecordKind kind = RecordKind::Control;
  bool predicted = false;  // a snapshot with its numbers coded ("sp")
  // The value's JSON text as it stands in the line; for a local event its name. Points into
  // the line or into the reader.
  std::string_view value;
  // Taken by the quick cut of a snapshot line as the recorder writes it ({"at":T,"s":V}),
  // without reading the line through: V's extent is only right when the line is one JSON object
  // of that shape. Whoever decodes V finds out and reads the line again with quick = false.
  bool quick = false;
};

class LineReader {
 public:
  // A line of no kind this reader knows (valid JSON); skipped. Compared by address: one object
  // however many files see it.
  static constexpr char kSkip[] = "a line of no known kind";

  // Reads an entry line (no line feed). Null when it is an entry, kSkip, or what is wrong with it
  // ("a line is not valid JSON", "an entry has no valid time", ...). With `quick`, a snapshot
  // line in the recorder's own shape is cut without being read through.
  const char* Read(std::string_view line, bool quick, EntryLine& out);

  // Reads the header line: null, or why it is not one (the error a reader gives).
  const char* ReadHeader(std::string_view line, RecordingHeader& out);

  // The bytes the reader holds (its buffers and parsers).
  size_t HeldBytes() const {
    // A DOM parser keeps about ten bytes per byte of capacity (tape and strings), an on-demand
    // one about six (structural indexes and strings).
    return buf_.capacity() + name_.capacity() + dom_.capacity() * 10 + ondemand_.capacity() * 6;
  }

 private:
  simdjson::padded_string_view pad(std::string_view line);

  std::string buf_;  // the line being read, padded
  std::string name_;  // a local event's name
  std::string error_;
  simdjson::dom::parser dom_;
  simdjson::ondemand::parser ondemand_;
};

}  // namespace vantrel::client::recording_lines
