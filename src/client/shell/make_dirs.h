// Making the folders the client writes into (settings, screenshots).
#pragma once

#include <string>
#include <string_view>

#include "core/expected.h"

namespace vantrel::client {

// Creates dir and any missing parents with mode 0755 (less the umask). An error reads
// "<what> <the folder that failed>: <reason>".
Status makeDirs(const std::string& dir, std::string_view what);

}  // namespace vantrel::client
