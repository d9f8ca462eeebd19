// One walk over the JSON text serves all three uses: it copies the structure, keys and strings,
// hands each number to number() with the hash of its path, and collects (path, value) pairs for
// the history. The walk is iterative (no recursion however deep the text) and checks what it
// reads, so coded text from a damaged file fails cleanly.
#include "client/session/number_predict.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

#include <fmt/compile.h>
#include <fmt/format.h>

#include "proto/json_text.h"

namespace vantrel::client {
namespace {

// Bounds on one snapshot: the numbers it may hold and how deep it may nest. Past them it is
// written as it is and prediction stops until the next frame.
constexpr size_t kMaxNumbers = size_t{1} << 18;
constexpr size_t kMaxDepth = 1024;
// The longest shortest-form double ("-2.2250738585072014e-308") and int64 fit.
constexpr size_t kNumberBuffer = 32;

constexpr uint64_t kRootHash = 0x243f6a8885a308d3ULL;

// One multiply and a shift: every path hashes through a chain of these, from the root down.
uint64_t mix(uint64_t x) {
  x *= 0xbf58476d1ce4e5b9ULL;
  return x ^ (x >> 31);
}

// The path of a member: the parent's path and the key's text as written (with its quotes).
// `readable` is how many bytes may be read from the key's start (at least its length).
uint64_t memberHash(uint64_t parent, std::string_view keyToken, size_t readable) {
  uint64_t h = 0;
  const size_t n = keyToken.size();
  if (n <= 8 && readable >= 8) {
    // Most keys are one to four letters: one whole load, masked to the key.
    std::memcpy(&h, keyToken.data(), 8);
    if (n < 8) h &= (uint64_t{1} << (8 * n)) - 1;
    h ^= static_cast<uint64_t>(n) << 59;
  } else if (n <= 8) {
    for (size_t i = 0; i < n; ++i) h |= static_cast<uint64_t>(static_cast<unsigned char>(keyToken[i])) << (8 * i);
    h ^= static_cast<uint64_t>(n) << 59;
  } else {
    h = 0xcbf29ce484222325ULL;
    for (const char c : keyToken) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  }
  return mix(parent ^ (h + 0x9e3779b97f4a7c15ULL));
}

uint64_t elementHash(uint64_t parent, uint32_t index) {
  return mix(parent + (uint64_t{index} + 1) * 0xc2b2ae3d27d4eb4fULL);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the JSON string at the start of s (quotes included), or 0 when it is cut.
size_t stringLength(std::string_view s) {
  for (size_t p = 1; p < s.size(); ++p) {
    if (s[p] == '\\') {
      ++p;
    } else if (s[p] == '"') {
      return p + 1;
    } else if (static_cast<unsigned char>(s[p]) < 0x20) {
      return 0;
    }
  }
  return 0;
}

// A residual: a JSON integer that fits 64 bits (no fraction or exponent).
bool parseResidual(std::string_view token, int64_t& r) {
  size_t p = token.starts_with('-') ? 1 : 0;
  if (p == token.size() || token.size() - p > 19) {
    // Nineteen digits and more may pass 64 bits: the careful way.
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), r);
    return ec == std::errc() && end == token.data() + token.size();
  }
  uint64_t v = 0;
  for (; p < token.size(); ++p) {
    if (!isDigit(token[p])) return false;
    v = v * 10 + static_cast<uint64_t>(token[p] - '0');
  }
  if (token[0] == '-') {
    if (v > (uint64_t{1} << 63)) return false;
    r = static_cast<int64_t>(0 - v);
  } else {
    if (v > static_cast<uint64_t>(INT64_MAX)) return false;
    r = static_cast<int64_t>(v);
  }
  return true;
}

// The double a number's text stands for, correctly rounded. False when it is out of range.
bool toDouble(std::string_view text, double& d) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(d);
}

