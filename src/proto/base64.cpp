/*
 * Converts between bytes and base64 text in groups of three bytes and four characters, each group
 * passing through one 24-bit number. The encoder indexes kAlphabet; the decoder uses kDecode, its
 * inverse computed at compile time.
 */
#include "proto/base64.h"

#include <array>

namespace vantrel::proto {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Marks characters outside the alphabet; real values stop at 63.
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
  return t;
}
constexpr std::array<std::uint8_t, 256> kDecode = makeDecodeTable();

}  // namespace

void AppendBase64(std::string& out, const std::uint8_t* data, std::size_t size) {
  const std::size_t start = out.size();
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters. The write pointer is
  // taken afterwards because resizing may move the text.
  out.resize(start + (size + 2) / 3 * 4);
  char* p = out.data() + start;
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const std::uint32_t v = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
    *p++ = kAlphabet[(v >> 18) & 63];
    *p++ = kAlphabet[(v >> 12) & 63];
    *p++ = kAlphabet[(v >> 6) & 63];
    *p++ = kAlphabet[v & 63];
  }
  // A single byte 0x4D becomes "TQ==", and the two bytes 0x4D 0x61 become "TWE=".
  if (const std::size_t rest = size - i; rest > 0) {
    std::uint32_t v = std::uint32_t{data[i]} << 16;
    if (rest == 2) v |= std::uint32_t{data[i + 1]} << 8;
    *p++ = kAlphabet[(v >> 18) & 63];
    *p++ = kAlphabet[(v >> 12) & 63];
    *p++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    *p++ = '=';
  }
}

std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text) {
  std::vector<std::uint8_t> out;
  if (!DecodeBase64Into(text, out)) return std::nullopt;
  return out;
}

bool DecodeBase64Into(std::string_view text, std::vector<std::uint8_t>& out) {
  out.clear();
  out.reserve(text.size() / 4 * 3);
  std::uint32_t quad[4];
  int n = 0;      // characters of the current quantum
  int pad = 0;    // '=' seen in the current quantum
  bool done = false;  // a padded quantum ended the data
  for (const char ch : text) {
    if (ch == '\r' || ch == '\n') continue;
    if (done) return false;
    if (ch == '=') {
      // One character carries just 6 bits, so padding cannot start before the third place.
      if (n < 2) return false;
      ++pad;
      // The zero keeps the shifts right: "TQ==" gives 19, 16, 0, 0, whose top byte is 0x4D, and
      // the two pads suppress the other bytes.
      quad[n++] = 0;
    } else {
      const std::uint8_t v = kDecode[static_cast<unsigned char>(ch)];
      if (v == kInvalid || pad > 0) return false;
      quad[n++] = v;
    }
    if (n == 4) {
      const std::uint32_t v = (quad[0] << 18) | (quad[1] << 12) | (quad[2] << 6) | quad[3];
      out.push_back(static_cast<std::uint8_t>(v >> 16));
      if (pad < 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
      if (pad < 1) out.push_back(static_cast<std::uint8_t>(v));
      done = pad > 0;
      n = 0;
      pad = 0;
    }
  }
  // A group left incomplete is an error, while empty text is valid and yields no bytes.
  return n == 0;
}

}  // namespace vantrel::proto
