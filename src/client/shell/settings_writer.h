// The settings writer: puts settings.json on disk from a thread of its own, so the game loop
// never waits on the disk when an option changes or the music is muted.
//
// Saves that come faster than the disk takes them are coalesced: a value not yet written is
// replaced by the next one, so only the latest reaches the file. Each write keeps the
// temporary-file-and-rename rule of writeSettings, so the file is never half written. A failed
// write is logged as "settings: ..." and the writer goes on with the next value. The writer's
// end writes the value still pending before it returns: nothing saved before a regular close is
// lost.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

#include "client/shell/settings.h"
#include "core/expected.h"
#include "core/thread_annotations.h"

namespace vantrel::client {

class SettingsWriter {
 public:
  // Writes one value to its destination; the error, if any. Runs on the writer's thread.
  using WriteFn = std::function<Status(const clientSettings&)>;

  // Writes settings.json of the configuration directory that env names (writeSettings); an
  // empty env means the process environment.
  explicit SettingsWriter(EnvLookup env);
  // Writes through `write` (tests inject a recording or failing one).
  explicit SettingsWriter(WriteFn write);
  // Writes the value still pending, if any, then joins the thread.
  ~SettingsWriter();
  SettingsWriter(const SettingsWriter&) = delete;
  SettingsWriter& operator=(const SettingsWriter&) = delete;

  // Queues s for writing, replacing a value not yet written; returns at once. Any thread.
  void Save(const clientSettings& s) EXCLUDES(mu_);
  // Waits until every value queued before the call has been written or has failed.
  void Flush() EXCLUDES(mu_);

 private:
  void run() EXCLUDES(mu_);

  WriteFn write_;
  Mutex mu_;
  std::condition_variable_any cv_;  // a new value, the end, or a finished write
  std::optional<clientSettings> pending_ GUARDED_BY(mu_);
  uint64_t queued_ GUARDED_BY(mu_) = 0;  // how many values Save was given
  uint64_t done_ GUARDED_BY(mu_) = 0;    // the count of the latest value written or failed
  bool stopping_ GUARDED_BY(mu_) = false;
  std::thread thread_;  // last: it starts once everything above is ready
};

}  // namespace vantrel::client
