// A channel with room for one value: a producer offers without waiting, a consumer takes
// without waiting or waits a bounded time. Safe from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <optional>
#include <utility>

#include "core/thread_annotations.h"

namespace vantrel {

template <class T>
class OneSlot {
 public:
  // Puts v in the slot; false (and v dropped) when the slot already holds a value.
  bool TryPut(T v) EXCLUDES(mu_) {
    {
      MutexLock lock(mu_);
      if (value_) return false;
      value_.emplace(std::move(v));
    }
    cv_.notify_all();
    return true;
  }

  // Takes the value if there is one.
  std::optional<T> TryTake() EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return takeLocked();
  }

  // Waits at most `timeout` for a value and takes it.
  std::optional<T> TakeFor(std::chrono::milliseconds timeout) EXCLUDES(mu_) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    MutexLock lock(mu_);
    while (!value_) {
      if (cv_.wait_until(mu_, deadline) == std::cv_status::timeout) break;
    }
    return takeLocked();
  }

 private:
  std::optional<T> takeLocked() REQUIRES(mu_) {
    std::optional<T> out = std::move(value_);
    value_.reset();
    return out;
  }

  Mutex mu_;
  std::condition_variable_any cv_;
  std::optional<T> value_ GUARDED_BY(mu_);
};

}  // namespace vantrel
