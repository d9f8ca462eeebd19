// How a wire record describes itself: one static Fields() member lists its JSON members in
// order, each with the field it maps to, whether it is left out at its zero value and, for a
// list or map, its length limit. The JSON writer and both decoding modes are derived from that
// list alone.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "proto/limits.h"

namespace vantrel::proto {

// A byte list (element lists, queues, unlocked frequencies): base64 text on the wire.
using Bytes = std::vector<std::uint8_t>;

// A JSON value kept as its text, e.g. the data of an envelope before its type is known.
// Empty text means absent.
struct RawJson {
  std::string Text;
  bool operator==(const RawJson&) const = default;
};

template <class T>
inline constexpr bool kIsVector = false;
template <class T, class A>
inline constexpr bool kIsVector<std::vector<T, A>> = true;

template <class T>
inline constexpr bool kIsStringMap = false;
template <class V, class C, class A>
inline constexpr bool kIsStringMap<std::map<std::string, V, C, A>> = true;

// A field whose length the text sets: a list, byte list or map. Each such member names its
// limit from proto/limits.h; the decoder does not compile a record with one missing.
template <class T>
inline constexpr bool kIsList = kIsVector<T> || kIsStringMap<T>;

// One member of a record: JSON name, field, the "left out at zero" flag and, for a list or
// map, its length limit.
template <class R, class T>
struct FieldDesc {
  using Record = R;
  using Type = T;
  std::string_view name;
  T R::*member;
  bool omitEmpty;
  ListLimit limit;
};

// A member that is always written.
template <class R, class T>
constexpr FieldDesc<R, T> Member(std::string_view name, T R::*member) {
  return {name, member, false, {}};
}

// A list or map member that is always written, with its limit.
template <class R, class T>
  requires kIsList<T>
constexpr FieldDesc<R, T> Member(std::string_view name, T R::*member, ListLimit limit) {
  return {name, member, false, limit};
}

// A member left out when its field holds the zero value (false, 0, empty text, list or map).
template <class R, class T>
constexpr FieldDesc<R, T> Omit(std::string_view name, T R::*member) {
  return {name, member, true, {}};
}

// A list or map member left out when empty, with its limit.
template <class R, class T>
  requires kIsList<T>
constexpr FieldDesc<R, T> Omit(std::string_view name, T R::*member, ListLimit limit) {
  return {name, member, true, limit};
}

// A type that describes its members with a static constexpr Fields().
template <class T>
concept Record = requires { T::Fields(); };

// The integer field types of the records (std::uint8_t is a number, never a character).
template <class T>
concept WireInteger = std::is_integral_v<T> && !std::is_same_v<T, bool>;

// True when a field holds its zero value, the condition for leaving out an "omit" member.
template <class T>
bool IsZeroValue(const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    return !v;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return v == 0;  // also true for -0.0; NaN is not zero
  } else if constexpr (std::is_same_v<T, std::string> || kIsVector<T> || kIsStringMap<T>) {
    return v.empty();
  } else if constexpr (std::is_same_v<T, RawJson>) {
    return v.Text.empty();
  } else {
    static_assert(Record<T>, "unsupported field type");
    return false;  // a nested record is never left out
  }
}

}  // namespace vantrel::proto
