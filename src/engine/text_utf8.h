// UTF-8 decoding for text shaping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vantrel::engine {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Appends the code points of utf8 to out. Every byte that does not begin a well-formed sequence
// (stray continuation bytes, truncated sequences, overlong forms, surrogates, values above
// U+10FFFF) becomes one U+FFFD, and decoding resumes at the next byte.
void DecodeUtf8(std::string_view utf8, std::vector<char32_t>& out);

// The longest start of utf8 of at most maxBytes bytes that does not end inside a multi-byte
// sequence (a cut never splits a character; malformed bytes count as characters of their own).
std::string_view Utf8Prefix(std::string_view utf8, std::size_t maxBytes);

}  // namespace vantrel::engine
