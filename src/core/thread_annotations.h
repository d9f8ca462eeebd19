// Clang thread-safety annotations. They compile to nothing on other compilers.
#pragma once

#include <mutex>

#if defined(__clang__)
#define VT_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VT_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) VT_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY VT_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) VT_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) VT_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) VT_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) VT_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) VT_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) VT_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) VT_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define EXCLUDES(...) VT_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) VT_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS VT_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace vantrel {

// A std::mutex the analysis understands. libstdc++'s mutex carries no annotations,
// so the project's shared state is guarded by this wrapper instead.
class CAPABILITY("mutex") Mutex {
 public:
  void lock() ACQUIRE() { m_.lock(); }
  void unlock() RELEASE() { m_.unlock(); }
  bool try_lock() VT_THREAD_ANNOTATION(try_acquire_capability(true)) { return m_.try_lock(); }

 private:
  std::mutex m_;
};

// Scoped lock over Mutex, understood by the analysis.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& m) ACQUIRE(m) : m_(m) { m_.lock(); }
  ~MutexLock() RELEASE() { m_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& m_;
};

}  // namespace vantrel
