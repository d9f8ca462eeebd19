// Byte-level helpers for JSON text: UTF-8 sequences, and the repair of text that a strict
// reader accepts with replacement characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel::proto {

// The length (1 to 4) of the well-formed UTF-8 sequence at the start of s, or 0 when s does
// not start with one (stray continuation byte, overlong form, surrogate, above U+10FFFF,
// truncated). s must not be empty.
std::size_t Utf8SequenceLength(std::string_view s);

// Rewrites JSON text the way a strict reader interprets it: every byte that is not part of a
// well-formed UTF-8 sequence becomes U+FFFD, and every \u escape of an unpaired UTF-16
// surrogate becomes \ufffd. Returns false (and leaves out untouched) when nothing needed
// repair; the output is at most three times as long as the input.
bool RepairJsonText(std::string_view in, std::string& out);

// The length of the JSON number at the start of s (as the grammar has it: no leading zeros, a
// digit on each side of the point), or 0 when none is there.
std::size_t JsonNumberLength(std::string_view s);

}  // namespace vantrel::proto
