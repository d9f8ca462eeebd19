// Standard base64 (RFC 4648 alphabet, with '=' padding), the wire form of byte lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::proto {

// Appends the padded base64 text of the bytes to out.
void AppendBase64(std::string& out, const std::uint8_t* data, std::size_t size);

// The bytes of padded base64 text, or nothing when the text is not valid base64. Line breaks
// (CR, LF) inside the text are skipped; the padding is required.
std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text);

// As DecodeBase64, into out (replacing its content); false when the text is not valid, with
// out then unspecified.
bool DecodeBase64Into(std::string_view text, std::vector<std::uint8_t>& out);

}  // namespace vantrel::proto