// The residual of `actual` against `prediction`, wrapping around as two's complement.
int64_t residual(double actual, double prediction) {
  return static_cast<int64_t>(static_cast<uint64_t>(OrderedImage(actual)) -
                              static_cast<uint64_t>(OrderedImage(prediction)));
}

// The shortest round-trip text of d, as fmt::format("{}", d) writes it; whole numbers below
// 10^15 (the common case: counts, levels, hit points) without going through the float printer.
char* formatNumber(char* buf, double d) {
  if (d == std::trunc(d) && std::abs(d) < 1e15 && !(d == 0 && std::signbit(d))) {
    return std::to_chars(buf, buf + kNumberBuffer, static_cast<int64_t>(d)).ptr;
  }
  return fmt::format_to(buf, FMT_COMPILE("{}"), d);
}

double applyResidual(double prediction, int64_t r) {
  return FromOrderedImage(
      static_cast<int64_t>(static_cast<uint64_t>(OrderedImage(prediction)) + static_cast<uint64_t>(r)));
}

}  // namespace

// Both without a branch: the signs of a snapshot's numbers (velocities, facings) come in no
// order a predictor could learn.
int64_t OrderedImage(double d) {
  const auto bits = static_cast<int64_t>(std::bit_cast<uint64_t>(d));
  const int64_t negative = bits >> 63;  // all ones when the sign bit is set
  return (bits & INT64_MAX) ^ negative;  // -(bits without the sign) - 1 when set
}

double FromOrderedImage(int64_t image) {
  const int64_t negative = image >> 63;
  const auto bits = static_cast<uint64_t>(image ^ negative) | (static_cast<uint64_t>(negative) & (uint64_t{1} << 63));
  return std::bit_cast<double>(bits);
}

void SnapshotPredictor::Table::Build(std::vector<Slot>& entries) {
  order.swap(entries);
  size_t capacity = 16;
  while (capacity < order.size() * 2) capacity *= 2;
  if (index.capacity() > 4 * capacity && index.capacity() > 65536) index = std::vector<uint32_t>();
  index.assign(capacity, 0);
  mask = capacity - 1;
  for (uint32_t pos = 0; pos < order.size(); ++pos) {
    const uint64_t key = order[pos].key;
    size_t i = key & mask;
    while (index[i] != 0 && order[index[i] - 1].key != key) i = (i + 1) & mask;
    // A path met twice keeps its last value: the earlier place never matches in walk order.
    if (index[i] != 0) order[index[i] - 1].key = 0;
    index[i] = pos + 1;
  }
  next = 0;
  used = true;
}

const SnapshotPredictor::Slot* SnapshotPredictor::Table::Find(uint64_t key) {
  if (!used) return nullptr;
  // Snapshots mostly list the same paths in the same order as the one before: try the place
  // after the last one found first.
  if (next < order.size() && order[next].key == key) return &order[next++];
  for (size_t i = key & mask;; i = (i + 1) & mask) {
    if (index[i] == 0) return nullptr;
    const uint32_t pos = index[i] - 1;
    if (order[pos].key == key) {
      next = pos + 1;
      return &order[pos];
    }
  }
}

void SnapshotPredictor::Reset() {
  prev_.used = false;
  prev2_.used = false;
  remembered_ = 0;
  broken_ = false;
}

bool SnapshotPredictor::Encode(std::string_view snapshot, std::string& out) {
  out.clear();
  if (broken_ || remembered_ == 0) {
    Remember(snapshot);
    return false;
  }
  if (!walk(snapshot, Mode::Encode, &out)) {
    broken_ = true;
    return false;
  }
  rotate();
  return out.size() < snapshot.size();
}

void SnapshotPredictor::Remember(std::string_view snapshot) {
  if (broken_) return;
  if (!walk(snapshot, Mode::Remember, nullptr)) {
    broken_ = true;
    return;
  }
  rotate();
}

bool SnapshotPredictor::Decode(std::string_view coded, std::string& out) {
  out.clear();
  if (broken_ || remembered_ == 0 || !walk(coded, Mode::Decode, &out)) {
    broken_ = true;
    return false;
  }
  rotate();
  lastText_.assign(out);  // where the numbers' texts are found for the next one
  return true;
}

