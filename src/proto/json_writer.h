// A compact JSON writer appending to a string. It places the commas and colons itself; the
// caller only says what comes next.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel::proto {

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // A member name; the next call writes its value.
  void Key(std::string_view name);

  void Null();
  void Bool(bool v);
  void Int(std::int64_t v);
  void Uint(std::uint64_t v);
  // The shortest form that reads back to exactly v. JSON has no NaN or infinity: those are
  // written as null.
  void Double(double v);
  // A string value. Quotes, backslashes and control characters are escaped, so the text never
  // holds a raw line feed; bytes that are not well-formed UTF-8 become U+FFFD.
  void String(std::string_view s);
  // A byte list as one string of padded standard base64.
  void Base64(const std::uint8_t* data, std::size_t size);
  // A value given as JSON text, written as it stands (the caller vouches for it).
  void Raw(std::string_view json);

 private:
  void separate();
  void appendEscaped(std::string_view s);

  std::string& out_;
  bool comma_ = false;  // a value was written at this level, so the next one needs a comma
};

}  // namespace vantrel::proto
