// The record decoder, derived from each record's Fields() description and run over a parsed
// simdjson document. The parse validates the whole text (syntax, UTF-8, nesting depth), so the
// walk below only checks types.
//
// Two modes:
//  - strict: any member whose JSON type does not fit its field (a string for a number, a
//    fraction or out-of-range value for an integer, invalid base64, ...) fails the whole decode
//    with an error naming the member;
//  - lenient: such a member leaves its field (or list element, or map entry) at zero and the
//    rest of the record is used.
// In both, unknown members are ignored, a repeated member takes its last value, null empties a
// list or map and leaves any other field as it was.
//
// Lengths are bounded (proto/limits.h): a list, byte list or map longer than its member's limit,
// or one that would take the document past its budget of entries, is not read. Strict mode
// fails with "too many <what> (limit <max>)"; lenient mode leaves the member empty. The check
// comes before anything is reserved, so a hostile count costs nothing.
//
// Include this header to decode a record type of your own (for example a settings file);
// proto/codec.h offers the wire records without pulling in simdjson.
#pragma once

#include <simdjson.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/expected.h"
#include "proto/base64.h"
#include "proto/fields.h"
#include "proto/json_text.h"
#include "proto/limits.h"

namespace vantrel::proto {
namespace detail {

enum class Mode { kStrict, kLenient };

struct DecodeState {
  Mode mode;
  ListLimit budget;  // entries the whole document may decode to
  std::size_t taken = 0;  // of them, so far
  std::string what;  // strict failure: what the innermost member should have been
  std::string path;  // strict failure: where it is, built from the inside out
  std::string tooMany;  // strict failure past a limit: the whole error text

  bool fail(std::string_view expected) {
    what = expected;
    return false;
  }
  // Takes n entries of a list bounded by limit from the budget; false (and the error) when
  // either is exceeded.
  bool take(std::size_t n, const ListLimit& limit) {
    const ListLimit& over = n > limit.max ? limit : budget;
    if (n <= limit.max && n <= budget.max - taken) {
      taken += n;
      return true;
    }
    tooMany = "too many " + std::string(over.what) + " (limit " + std::to_string(over.max) + ")";
    return fail(tooMany);
  }
  void prefixMember(std::string_view name) {
    path.insert(0, name);
    path.insert(0, ".");
  }
  void prefixIndex(std::size_t i) { path.insert(0, "[" + std::to_string(i) + "]"); }
  Error error() const {
    if (!tooMany.empty()) return Error{tooMany};  // the same text wherever the list is
    const std::string where = path.empty() ? std::string("document") : path.substr(path[0] == '.');
    return Error{"member " + where + ": expected " + what};
  }
};

using simdjson::dom::element;

// Decodes e into out; limit bounds the length of a list, byte list or map.
template <class T>
bool decodeValue(DecodeState& st, element e, T& out, const ListLimit& limit = {});

template <class Int>
bool decodeInteger(DecodeState& st, element e, Int& out) {
  using Lim = std::numeric_limits<Int>;
  bool ok = false;
  std::int64_t v = 0;
  if (!e.get_int64().get(v)) {  // any integer up to 2^63-1
    if constexpr (std::is_signed_v<Int>) {
      ok = v >= static_cast<std::int64_t>(Lim::min()) && v <= static_cast<std::int64_t>(Lim::max());
    } else {
      ok = v >= 0 && static_cast<std::uint64_t>(v) <= Lim::max();
    }
    if (ok) out = static_cast<Int>(v);
  } else if (std::uint64_t u = 0; !e.get_uint64().get(u)) {
    ok = u <= static_cast<std::uint64_t>(Lim::max());
    if (ok) out = static_cast<Int>(u);
  }
  if (ok) return true;
  if constexpr (std::is_signed_v<Int>) {
    return st.fail("an integer in the signed " + std::to_string(sizeof(Int) * 8) + "-bit range");
  } else {
    return st.fail("an integer in the unsigned " + std::to_string(sizeof(Int) * 8) + "-bit range");
  }
}

template <class Vec>
bool decodeArray(DecodeState& st, element e, Vec& out, const ListLimit& limit) {
  using Item = typename Vec::value_type;
  simdjson::dom::array arr;
  if (e.get_array().get(arr)) return st.fail("an array");
  // size() saturates at 2^24 - 1, far above every limit, so a saturated count fails here too.
  if (!st.take(arr.size(), limit)) return false;
  out.clear();
  out.reserve(arr.size());
  std::size_t index = 0;
  for (element item : arr) {
    Item v{};
    if (!decodeValue(st, item, v)) {
      if (st.mode == Mode::kStrict) {
        st.prefixIndex(index);
        return false;
      }
      v = Item{};
    }
    out.push_back(std::move(v));
    ++index;
  }
  return true;
}

template <class Map>
bool decodeMap(DecodeState& st, element e, Map& out, const ListLimit& limit) {
  using Item = typename Map::mapped_type;
  simdjson::dom::object obj;
  if (e.get_object().get(obj)) return st.fail("an object");
  if (!st.take(obj.size(), limit)) return false;  // repeated keys count each time
  out.clear();
  for (auto [key, value] : obj) {
    Item v{};
    if (!decodeValue(st, value, v)) {
      if (st.mode == Mode::kStrict) {
        st.prefixMember(key);
        return false;
      }
      v = Item{};
    }
    out.insert_or_assign(std::string(key), std::move(v));
  }
  return true;
}

// Decodes the I-th member of R; in lenient mode a value that does not fit leaves it zero.
template <Record R, std::size_t I>
bool decodeMemberAt(DecodeState& st, element e, R& rec) {
  constexpr auto field = std::get<I>(R::Fields());
  using T = typename decltype(field)::Type;
  static_assert(!kIsList<T> || field.limit.max > 0,
                "a list or map member needs its limit from proto/limits.h");
  auto& target = rec.*(field.member);
  if (decodeValue(st, e, target, field.limit)) return true;
  if (st.mode == Mode::kStrict) {
    st.prefixMember(field.name);
    return false;
  }
  target = std::remove_reference_t<decltype(target)>{};
  return true;
}

// The member names of R in field order and the decoder of each, built at compile time.
template <Record R>
struct MemberTable {
  using Fn = bool (*)(DecodeState&, element, R&);
  static constexpr std::size_t kCount = std::tuple_size_v<decltype(R::Fields())>;

