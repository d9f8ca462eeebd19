// Screenshots and the other files the client puts in the user's folders: where they go, how they
// are named, how they are written without ever replacing a file, and the one thread that writes
// them so the game loop never waits on the disk.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "client/shell/clock.h"
#include "client/shell/settings.h"
#include "core/expected.h"
#include "core/thread_annotations.h"
#include "engine/image.h"

namespace vantrel::client {

// The user's pictures folder: XDG_PICTURES_DIR of user-dirs.dirs in the configuration directory
// ($XDG_CONFIG_HOME, else $HOME/.config), whose value is "$HOME/…" or an absolute path, quoted
// or not; a relative or empty value, or one that is $HOME itself, is ignored. Otherwise
// $HOME/Pictures; an error when HOME is unset and nothing usable is configured. The file is only
// read, never run.
Expected<std::string> PicturesDir(const EnvLookup& env = processEnv);
// The pictures folder's "vantrel" folder, where screenshots go.
Expected<std::string> ScreenshotDir(const EnvLookup& env = processEnv);
// $XDG_DATA_HOME/vantrel/recordings, else $HOME/.local/share/vantrel/recordings; an error when
// neither is set. A relative XDG_CONFIG_HOME or XDG_DATA_HOME counts as unset.
Expected<std::string> RecordingsDir(const EnvLookup& env = processEnv);

// "<prefix>-YYYY-MM-DD_HH-MM-SS.<ext>" in local time, e.g. vantrel-2026-12-16_08-12-33.png;
// ext may be given with or without its dot, and an empty ext gives no dot.
std::string TimestampedName(std::string_view prefix, TimePoint t, std::string_view ext);

// Writes bytes to a new file "<baseName>.<ext>" in dir (created with its parents, mode 0755,
// when missing) and returns its full path. An existing file is never replaced: on a clash the
// name becomes "<baseName>-2.<ext>", "-3", …. The bytes go to a temporary file first, renamed
// into place once complete, so the name never holds a partial file; on a failure nothing is
// left behind. Errors read as the end of a sentence ("cannot create folder /x: Permission
// denied"). baseName must be a plain file name (no "/").
Expected<std::string> WriteNewFile(const std::string& dir, std::string_view baseName, std::string_view ext,
                                   std::string_view bytes);

// One worker thread running posted jobs one after another, in the order they were posted.
class DiskJobs {
 public:
  // How many posted jobs may wait for the worker (the one it runs does not count).
  static constexpr std::size_t kMaxWaiting = 4;

  DiskJobs();
  // Runs every job already posted, then joins the worker.
  ~DiskJobs();
  DiskJobs(const DiskJobs&) = delete;
  DiskJobs& operator=(const DiskJobs&) = delete;

  // Queues the job; false (and the job is dropped) when kMaxWaiting jobs are already waiting.
  // Any thread. A job that throws is logged and the worker goes on.
  bool Post(std::function<void()> job) EXCLUDES(mu_);

 private:
  void run() EXCLUDES(mu_);

  Mutex mu_;
  std::condition_variable_any cv_;
  std::deque<std::function<void()>> jobs_ GUARDED_BY(mu_);
  bool stopping_ GUARDED_BY(mu_) = false;
  std::thread thread_;  // last: it starts once everything above is ready
};

// Saves the canvas as a PNG in ScreenshotDir(env), named TimestampedName("vantrel", now, "png").
// The pixels are copied here, on the caller's thread, so the canvas may be drawn on at once; the
// encoding and writing run on jobs' worker. done gets "screenshot saved: <path>" or "screenshot
// not saved: <why>", on the worker, or at once on the caller's thread when the queue is full.
void SaveScreenshot(DiskJobs& jobs, const engine::Image& canvas, EnvLookup env, TimePoint now,
                    std::function<void(std::string message)> done);

}  // namespace vantrel::client
