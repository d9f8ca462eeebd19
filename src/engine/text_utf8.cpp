/*
 * Turns UTF-8 bytes into code points and finds cut positions that keep characters whole. Both
 * public functions walk the input from the front through one strict decoder and step a single byte
 * when it reports 0, so they agree on where characters begin and how malformed bytes count.
 */
#include "engine/text_utf8.h"

namespace vantrel::engine {

namespace {

bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Length and value of the well-formed sequence starting at s[i], or 0 when none starts there.
// The second-byte ranges follow the table of well-formed byte sequences of the Unicode standard,
// which rules out overlong forms, surrogates and values above U+10FFFF.
int decodeOne(std::string_view s, size_t i, char32_t& cp) {
  // Goes through uint8_t because plain char may be signed, which would make bytes from 0x80 up
  // compare as negative.
  const auto at = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t b0 = at(i);
  const size_t left = s.size() - i;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (left < 2 || !isContinuation(at(i + 1))) return 0;
    cp = (char32_t{b0} & 0x1F) << 6 | (at(i + 1) & 0x3F);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (left < 3) return 0;
    const uint8_t b1 = at(i + 1);
    // E0 A0 80 is U+0800, the first value that needs three bytes; ED 9F BF is U+D7FF, the last
    // before the surrogates.
    const uint8_t lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const uint8_t hi = b0 == 0xED ? 0x9F : 0xBF;
    if (b1 < lo || b1 > hi || !isContinuation(at(i + 2))) return 0;
    cp = (char32_t{b0} & 0x0F) << 12 | char32_t{b1 & 0x3Fu} << 6 | (at(i + 2) & 0x3F);
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (left < 4) return 0;
    const uint8_t b1 = at(i + 1);
    const uint8_t lo = b0 == 0xF0 ? 0x90 : 0x80;
    const uint8_t hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (b1 < lo || b1 > hi || !isContinuation(at(i + 2)) || !isContinuation(at(i + 3))) return 0;
    cp = (char32_t{b0} & 0x07) << 18 | char32_t{b1 & 0x3Fu} << 12 |
         char32_t{at(i + 2) & 0x3Fu} << 6 | (at(i + 3) & 0x3F);
    return 4;
  }
  return 0;
}

}  // namespace

void DecodeUtf8(std::string_view utf8, std::vector<char32_t>& out) {
  out.reserve(out.size() + utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp = 0;
    const int n = decodeOne(utf8, i, cp);
    if (n == 0) {
      out.push_back(kReplacementChar);
      ++i;
    } else {
      out.push_back(cp);
      i += static_cast<size_t>(n);
    }
  }
}

std::string_view Utf8Prefix(std::string_view utf8, std::size_t maxBytes) {
  if (utf8.size() <= maxBytes) return utf8;
  size_t i = 0;
  while (i < maxBytes) {
    char32_t cp = 0;
    // Decodes against the whole text, not the shortened part, so a sequence crossing the limit
    // shows its full length. With two 3-byte characters and maxBytes 4, the second would end at 6,
    // so 3 bytes are returned.
    const int n = decodeOne(utf8, i, cp);
    const size_t step = n == 0 ? 1 : static_cast<size_t>(n);
    if (i + step > maxBytes) break;
    i += step;
  }
  return utf8.substr(0, i);
}

}  // namespace vantrel::engine
