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

namespace vantrel::client {
namespace {

// Bounds on one snapshot: the numbers it may hold and how deep it may nest. Past them it is
// written as it is and prediction stops until the next frame.
constexpr size_t kMaxNumbers = size_t{1} << 18;
constexpr size_t kMaxDepth = 1024;
// The longest shortest-form double ("-2.2250738585072014e-308") and int64 fit.
constexpr size_t kNumberBuffer = 32;

constexpr uint64_t kRootHash = 0x243f6a8885a308d3ULL;

uint64_t mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

// The path of a member: the parent's path and the key's text as written (with its quotes).
uint64_t memberHash(uint64_t parent, std::string_view keyToken) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : keyToken) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  return mix(parent * 0x9e3779b97f4a7c15ULL + h);
}

uint64_t elementHash(uint64_t parent, uint32_t index) {
  return mix(parent * 0xc2b2ae3d27d4eb4fULL + index + 0x5851f42d4c957f2dULL);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the JSON number at the start of s, or 0 when none is there.
size_t numberLength(std::string_view s) {
  size_t p = 0;
  const size_t n = s.size();
  if (p < n && s[p] == '-') ++p;
  if (p >= n || !isDigit(s[p])) return 0;
  if (s[p] == '0') {
    ++p;
  } else {
    while (p < n && isDigit(s[p])) ++p;
  }
  if (p < n && s[p] == '.') {
    ++p;
    if (p >= n || !isDigit(s[p])) return 0;
    while (p < n && isDigit(s[p])) ++p;
  }
  if (p < n && (s[p] == 'e' || s[p] == 'E')) {
    ++p;
    if (p < n && (s[p] == '+' || s[p] == '-')) ++p;
    if (p >= n || !isDigit(s[p])) return 0;
    while (p < n && isDigit(s[p])) ++p;
  }
  return p;
}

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

double applyResidual(double prediction, int64_t r) {
  return FromOrderedImage(
      static_cast<int64_t>(static_cast<uint64_t>(OrderedImage(prediction)) + static_cast<uint64_t>(r)));
}

}  // namespace

int64_t OrderedImage(double d) {
  const auto bits = std::bit_cast<uint64_t>(d);
  constexpr uint64_t kSign = uint64_t{1} << 63;
  if (bits & kSign) return -static_cast<int64_t>(bits & ~kSign) - 1;
  return static_cast<int64_t>(bits);
}

double FromOrderedImage(int64_t image) {
  constexpr uint64_t kSign = uint64_t{1} << 63;
  if (image >= 0) return std::bit_cast<double>(static_cast<uint64_t>(image));
  // -(image + 1) never overflows for image < 0.
  return std::bit_cast<double>(static_cast<uint64_t>(-(image + 1)) | kSign);
}

void SnapshotPredictor::Table::Build(const std::vector<Slot>& entries) {
  size_t capacity = 16;
  while (capacity < entries.size() * 2) capacity *= 2;
  if (slots.capacity() > 4 * capacity && slots.capacity() > 65536) slots = std::vector<Slot>();
  slots.assign(capacity, Slot{});
  mask = capacity - 1;
  for (const Slot& e : entries) {
    size_t i = e.key & mask;
    while (slots[i].key != 0 && slots[i].key != e.key) i = (i + 1) & mask;
    slots[i] = e;  // a path met twice keeps its last value
  }
  used = true;
}