  template <std::size_t... I>
  static constexpr std::array<std::string_view, kCount> makeNames(std::index_sequence<I...>) {
    return {std::get<I>(R::Fields()).name...};
  }
  template <std::size_t... I>
  static constexpr std::array<Fn, kCount> makeDecoders(std::index_sequence<I...>) {
    return {&decodeMemberAt<R, I>...};
  }

  static constexpr std::array<std::string_view, kCount> kNames =
      makeNames(std::make_index_sequence<kCount>{});
  static constexpr std::array<Fn, kCount> kDecoders =
      makeDecoders(std::make_index_sequence<kCount>{});
};

// Member names are a few letters: a plain loop beats a call to memcmp.
inline bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

template <Record R>
bool decodeRecord(DecodeState& st, element e, R& rec) {
  using Table = MemberTable<R>;
  constexpr std::size_t n = Table::kCount;
  simdjson::dom::object obj;
  if (e.get_object().get(obj)) return st.fail("an object");
  if constexpr (n > 0) {
    // Members usually arrive in field order, so the search starts after the last match.
    std::size_t next = 0;
    for (auto [key, value] : obj) {
      std::size_t found = n;
      for (std::size_t k = 0, j = next; k < n; ++k, j = (j + 1 == n ? 0 : j + 1)) {
        if (sameName(Table::kNames[j], key)) {
          found = j;
          break;
        }
      }
      if (found == n) continue;  // unknown member
      next = found + 1 == n ? 0 : found + 1;
      if (!Table::kDecoders[found](st, value, rec)) return false;
    }
  }
  return true;
}

template <class T>
bool decodeValue(DecodeState& st, element e, T& out, const ListLimit& limit) {
  if (e.is_null()) {
    if constexpr (kIsVector<T> || kIsStringMap<T>) out.clear();
    return true;
  }
  if constexpr (std::is_same_v<T, bool>) {
    if (e.get_bool().get(out)) return st.fail("a boolean");
    return true;
  } else if constexpr (WireInteger<T>) {
    return decodeInteger(st, e, out);
  } else if constexpr (std::is_floating_point_v<T>) {
    double v = 0;  // integers convert too
    if (e.get_double().get(v)) return st.fail("a number");
    out = static_cast<T>(v);
    return true;
  } else if constexpr (std::is_same_v<T, std::string>) {
    std::string_view s;
    if (e.get_string().get(s)) return st.fail("a string");
    out.assign(s.data(), s.size());
    return true;
  } else if constexpr (std::is_same_v<T, Bytes>) {
    std::string_view s;
    if (!e.get_string().get(s)) {
      // The bytes take no more room than their text, so the length is checked once decoded.
      if (!DecodeBase64Into(s, out)) return st.fail("base64 text");
      return st.take(out.size(), limit);
    }
    if (e.is_array()) return decodeArray(st, e, out, limit);  // a list of byte values reads too
    return st.fail("base64 text");
  } else if constexpr (std::is_same_v<T, RawJson>) {
    out.Text = simdjson::minify(e);
    return true;
  } else if constexpr (kIsVector<T>) {
    return decodeArray(st, e, out, limit);
  } else if constexpr (kIsStringMap<T>) {
    return decodeMap(st, e, out, limit);
  } else {
    return decodeRecord(st, e, out);
  }
}

// Parses JSON text, retrying once on text a strict reader would accept with replacement
// characters (bytes that are not UTF-8, unpaired surrogate escapes). The repair may make the
// text up to three times as long: past maxText it is refused, so the parser's buffers stay
// bounded by what the caller allows.
inline Expected<element> parseText(simdjson::dom::parser& parser, std::string_view text,
                                   std::string& repaired, std::size_t maxText) {
  element root;
  auto err = parser.parse(text.data(), text.size(), true).get(root);
  if ((err == simdjson::UTF8_ERROR || err == simdjson::STRING_ERROR) &&
      RepairJsonText(text, repaired)) {
    if (repaired.size() > maxText) {
      return Error{"text too long once made valid UTF-8 (limit " + std::to_string(maxText) +
                   " bytes)"};
    }
    err = parser.parse(repaired.data(), repaired.size(), true).get(root);
  }
  if (err) return Error{std::string("invalid JSON: ") + simdjson::error_message(err)};
  return root;
}

// Decodes text into rec, on top of what rec holds, taking at most budget.max entries and
// parsing at most maxText bytes once repaired (parseText). Strict mode: an error (and rec
// partly filled) when the text is not JSON or any member does not fit. Lenient mode: an error
// only when the text is not JSON; a document that is not an object leaves rec as it was.
template <Record R>
Status decodeText(simdjson::dom::parser& parser, std::string_view text, Mode mode, R& rec,
                  ListLimit budget = kMaxSnapshotEntries,
                  std::size_t maxText = std::numeric_limits<std::size_t>::max()) {
  std::string repaired;
  auto root = parseText(parser, text, repaired, maxText);
  if (!root) return root.error();
  DecodeState st{mode, budget, 0, {}, {}, {}};
  if (!decodeValue(st, *root, rec)) {
    if (mode == Mode::kStrict) return st.error();
  }
  return std::nullopt;
}

}  // namespace detail

// Decodes JSON text strictly into rec, on top of its current values (members missing from
// the text keep them). Returns an error when the text is not JSON, a member does not fit its
// field or a list is past its limit (the document's budget is kMaxSnapshotEntries); rec may
// then be partly overwritten.
template <Record R>
Status DecodeInto(std::string_view json, R& rec) {
  simdjson::dom::parser parser;
  return detail::decodeText(parser, json, detail::Mode::kStrict, rec);
}

}  // namespace vantrel::proto