bool SnapshotPredictor::TryRemember(std::string_view snapshot) {
  if (broken_ || !walk(snapshot, Mode::Remember, nullptr)) return false;
  rotate();
  return true;
}

bool SnapshotPredictor::TryDecode(std::string_view coded, std::string& out) {
  out.clear();
  if (broken_ || remembered_ == 0 || !walk(coded, Mode::Decode, &out)) return false;
  rotate();
  lastText_.assign(out);
  return true;
}

size_t SnapshotPredictor::HeldBytes() const {
  size_t n = lastText_.capacity() + entries_.capacity() * sizeof(Slot) + stack_.capacity() * sizeof(Level);
  for (const Table* t : {&prev_, &prev2_}) n += t->order.capacity() * sizeof(Slot) + t->index.capacity() * sizeof(uint32_t);
  return n;
}

void SnapshotPredictor::rotate() {
  std::swap(prev_, prev2_);
  entries_.resize(count_);
  prev_.Build(entries_);  // takes the entries, and hands back the storage of the oldest ones
  count_ = 0;
  ++remembered_;
}

bool SnapshotPredictor::predict(uint64_t hash, double& prediction, const Slot** latest) {
  const Slot* a = prev_.Find(hash);
  if (!a) return false;
  const Slot* b = prev2_.Find(hash);
  prediction = a->value;
  if (b) {
    const double p = 2 * a->value - b->value;
    if (!std::isnan(p)) prediction = p;
  }
  if (latest) *latest = a;
  return true;
}

bool SnapshotPredictor::number(std::string_view token, uint64_t hash, Mode mode, std::string* out) {
  if (count_ >= kMaxNumbers) return false;
  char buf[kNumberBuffer];
  if (mode == Mode::Decode) {
    // Coded text holds residuals only where the number was: an integer without fraction.
    int64_t r = 0;
    double prediction = 0;
    const Slot* latest = nullptr;
    if (!parseResidual(token, r) || !predict(hash, prediction, &latest)) return false;
    const double d = applyResidual(prediction, r);
    if (!std::isfinite(d)) return false;
    const auto at = static_cast<uint32_t>(out->size());
    if (latest->textLength != 0 && std::bit_cast<uint64_t>(latest->value) == std::bit_cast<uint64_t>(d)) {
      // Unchanged since the snapshot before, whose text wrote it in its shortest form.
      out->append(lastText_, latest->textAt, latest->textLength);
    } else {
      out->append(buf, formatNumber(buf, d));
    }
    addEntry(Slot{hash, d, at, static_cast<uint32_t>(out->size()) - at});
    return true;
  }
  double d = 0;
  const bool have = toDouble(token, d);
  if (have) addEntry(Slot{hash, d, 0, 0});
  if (mode == Mode::Remember) return true;
  double prediction = 0;
  if (have && predict(hash, prediction, nullptr)) {
    const char* end = formatNumber(buf, d);
    if (std::string_view(buf, static_cast<size_t>(end - buf)) == token) {
      end = std::to_chars(buf, buf + sizeof buf, residual(d, prediction)).ptr;
      const auto length = static_cast<size_t>(end - buf);
      if (length <= token.size() + 3) {  // not longer than the literal "=<text>"
        out->append(buf, length);
        return true;
      }
    }
  }
  *out += "\"=";
  *out += token;
  *out += '"';
  return true;
}

bool SnapshotPredictor::string(std::string_view token, uint64_t hash, Mode mode, std::string* out) {
  const bool marked = token.size() >= 3 && token[1] == '=';
  if (mode == Mode::Encode) {
    if (marked) *out += "\"=";
    out->append(marked ? token.substr(1) : token);
  } else if (mode == Mode::Decode && marked) {
    if (token[2] == '=') {  // a string of its own that began with "="
      *out += '"';
      *out += token.substr(2);
      return true;
    }
    const std::string_view text = token.substr(2, token.size() - 3);
    if (text.empty() || proto::JsonNumberLength(text) != text.size()) return false;
    if (count_ >= kMaxNumbers) return false;
    out->append(text);
    double d = 0;
    if (toDouble(text, d)) addEntry(Slot{hash, d, 0, 0});
  } else if (mode == Mode::Decode) {
    out->append(token);
  }
  return true;
}

