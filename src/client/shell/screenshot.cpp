/*
 * Works out the folders for pictures and recordings, writes bytes to a new file without replacing
 * an existing one, and runs such work on a background thread. SaveScreenshot ties these together:
 * it copies the canvas on the caller's thread and posts a job that finds the folder, encodes the
 * PNG, writes it through WriteNewFile and reports the outcome. A refused job is reported on the
 * caller's thread instead, so the callback has to work on either one.
 */
#include "client/shell/screenshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "client/shell/log.h"
#include "client/shell/make_dirs.h"
#include "engine/png.h"

namespace vantrel::client {
namespace {

// user-dirs.dirs is a few lines; anything past this is not read.
constexpr std::size_t kMaxUserDirsBytes = 64 * 1024;
// Names tried before WriteNewFile gives up: "<base>", "<base>-2", … "<base>-1000".
constexpr int kMaxNameTries = 1000;

// The last character stays, so "/" and "///" both come out as "/".
std::string withoutTrailingSlashes(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// The variable's value when it is an absolute path, else empty (relative paths count as unset).
std::string absoluteEnv(const EnvLookup& env, const char* name) {
  std::string v = env(name);
  if (v.empty() || v.front() != '/') return {};
  return withoutTrailingSlashes(std::move(v));
}

// A file over the limit is cut, not refused. An empty file gives an empty string, while a failed
// open or read gives nothing.
std::optional<std::string> readSmallFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[4096];
  while (text.size() < kMaxUserDirsBytes) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      // A signal interrupted the call before any data arrived, so the read is simply repeated.
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// The carriage return is dropped at the end so that lines ending in CR LF parse like the others.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The value of one "XDG_PICTURES_DIR=…" line as a path: a double-quoted value with backslash
// escapes, or the bare rest of the line; "$HOME" at its start (alone or before "/") becomes
// home. Nothing for any other form, a relative path or an empty one.
std::optional<std::string> picturesValue(std::string_view raw, const std::string& home) {
  raw = trimmed(raw);
  std::string v;
  if (!raw.empty() && raw.front() == '"') {
    bool closed = false;
    for (std::size_t i = 1; i < raw.size(); ++i) {
      // A backslash as the very last character has nothing to escape and is kept literally; the
      // closing quote is then missing and the value is rejected below.
      if (raw[i] == '\\' && i + 1 < raw.size()) {
        v.push_back(raw[++i]);
      } else if (raw[i] == '"') {
        closed = true;
        break;
      } else {
        v.push_back(raw[i]);
      }
    }
    // Whatever follows the closing quote is ignored.
    if (!closed) return std::nullopt;
  } else {
    v = std::string(raw);
  }
  constexpr std::string_view kHome = "$HOME";
  // With home "/home/u", "$HOME/Pics" becomes "/home/u/Pics". "$HOMES/Pics" is left as it is and
  // then fails the test for a leading slash.
  if (v.starts_with(kHome) && (v.size() == kHome.size() || v[kHome.size()] == '/')) {
    if (home.empty()) return std::nullopt;
    v = home + v.substr(kHome.size());
  }
  if (v.empty() || v.front() != '/') return std::nullopt;
  return withoutTrailingSlashes(std::move(v));
}

// The last usable XDG_PICTURES_DIR of the user-dirs.dirs text.
std::optional<std::string> picturesFromUserDirs(std::string_view text, const std::string& home) {
  std::optional<std::string> found;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = trimmed(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.empty() || line.front() == '#') continue;
    constexpr std::string_view kKey = "XDG_PICTURES_DIR";
    if (!line.starts_with(kKey)) continue;
    line = trimmed(line.substr(kKey.size()));
    // The prefix test above also lets longer names such as XDG_PICTURES_DIR_OLD through; requiring
    // "=" next turns them away. Blanks before the "=" are allowed.
    if (line.empty() || line.front() != '=') continue;
    auto v = picturesValue(line.substr(1), home);
    // An unusable line is passed over without clearing a value found earlier.
    if (!v) continue;
    if (!home.empty() && *v == home) continue;  // a pictures folder equal to home means "none"
    found = std::move(v);
  }
  return found;
}

// The error number is passed in, because cleanup calls made before the message is built may
// overwrite errno.
Error sysError(std::string_view what, const std::string& path, int err) {
  return Error{fmt::format("{} {}: {}", what, path, std::strerror(err))};
}


// A single write may accept only part of the data: if 4096 of 10000 bytes go out, the next call
// starts at offset 4096 with 5904 left. Empty input succeeds without a call. The error carries no
// path; writeTemp adds it.
Status writeAll(int fd, std::string_view bytes) {
  for (std::size_t off = 0; off < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{std::strerror(errno)};
    }
    off += static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

// The complete bytes in a temporary file of dir, mode 0644, flushed to disk: its path.
Expected<std::string> writeTemp(const std::string& dir, std::string_view bytes) {
  // The temporary file sits in the target folder because a rename works only within one file
  // system. mkostemp overwrites the X's in place, so tmp then holds the real name.
  std::string tmp = dir + "/.vantrel-write-XXXXXX";
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return sysError("cannot write in", dir, errno);
  Status err;
  // mkostemp creates the file readable by its owner only; fchmod sets the final mode regardless of
  // the umask.
  if (::fchmod(fd, 0644) != 0) err = Error{std::strerror(errno)};
  if (!err) err = writeAll(fd, bytes);
  // The flush comes before the caller's rename, so the final name is not given to data that has
  // yet to reach the disk.
  if (!err && ::fsync(fd) != 0) err = Error{std::strerror(errno)};
  // The descriptor is closed even after an earlier failure, and that earlier error is the one
  // reported.
  if (::close(fd) != 0 && !err) err = Error{std::strerror(errno)};
  if (err) {
    ::unlink(tmp.c_str());
    return Error{fmt::format("cannot write {}: {}", tmp, err->message)};
  }
  return tmp;
}

}  // namespace

// Looks in user-dirs.dirs first and falls back to Pictures under home when the file is unreadable
// or has no usable entry. Without HOME this can still succeed, if XDG_CONFIG_HOME leads to a file
// with an absolute path. Whether the folder exists is not checked; WriteNewFile creates it.
Expected<std::string> PicturesDir(const EnvLookup& env) {
  const std::string home = withoutTrailingSlashes(env("HOME"));
  std::string config = absoluteEnv(env, "XDG_CONFIG_HOME");
  if (config.empty() && !home.empty()) config = home + "/.config";
  if (!config.empty()) {
    if (auto text = readSmallFile(config + "/user-dirs.dirs")) {
      if (auto dir = picturesFromUserDirs(*text, home)) return *dir;
    }
  }
  if (home.empty()) return Error{"no pictures folder: $HOME is not set"};
  return home + "/Pictures";
}

Expected<std::string> ScreenshotDir(const EnvLookup& env) {
  auto dir = PicturesDir(env);
  if (!dir) return dir.error();
  return dir.value() + "/vantrel";
}

Expected<std::string> RecordingsDir(const EnvLookup& env) {
  // A relative XDG_DATA_HOME comes back empty here and so falls through to the default under home.
  std::string base = absoluteEnv(env, "XDG_DATA_HOME");
  if (base.empty()) {
    const std::string home = withoutTrailingSlashes(env("HOME"));
    if (home.empty()) return Error{"no recordings folder: neither $XDG_DATA_HOME nor $HOME are set"};
    base = home + "/.local/share";
  }
  return base + "/vantrel/recordings";
}

// Uses local time to the second, so two calls within one second give the same name and
// WriteNewFile has to number the second file. The zero-padded fields, largest unit first, make
// names with one prefix sort by time. The extension may come with or without its dot.
std::string TimestampedName(std::string_view prefix, TimePoint t, std::string_view ext) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::localtime_r(&secs, &tm);
  std::string name = fmt::format("{}-{:04}-{:02}-{:02}_{:02}-{:02}-{:02}", prefix, tm.tm_year + 1900,
                                 tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (ext.starts_with('.')) ext.remove_prefix(1);
  if (!ext.empty()) name += fmt::format(".{}", ext);
  return name;
}

Expected<std::string> WriteNewFile(const std::string& dirIn, std::string_view baseName, std::string_view ext,
                                   std::string_view bytes) {
  // The name must be a single path component: a slash would lead into another folder, and a NUL
  // would cut the path short at c_str().
  if (baseName.empty() || baseName.find('/') != std::string_view::npos ||
      baseName.find('\0') != std::string_view::npos || baseName == "." || baseName == "..") {
    return Error{fmt::format("not a file name: \"{}\"", baseName)};
  }
  if (dirIn.empty()) return Error{"no folder given"};
  const std::string dir = withoutTrailingSlashes(dirIn);
  if (auto err = makeDirs(dir, "cannot create folder")) return *err;
  if (ext.starts_with('.')) ext.remove_prefix(1);
  const std::string dotExt = ext.empty() ? std::string() : fmt::format(".{}", ext);

  // All bytes are on disk before a name is claimed, so a failed write leaves no empty file under a
  // final name.
  auto tmp = writeTemp(dir, bytes);
  if (!tmp) return tmp.error();
  // Each name is claimed with O_EXCL, so a file that exists, or one another writer claims at the
  // same moment, is never replaced; the complete temporary file is then renamed over the claim.
  for (int n = 1; n <= kMaxNameTries; ++n) {
    // If shot.png and shot-2.png exist, the third pass tries shot-3.png; the first pass uses no
    // number.
    const std::string path =
        n == 1 ? fmt::format("{}/{}{}", dir, baseName, dotExt) : fmt::format("{}/{}-{}{}", dir, baseName, n, dotExt);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      // errno is saved first because unlink may change it.
      const int err = errno;
      ::unlink(tmp->c_str());
      return sysError("cannot write", path, err);
    }
    ::close(fd);
    // The rename replaces the empty file created just above in one operation. If it fails, both
    // the temporary file and the claim are removed.
    if (::rename(tmp->c_str(), path.c_str()) != 0) {
      const int err = errno;
      ::unlink(tmp->c_str());
      ::unlink(path.c_str());
      return sysError("cannot write", path, err);
    }
    return path;
  }
  ::unlink(tmp->c_str());
  return Error{fmt::format("no free name for {}{} in {}", baseName, dotExt, dir)};
}

// The new thread uses the mutex, the queue and the flag at once, so those members must be
// constructed before thread_.
DiskJobs::DiskJobs() : thread_([this] { run(); }) {}

// Waits for every job already queued, so it can take as long as they do. The lock is released
// before the join, since the worker needs it to finish.
DiskJobs::~DiskJobs() {
  {
    MutexLock lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

// Never waits for room: it returns false when the queue is full or shutdown has begun, and the job
// is then dropped. The running job has already left the queue and does not count towards the
// limit.
bool DiskJobs::Post(std::function<void()> job) {
  {
    MutexLock lock(mu_);
    if (stopping_ || jobs_.size() >= kMaxWaiting) return false;
    jobs_.push_back(std::move(job));
  }
  cv_.notify_all();
  return true;
}

void DiskJobs::run() {
  for (;;) {
    // Declared inside the loop, so a finished job and what it captured are destroyed before the
    // next wait, with the lock not held.
    std::function<void()> job;
    {
      MutexLock lock(mu_);
      while (jobs_.empty() && !stopping_) cv_.wait(mu_);
      if (jobs_.empty()) return;  // stopping, and every posted job has run
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // An exception leaving the thread's function would end the whole program, so a failing job is
    // logged and the next one runs.
    try {
      if (job) job();
    } catch (const std::exception& e) {
      Logf("disk job failed: {}", e.what());
    } catch (...) {
      Logf("disk job failed");
    }
  }
}

void SaveScreenshot(DiskJobs& jobs, const engine::Image& canvas, EnvLookup env, TimePoint now,
                    std::function<void(std::string message)> done) {
  if (!done) done = [](std::string) {};
  if (!env) env = processEnv;
  // Both the job and the refusal path below need the callback, so they share it; a refused job is
  // destroyed along with its captures.
  auto report = std::make_shared<std::function<void(std::string)>>(std::move(done));
  // The pixels are cloned here, so later drawing on the canvas cannot change the saved picture.
  // The time is captured too, so the name tells when the screenshot was asked for, however long
  // the job waited.
  const bool posted = jobs.Post([pixels = canvas.Clone(), env = std::move(env), now, report] {
    auto fail = [&](const std::string& why) { (*report)("screenshot not saved: " + why); };
    auto dir = ScreenshotDir(env);
    if (!dir) return fail(dir.error().message);
    auto png = engine::EncodePNG(pixels, engine::PNGSpeed::Fast);
    if (!png) return fail(png.error().message);
    const std::vector<uint8_t>& b = png.value();
    auto path = WriteNewFile(dir.value(), TimestampedName("vantrel", now, ""), "png",
                             std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    if (!path) return fail(path.error().message);
    (*report)("screenshot saved: " + path.value());
  });
  if (!posted) (*report)("screenshot not saved: too many files are being saved, try again in a moment");
}

}  // namespace vantrel::client
