/*
 * Builds each log record as a single string (time, space, text, line feed) and hands it to
 * standard error; Quote escapes values so that they cannot break the one-line form.
 */
#include "client/shell/log.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace vantrel::client {

std::string LogTimestamp(long long unixSeconds) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
  return buf;
}

void Log(std::string_view line) {
  std::string out = LogTimestamp(static_cast<long long>(std::time(nullptr)));
  out += ' ';
  out += line;
  if (out.empty() || out.back() != '\n') out += '\n';
  // One write per line keeps lines of concurrent threads whole.
  size_t off = 0;
  while (off < out.size()) {
    // A partial write continues from off.
    const ssize_t n = ::write(STDERR_FILENO, out.data() + off, out.size() - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  // Unsigned, so bytes from 0x80 up, as in UTF-8 text, fail the c < 0x20 test and pass through
  // unchanged, while byte 0x1B becomes \x1b.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\x{:02x}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace vantrel::client