bool SnapshotPredictor::walk(std::string_view in, Mode mode, std::string* out) {
  count_ = 0;
  stack_.clear();
  prev_.next = 0;
  prev2_.next = 0;
  if (out) out->reserve(in.size() + in.size() / 4);
  // What is copied unchanged (brackets, separators, keys, words) goes to `out` in runs: `copied`
  // is where the run not yet written begins. Numbers and strings are written by number() and
  // string(), white space is left out.
  size_t copied = 0;
  const auto flush = [&](size_t upTo) {
    if (out && upTo > copied) out->append(in.data() + copied, upTo - copied);
    copied = upTo;
  };
  const size_t n = in.size();
  size_t p = 0;
  // Skips white space. Minified text has none: each place checks for it before calling.
  const auto skipSpace = [&] {
    flush(p);
    while (p < n && isSpace(in[p])) ++p;
    copied = p;
  };
  uint64_t hash = kRootHash;  // of the value about to be read
  for (;;) {
    // A value.
    if (p < n && isSpace(in[p])) skipSpace();
    if (p >= n) return false;
    const char c = in[p];
    bool closed = true;  // the value is complete (not an opened container)
    if (c == '{' || c == '[') {
      ++p;
      if (p < n && isSpace(in[p])) skipSpace();
      if (p < n && in[p] == (c == '{' ? '}' : ']')) {
        ++p;
      } else {
        if (stack_.size() >= kMaxDepth) return false;
        stack_.push_back(Level{hash, 0, c == '['});
        closed = false;
      }
    } else if (c == '"') {
      const size_t length = stringLength(in.substr(p));
      flush(p);
      if (length == 0 || !string(in.substr(p, length), hash, mode, out)) return false;
      p += length;
      copied = p;
    } else if (c == '-' || isDigit(c)) {
      const size_t length = proto::JsonNumberLength(in.substr(p));
      flush(p);
      if (length == 0 || !number(in.substr(p, length), hash, mode, out)) return false;
      p += length;
      copied = p;
    } else {
      size_t word = 0;
      for (const std::string_view w : {"true", "false", "null"}) {
        if (in.substr(p, w.size()) == w) word = w.size();
      }
      if (word == 0) return false;
      p += word;
    }

    // What follows: a separator, closing brackets, or a member's key.
    bool needKey = !closed && !stack_.back().array;
    if (!closed && stack_.back().array) hash = elementHash(stack_.back().hash, 0);
    while (closed) {
      if (p < n && isSpace(in[p])) skipSpace();
      if (stack_.empty()) {
        flush(p);
        return p == n;
      }
      if (p >= n) return false;
      Level& top = stack_.back();
      if (in[p] == ',') {
        ++p;
        if (top.array) {
          hash = elementHash(top.hash, ++top.index);
        } else {
          needKey = true;
        }
        closed = false;
      } else if (in[p] == (top.array ? ']' : '}')) {
        ++p;
        stack_.pop_back();
      } else {
        return false;
      }
    }
    if (needKey) {
      if (p < n && isSpace(in[p])) skipSpace();
      if (p >= n || in[p] != '"') return false;
      const size_t length = stringLength(in.substr(p));
      if (length == 0) return false;
      const std::string_view key = in.substr(p, length);
      p += length;
      if (p < n && isSpace(in[p])) skipSpace();
      if (p >= n || in[p] != ':') return false;
      ++p;
      hash = memberHash(stack_.back().hash, key, n - (key.data() - in.data()));
    }
  }
}

}  // namespace vantrel::client
