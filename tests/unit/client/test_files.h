// Files of the tests: a scratch folder made afresh, and a file's bytes.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vantrel {

// An empty folder named `name` (slashes make subfolders) under the tests' scratch folder, made
// afresh.
inline std::string freshTestDir(const std::string& name) {
  const std::string dir = std::string(VT_TEST_TMP) + "/" + name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// The whole file at `path` as bytes (empty when it cannot be read).
inline std::string readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace vantrel
