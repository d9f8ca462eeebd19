/*
 * Walks the path from its outermost folder inwards, creating what is missing and stopping at the
 * first failure.
 */
#include "client/shell/make_dirs.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace vantrel::client {

Status makeDirs(const std::string& dir, std::string_view what) {
  auto failed = [&](const std::string& part, int err) {
    return Error{fmt::format("{} {}: {}", what, part, std::strerror(err))};
  };
  // Starts at 1 so that a leading slash gives no empty part: "/a/b" tries "/a", then "/a/b".
  for (std::size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    const std::string part = dir.substr(0, pos);
    struct stat st {};
    if (::stat(part.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return failed(part, ENOTDIR);
      continue;
    }
    // EEXIST passes because another process may create the folder after the stat.
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return failed(part, errno);
  }
  return std::nullopt;
}

}  // namespace vantrel::client
