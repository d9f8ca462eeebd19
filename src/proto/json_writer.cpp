/*
 * Appends compact JSON text to the caller's string, with one flag, comma_, deciding where commas
 * go. Each value and container start first calls separate(), which writes a comma when a value
 * precedes it; finishing a value or container sets the flag, while an opening bracket or a key
 * clears it. Nesting needs no stack, because a closed container is itself a value of the level
 * around it. Calls are not checked, so the caller must pair Begin with End and follow Key with one
 * value.
 */
#include "proto/json_writer.h"

#include <charconv>
#include <cmath>

#include "proto/base64.h"
#include "proto/json_text.h"

namespace vantrel::proto {
namespace {

// Bytes that can be copied into a JSON string as they are.
bool isPlain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

}  // namespace

void JsonWriter::separate() {
  if (comma_) out_.push_back(',');
}

void JsonWriter::BeginObject() {
  separate();
  out_.push_back('{');
  comma_ = false;
}

void JsonWriter::EndObject() {
  out_.push_back('}');
  comma_ = true;
}

void JsonWriter::BeginArray() {
  separate();
  out_.push_back('[');
  comma_ = false;
}

void JsonWriter::EndArray() {
  out_.push_back(']');
  comma_ = true;
}

void JsonWriter::Key(std::string_view name) {
  separate();
  appendEscaped(name);
  out_.push_back(':');
  comma_ = false;
}

void JsonWriter::Null() {
  separate();
  out_.append("null");
  comma_ = true;
}

void JsonWriter::Bool(bool v) {
  separate();
  out_.append(v ? "true" : "false");
  comma_ = true;
}

void JsonWriter::Int(std::int64_t v) {
  separate();
  // Holds the longest value: -9223372036854775808 is 20 characters, so to_chars cannot run out of
  // room and r.ec needs no check.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
  comma_ = true;
}

void JsonWriter::Uint(std::uint64_t v) {
  separate();
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
  comma_ = true;
}

void JsonWriter::Double(double v) {
  if (!std::isfinite(v)) {
    // Null() places the comma itself; calling separate() ahead of this branch would write two.
    Null();
    return;
  }
  separate();
  char buf[32];
  // Shortest round-trip form, fixed or exponent notation, whichever is shorter. From 1e18 on
  // the exponent form is forced: a fixed form would be an integer literal past the 64-bit
  // range, which JSON readers (ours included) may refuse.
  const auto r = std::fabs(v) >= 1e18 ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific)
                                      : std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
  comma_ = true;
}

void JsonWriter::String(std::string_view s) {
  separate();
  appendEscaped(s);
  comma_ = true;
}

void JsonWriter::Base64(const std::uint8_t* data, std::size_t size) {
  separate();
  out_.push_back('"');
  AppendBase64(out_, data, size);
  out_.push_back('"');
  comma_ = true;
}

void JsonWriter::Raw(std::string_view json) {
  separate();
  out_.append(json);
  comma_ = true;
}

void JsonWriter::appendEscaped(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out_.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t run = i;
    while (run < s.size() && isPlain(static_cast<unsigned char>(s[run]))) ++run;
    out_.append(s.data() + i, run - i);
    i = run;
    // The run may have reached the end of s, where s[i] would be out of range.
    if (i == s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const std::size_t len = Utf8SequenceLength(s.substr(i));
      if (len == 0) {
        out_.append("\xEF\xBF\xBD");
        ++i;
      } else {
        out_.append(s.data() + i, len);
        i += len;
      }
      continue;
    }
    switch (c) {
      case '"': out_.append("\\\""); break;
      case '\\': out_.append("\\\\"); break;
      case '\n': out_.append("\\n"); break;
      case '\r': out_.append("\\r"); break;
      case '\t': out_.append("\\t"); break;
      case '\b': out_.append("\\b"); break;
      case '\f': out_.append("\\f"); break;
      default:
        out_.append("\\u00");
        out_.push_back(kHex[c >> 4]);
        out_.push_back(kHex[c & 15]);
    }
    ++i;
  }
  out_.push_back('"');
}

}  // namespace vantrel::proto
