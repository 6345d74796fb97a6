// The driver model's one queue: plug-and-play, power and WMI requests from the admin socket
// and the daemon's signal-driven sequences (reload, removal) are carried out one at a time,
// in the order they came, on the queue's own thread. Two of them never interleave, so a
// query-stop from a tool and a SIGHUP's stop and start cannot wait on each other.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "tpx/platform/thread_annotations.h"

namespace tpx::driver {

class ModelQueue {
 public:
  ModelQueue();
  ~ModelQueue();  // finishes what was posted, then ends the thread
  ModelQueue(const ModelQueue&) = delete;
  ModelQueue& operator=(const ModelQueue&) = delete;

  void post(std::function<void()> job);
  // Posts and waits until the job has run.
  void run(std::function<void()> job);

 private:
  void loop();

  Mutex mu_;
  std::condition_variable_any cv_;  // waits with a MutexLock on mu_
  std::deque<std::function<void()>> jobs_ TPX_GUARDED_BY(mu_);
  bool ending_ TPX_GUARDED_BY(mu_) = false;
  std::thread worker_;  // started last, joined first
};

}  // namespace tpx::driver
