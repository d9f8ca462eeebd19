// The client's log: one plain line per event on standard error, prefixed with the local date
// and time "YYYY/MM/DD HH:MM:SS ".
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace vantrel::client {

// Writes one line (the prefix, the text, a line feed) atomically with respect to other lines.
void Log(std::string_view line);

template <typename... Args>
void Logf(fmt::format_string<Args...> f, Args&&... args) {
  Log(fmt::format(f, std::forward<Args>(args)...));
}

// The text in double quotes with backslash escapes, for names and values in log lines.
std::string Quote(std::string_view s);

// The local-time prefix for the given Unix time in seconds, without the trailing space.
std::string LogTimestamp(long long unixSeconds);

}  // namespace vantrel::client
