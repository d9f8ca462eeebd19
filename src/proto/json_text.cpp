#include "proto/json_text.h"

#include <cstdint>

namespace vantrel::proto {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// The UTF-16 code unit of "\uXXXX" at s[i], or -1 when s[i..] is not such an escape.
int escapedUnit(std::string_view s, std::size_t i) {
  // The length test must come first: the pair check passes i + 6, which may lie at or past the
  // end, and gets -1 there.
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  int v = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    if (!isHex(s[k])) return -1;
    // The digits D83D take v through 13, 216, 3459 and 55357, a high surrogate.
    v = v * 16 + hexValue(s[k]);
  }
  return v;
}

bool isHighSurrogate(int u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(int u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::size_t Utf8SequenceLength(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return 1;
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;  // no overlong forms
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  const auto b1 = static_cast<unsigned char>(s[1]);
  if (b1 < lo || b1 > hi) return 0;
  for (std::size_t k = 2; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[k]);
    if (b < 0x80 || b > 0xBF) return 0;
  }
  return len;
}

bool RepairJsonText(std::string_view in, std::string& out) {
  std::string fixed;
  bool changed = false;
  bool inString = false;
  std::size_t copied = 0;  // in[copied..i) still to be copied to fixed
  auto replace = [&](std::size_t i, std::size_t len, std::string_view with) {
    if (!changed) {
      fixed.reserve(in.size() + in.size() / 8 + 16);
      changed = true;
    }
    fixed.append(in.substr(copied, i - copied));
    fixed.append(with);
    copied = i + len;
  };
  std::size_t i = 0;
  while (i < in.size()) {
    const char c = in[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      const std::size_t len = Utf8SequenceLength(in.substr(i));
      if (len == 0) {
        // Only one byte is consumed, so a truncated three-byte sequence such as E2 82 before a
        // quote yields two replacements.
        replace(i, 1, kReplacement);
        ++i;
      } else {
        i += len;
      }
      continue;
    }
    if (c == '"') {
      inString = !inString;
    } else if (inString && c == '\\') {
      const int unit = escapedUnit(in, i);
      if (unit >= 0 && isHighSurrogate(unit) && isLowSurrogate(escapedUnit(in, i + 6))) {
        i += 12;  // a proper pair
        continue;
      }
      if (unit >= 0 && (isHighSurrogate(unit) || isLowSurrogate(unit))) {
        replace(i, 6, "\\ufffd");
        i += 6;
        continue;
      }
      i += 2;  // any other escape, including a malformed one the parser will reject
      continue;
    }
    ++i;
  }
  if (!changed) return false;
  fixed.append(in.substr(copied));
  // Assigned only after the last read of in, so in may view the old contents of out.
  out = std::move(fixed);
  return true;
}

namespace {
bool isJsonDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::size_t JsonNumberLength(std::string_view s) {
  std::size_t p = 0;
  const std::size_t n = s.size();
  if (p < n && s[p] == '-') ++p;
  if (p >= n || !isJsonDigit(s[p])) return 0;
  if (s[p] == '0') {
    ++p;
  } else {
    while (p < n && isJsonDigit(s[p])) ++p;
  }
  if (p < n && s[p] == '.') {
    ++p;
    if (p >= n || !isJsonDigit(s[p])) return 0;
    while (p < n && isJsonDigit(s[p])) ++p;
  }
  if (p < n && (s[p] == 'e' || s[p] == 'E')) {
    ++p;
    if (p < n && (s[p] == '+' || s[p] == '-')) ++p;
    if (p >= n || !isJsonDigit(s[p])) return 0;
    while (p < n && isJsonDigit(s[p])) ++p;
  }
  return p;
}

}  // namespace vantrel::proto
