// Encoding records as JSON, derived from their Fields() description: members in field order,
// "omit" members left out at their zero value, absent (empty) lists and maps written as null,
// byte lists as base64 text.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "proto/control.h"
#include "proto/fields.h"
#include "proto/json_writer.h"

namespace vantrel::proto {

template <Record R>
void WriteRecord(JsonWriter& w, const R& rec);

// Writes one field value. An empty list, map or byte list is written as null: the records do
// not tell an absent list from an empty one, and both read back as empty.
template <class T>
void WriteValue(JsonWriter& w, const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    w.Bool(v);
  } else if constexpr (WireInteger<T> && std::is_signed_v<T>) {
    w.Int(v);
  } else if constexpr (WireInteger<T>) {
    w.Uint(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    w.Double(static_cast<double>(v));
  } else if constexpr (std::is_same_v<T, std::string>) {
    w.String(v);
  } else if constexpr (std::is_same_v<T, Bytes>) {
    if (v.empty()) {
      w.Null();
    } else {
      w.Base64(v.data(), v.size());
    }
  } else if constexpr (std::is_same_v<T, RawJson>) {
    if (v.Text.empty()) {
      w.Null();
    } else {
      w.Raw(v.Text);
    }
  } else if constexpr (kIsVector<T>) {
    if (v.empty()) {
      w.Null();
      return;
    }
    w.BeginArray();
    for (const auto& e : v) WriteValue<typename T::value_type>(w, e);
    w.EndArray();
  } else if constexpr (kIsStringMap<T>) {
    if (v.empty()) {
      w.Null();
      return;
    }
    w.BeginObject();
    for (const auto& [key, value] : v) {
      w.Key(key);
      WriteValue(w, value);
    }
    w.EndObject();
  } else {
    WriteRecord(w, v);
  }
}

template <Record R>
void WriteRecord(JsonWriter& w, const R& rec) {
  w.BeginObject();
  std::apply(
      [&](const auto&... field) {
        (
            [&] {
              const auto& v = rec.*(field.member);
              if (field.omitEmpty && IsZeroValue(v)) return;
              w.Key(field.name);
              WriteValue(w, v);
            }(),
            ...);
      },
      R::Fields());
  w.EndObject();
}

// The compact JSON text of a record.
template <Record R>
std::string EncodeJson(const R& rec) {
  std::string out;
  out.reserve(64);
  JsonWriter w(out);
  WriteRecord(w, rec);
  return out;
}

// One control-stream line: the envelope {"t":type,"d":data} followed by a single line feed.
// Strings inside are escaped, so the line feed is the only one in the line.
template <Record R>
std::string EncodeEnvelope(std::string_view type, const R& data) {
  Envelope env{std::string(type), RawJson{EncodeJson(data)}};
  std::string line = EncodeJson(env);
  line.push_back('\n');
  return line;
}

}  // namespace vantrel::proto
