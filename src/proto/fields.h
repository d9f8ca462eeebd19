// How a wire record describes itself: one static Fields() member lists its JSON members in
// order, each with the field it maps to and whether it is left out at its zero value. The JSON
// writer and both decoding modes are derived from that list alone.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace vantrel::proto {

// A byte list (element lists, queues, unlocked frequencies): base64 text on the wire.
using Bytes = std::vector<std::uint8_t>;

// A JSON value kept as its text, e.g. the data of an envelope before its type is known.
// Empty text means absent.
struct RawJson {
  std::string Text;
  bool operator==(const RawJson&) const = default;
};

// One member of a record: JSON name, field and the "left out at zero" flag.
template <class R, class T>
struct FieldDesc {
  using Record = R;
  using Type = T;
  std::string_view name;
  T R::*member;
  bool omitEmpty;
};

// A member that is always written.
template <class R, class T>
constexpr FieldDesc<R, T> Member(std::string_view name, T R::*member) {
  return {name, member, false};
}

// A member left out when its field holds the zero value (false, 0, empty text, list or map).
template <class R, class T>
constexpr FieldDesc<R, T> Omit(std::string_view name, T R::*member) {
  return {name, member, true};
}

// A type that describes its members with a static constexpr Fields().
template <class T>
concept Record = requires { T::Fields(); };

template <class T>
inline constexpr bool kIsVector = false;
template <class T, class A>
inline constexpr bool kIsVector<std::vector<T, A>> = true;

template <class T>
inline constexpr bool kIsStringMap = false;
template <class V, class C, class A>
inline constexpr bool kIsStringMap<std::map<std::string, V, C, A>> = true;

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
