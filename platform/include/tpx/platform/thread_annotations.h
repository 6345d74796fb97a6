// Lock rules the compiler checks: clang's thread-safety analysis reads these attributes
// (every clang build has -Wthread-safety as an error; see cmake/TpxOptions.cmake); GCC
// ignores them. Annotate a member with TPX_GUARDED_BY(its mutex), a function that needs a
// lock held with TPX_REQUIRES(it), and use tpx::Mutex and tpx::MutexLock for such locks.
#pragma once

#include <mutex>

#if defined(__clang__)
#define TPX_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define TPX_THREAD_ATTRIBUTE(x)
#endif

#define TPX_CAPABILITY(x) TPX_THREAD_ATTRIBUTE(capability(x))
#define TPX_SCOPED_CAPABILITY TPX_THREAD_ATTRIBUTE(scoped_lockable)
#define TPX_GUARDED_BY(x) TPX_THREAD_ATTRIBUTE(guarded_by(x))
#define TPX_PT_GUARDED_BY(x) TPX_THREAD_ATTRIBUTE(pt_guarded_by(x))
#define TPX_REQUIRES(...) TPX_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define TPX_EXCLUDES(...) TPX_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define TPX_ACQUIRE(...) TPX_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define TPX_RELEASE(...) TPX_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define TPX_ACQUIRED_AFTER(...) TPX_THREAD_ATTRIBUTE(acquired_after(__VA_ARGS__))
#define TPX_NO_THREAD_SAFETY_ANALYSIS TPX_THREAD_ATTRIBUTE(no_thread_safety_analysis)

namespace tpx {

// std::mutex with the analysis' capability attribute.
class TPX_CAPABILITY("mutex") Mutex {
 public:
  void lock() TPX_ACQUIRE() { mu_.lock(); }
  void unlock() TPX_RELEASE() { mu_.unlock(); }
  // For std::condition_variable_any and std::unique_lock.
  std::mutex& native() { return mu_; }

 private:
  std::mutex mu_;
};

// A lock held for a scope; unlock() and lock() again in between when a wait needs it.
class TPX_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) TPX_ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
  ~MutexLock() TPX_RELEASE() {
    if (held_) mu_.unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void unlock() TPX_RELEASE() {
    mu_.unlock();
    held_ = false;
  }
  void lock() TPX_ACQUIRE() {
    mu_.lock();
    held_ = true;
  }

 private:
  Mutex& mu_;
  bool held_ = true;
};

}  // namespace tpx
