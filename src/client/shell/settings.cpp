/*
 * Turns the user's preferences and session credentials into two small JSON files and reads them
 * back. Paths are worked out from the environment on each call, so nothing is kept in memory
 * between calls. Both saves go through writeRecord, which creates the folder, encodes the record
 * and hands the bytes to writeFileAtomic. Both loads go the other way, through readFile and the
 * JSON decoder, and fall back to default values at the first problem.
 */
#include "client/shell/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "client/shell/log.h"
#include "client/shell/make_dirs.h"
#include "proto/encode.h"
#include "proto/json_decode.h"

namespace vantrel::client {
namespace {

constexpr const char* kSettingsFile = "settings.json";
constexpr const char* kAuthFile = "auth.json";

// Takes the error number as an argument because cleanup calls such as close and unlink may
// overwrite errno before the message is built.
Error sysError(std::string_view op, const std::string& path, int err) {
  return Error{std::string(op) + " " + path + ": " + std::strerror(err)};
}

Expected<std::string> fileIn(const EnvLookup& env, const char* name) {
  auto dir = configDir(env);
  if (!dir) return dir.error();
  return dir.value() + "/" + name;
}


// Replaces path with data: the bytes go to a new file in the same folder, which gets its
// final mode, is flushed to disk and then renamed over path. An interrupted save leaves either
// the old file or the new one, never a mix.
Status writeFileAtomic(const std::string& path, std::string_view data, mode_t mode) {
  // The temporary file sits beside the target because rename cannot cross file systems. mkostemp
  // fills in the X's in place, so tmp then holds the real name for the later steps.
  std::string tmp = path + ".tmp-XXXXXX";
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return sysError("create", tmp, errno);
  auto fail = [&](std::string_view op, const std::string& what) {
    const int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return sysError(op, what, err);
  };
  // mkostemp creates the file with mode 0600, so a token is not exposed before this point. fchmod
  // sets the exact mode, which the umask does not narrow.
  if (::fchmod(fd, mode) != 0) return fail("chmod", tmp);
  for (std::size_t off = 0; off < data.size();) {
    // write may take fewer bytes than asked: with 10000 bytes and a first result of 4096, the next
    // call asks for the remaining 5904.
    const ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write", tmp);
    }
    off += static_cast<std::size_t>(n);
  }
  // Must come before the rename, or a power loss could leave the final name on a file whose
  // content never reached the disk.
  if (::fsync(fd) != 0) return fail("sync", tmp);
  // On Linux the descriptor is gone even when close reports an error, so this path must not use
  // fail, which would close it again.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return sysError("close", tmp, err);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return sysError("rename", path, err);
  }
  return std::nullopt;
}

// The whole content of a regular file, or nothing when it cannot be read.
std::optional<std::string> readFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;  // e.g. a folder in the file's place
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// The save steps shared by both files: path, folder, encoding, atomic write. The first error,
// if any.
template <class R>
Status writeRecord(const EnvLookup& env, const char* file, const R& rec, mode_t mode) {
  auto path = fileIn(env, file);
  if (!path) return path.error();
  auto dir = configDir(env);
  // fileIn has already resolved the same directory, so an unknown one returned above.
  if (auto err = makeDirs(dir.value(), "mkdir")) return err;
  const std::string json = proto::EncodeJson(rec);
  return writeFileAtomic(path.value(), json, mode);
}

}  // namespace

std::string processEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

Expected<std::string> configDir(const EnvLookup& env) {
  std::string base = env("XDG_CONFIG_HOME");
  if (base.empty()) {
    const std::string home = env("HOME");
    if (home.empty()) return Error{"neither $XDG_CONFIG_HOME nor $HOME are defined"};
    base = home + "/.config";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/vantrel";
}

Expected<std::string> settingsPath(const EnvLookup& env) { return fileIn(env, kSettingsFile); }

Expected<std::string> authStorePath(const EnvLookup& env) { return fileIn(env, kAuthFile); }

clientSettings loadSettings(const EnvLookup& env) {
  const clientSettings defaults;
  auto path = settingsPath(env);
  if (!path) return defaults;
  const auto text = readFile(path.value());
  if (!text) return defaults;
  clientSettings s = defaults;
  // DecodeInto returns an error or nothing, so a true condition means failure. The result is then
  // defaults and not s, which may hold members decoded before the error.
  if (auto err = proto::DecodeInto(*text, s)) {
    Logf("settings: corrupt {}, using defaults: {}", path.value(), err->message);
    return defaults;
  }
  return s;
}

Status writeSettings(const clientSettings& s, const EnvLookup& env) {
  return writeRecord(env, kSettingsFile, s, 0644);
}

void saveSettings(bool muted, bool fullscreen, bool vsync, bool showFPS, double volume,
                  const EnvLookup& env) {
  if (auto err = writeSettings(clientSettings{muted, volume, fullscreen, vsync, showFPS}, env)) {
    Logf("settings: {}", err->message);
  }
}

authStore loadAuth(const EnvLookup& env) {
  auto path = authStorePath(env);
  if (!path) return {};
  const auto text = readFile(path.value());
  if (!text) return {};
  authStore a;
  // A damaged file counts as no saved login and, unlike in loadSettings, is not logged.
  if (proto::DecodeInto(*text, a)) return {};
  return a;
}

void saveAuth(std::string_view token, std::string_view username, const EnvLookup& env) {
  const authStore a{std::string(token), std::string(username)};
  if (auto err = writeRecord(env, kAuthFile, a, 0600)) Logf("auth: {}", err->message);
}

void clearAuth(const EnvLookup& env) {
  auto path = authStorePath(env);
  if (path) ::unlink(path.value().c_str());
}

}  // namespace vantrel::client
