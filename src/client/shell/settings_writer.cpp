/*
 * Hands the latest settings value from any thread to one worker through a single slot under mu_,
 * with two counters that let Flush tell when its values are dealt with.
 */
#include "client/shell/settings_writer.h"

#include <utility>

#include "client/shell/log.h"

namespace vantrel::client {

SettingsWriter::SettingsWriter(EnvLookup env)
    : SettingsWriter([env = env ? std::move(env) : EnvLookup(processEnv)](const clientSettings& s) {
        return writeSettings(s, env);
      }) {}

SettingsWriter::SettingsWriter(WriteFn write) : write_(std::move(write)), thread_([this] { run(); }) {}

SettingsWriter::~SettingsWriter() {
  {
    MutexLock lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void SettingsWriter::Save(const clientSettings& s) {
  {
    MutexLock lock(mu_);
    pending_ = s;
    ++queued_;
  }
  cv_.notify_all();
}

void SettingsWriter::Flush() {
  MutexLock lock(mu_);
  const uint64_t target = queued_;
  while (done_ < target) cv_.wait(mu_);
}

void SettingsWriter::run() {
  for (;;) {
    clientSettings value;
    uint64_t count = 0;
    {
      MutexLock lock(mu_);
      while (!pending_ && !stopping_) cv_.wait(mu_);
      if (!pending_) return;  // stopping, and everything is written
      value = *pending_;
      pending_.reset();
      // Read under the same lock as the value, so it also covers replaced values: if saves 2 and 3
      // arrive during write 1, only 3 is written next and done_ goes from 1 to 3.
      count = queued_;
    }
    if (auto err = write_(value)) Logf("settings: {}", err->message);
    {
      MutexLock lock(mu_);
      done_ = count;
    }
    cv_.notify_all();
  }
}

}  // namespace vantrel::client