const double* SnapshotPredictor::Table::Find(uint64_t key) const {
  if (!used) return nullptr;
  for (size_t i = key & mask;; i = (i + 1) & mask) {
    if (slots[i].key == key) return &slots[i].value;
    if (slots[i].key == 0) return nullptr;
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
  return true;
}

void SnapshotPredictor::rotate() {
  std::swap(prev_, prev2_);
  prev_.Build(entries_);
  ++remembered_;
}

bool SnapshotPredictor::predict(uint64_t hash, double& prediction) const {
  const double* a = prev_.Find(hash);
  if (!a) return false;
  const double* b = prev2_.Find(hash);
  prediction = *a;
  if (b) {
    const double p = 2 * *a - *b;
    if (!std::isnan(p)) prediction = p;
  }
  return true;
}

bool SnapshotPredictor::number(std::string_view token, uint64_t hash, Mode mode, std::string* out) {
  if (entries_.size() >= kMaxNumbers) return false;
  char buf[kNumberBuffer];
  if (mode == Mode::Decode) {
    // Coded text holds residuals only where the number was: an integer without fraction.
    if (token.find_first_of(".eE") != std::string_view::npos) return false;
    int64_t r = 0;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), r);
    double prediction = 0;
    if (ec != std::errc() || end != token.data() + token.size() || !predict(hash, prediction)) return false;
    const double d = applyResidual(prediction, r);
    if (!std::isfinite(d)) return false;
    out->append(buf, fmt::format_to(buf, FMT_COMPILE("{}"), d));
    entries_.push_back(Slot{hash, d});
    return true;
  }
  double d = 0;
  const bool have = toDouble(token, d);
  if (have) entries_.push_back(Slot{hash, d});
  if (mode == Mode::Remember) return true;
  double prediction = 0;
  if (have && predict(hash, prediction)) {
    const char* end = fmt::format_to(buf, FMT_COMPILE("{}"), d);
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
    if (text.empty() || numberLength(text) != text.size()) return false;
    if (entries_.size() >= kMaxNumbers) return false;
    out->append(text);
    double d = 0;
    if (toDouble(text, d)) entries_.push_back(Slot{hash, d});
  } else if (mode == Mode::Decode) {
    out->append(token);
  }
  return true;
}

bool SnapshotPredictor::walk(std::string_view in, Mode mode, std::string* out) {
  entries_.clear();
  stack_.clear();
  if (out) out->reserve(in.size() + in.size() / 4);
  const auto emit = [&](char c) {
    if (out) *out += c;
  };
  const size_t n = in.size();
  size_t p = 0;
  const auto skipSpace = [&] {
    while (p < n && isSpace(in[p])) ++p;
  };
  uint64_t hash = kRootHash;  // of the value about to be read
  for (;;) {
    // A value.
    skipSpace();
    if (p >= n) return false;
    const char c = in[p];
    bool closed = true;  // the value is complete (not an opened container)
    if (c == '{' || c == '[') {
      emit(c);
      ++p;
      skipSpace();
      if (p < n && in[p] == (c == '{' ? '}' : ']')) {
        emit(in[p]);
        ++p;
      } else {
        if (stack_.size() >= kMaxDepth) return false;
        stack_.push_back(Level{hash, 0, c == '['});
        closed = false;
      }
    } else if (c == '"') {
      const size_t length = stringLength(in.substr(p));
      if (length == 0 || !string(in.substr(p, length), hash, mode, out)) return false;
      p += length;
    } else if (c == '-' || isDigit(c)) {
      const size_t length = numberLength(in.substr(p));
      if (length == 0 || !number(in.substr(p, length), hash, mode, out)) return false;
      p += length;
    } else {
      std::string_view word;
      for (const std::string_view w : {"true", "false", "null"}) {
        if (in.substr(p, w.size()) == w) word = w;
      }
      if (word.empty()) return false;
      if (out) out->append(word);
      p += word.size();
    }

    // What follows: a separator, closing brackets, or a member's key.
    bool needKey = !closed && !stack_.back().array;
    if (!closed && stack_.back().array) hash = elementHash(stack_.back().hash, 0);
    while (closed) {
      skipSpace();
      if (stack_.empty()) return p == n;
      if (p >= n) return false;
      Level& top = stack_.back();
      if (in[p] == ',') {
        emit(',');
        ++p;
        if (top.array) {
          hash = elementHash(top.hash, ++top.index);
        } else {
          needKey = true;
        }
        closed = false;
      } else if (in[p] == (top.array ? ']' : '}')) {
        emit(in[p]);
        ++p;
        stack_.pop_back();
      } else {
        return false;
      }
    }
    if (needKey) {
      skipSpace();
      if (p >= n || in[p] != '"') return false;
      const size_t length = stringLength(in.substr(p));
      if (length == 0) return false;
      const std::string_view key = in.substr(p, length);
      if (out) out->append(key);
      p += length;
      skipSpace();
      if (p >= n || in[p] != ':') return false;
      emit(':');
      ++p;
      hash = memberHash(stack_.back().hash, key);
    }
  }
}

}  // namespace vantrel::client
