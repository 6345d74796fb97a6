#include "model_queue.h"

#include <future>

namespace tpx::driver {
namespace {

// Nothing a job throws leaves the queue's thread; the queue goes on with the next one.
void runCatching(const std::function<void()>& job) {
  try {
    job();
  } catch (...) {}
}

}  // namespace

ModelQueue::ModelQueue() : worker_([this] { loop(); }) {}

ModelQueue::~ModelQueue() {
  {
    MutexLock lock(mu_);
    ending_ = true;
  }
  cv_.notify_all();
  worker_.join();
}

void ModelQueue::post(std::function<void()> job) {
  {
    MutexLock lock(mu_);
    jobs_.push_back(std::move(job));
  }
  cv_.notify_all();
}

void ModelQueue::run(std::function<void()> job) {
  std::promise<void> done;
  post([&] {
    runCatching(job);
    done.set_value();
  });
  done.get_future().wait();
}

void ModelQueue::loop() {
  MutexLock lock(mu_);
  while (true) {
    while (!ending_ && jobs_.empty()) cv_.wait(lock);
    if (jobs_.empty()) return;  // ending, and nothing left
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    runCatching(job);
    lock.lock();
  }
}

}  // namespace tpx::driver
