// Control requests through the device's life: refused once the device is gone, held while
// the queue holds, carried out in order when it passes, failed from removal on, cancelled
// with their handle.
#include "device_life.h"

#include "tpx/platform/ntstatus.h"

namespace tpx::driver {

size_t DeviceLife::heldRequests() {
  MutexLock lock(stateMu_);
  return held_.size();
}

uint32_t DeviceLife::createStatus() {
  if (!present_) return status::kUnsuccessful;  // the touch device is gone
  // Removed but not gone yet, or about to be.
  MutexLock lock(stateMu_);
  const bool removed =
      state_ == PnpState::RemovePending || state_ == PnpState::SurpriseRemoved || state_ == PnpState::Removed;
  return removed ? status::kDeletePending : status::kSuccess;
}

void DeviceLife::submit(const RequestPtr& request) {
  if (!present_) {
    request->complete(status::kDeletePending);
    return;
  }
  outstanding_.acquire();
  {
    MutexLock lock(stateMu_);
    if (queueState_ == QueueState::Hold) {
      held_.push_back(request);  // carried out when the queue passes, failed at removal
      outstanding_.release();
      return;
    }
  }
  carryOut(request);
}

void DeviceLife::carryOut(const RequestPtr& request) {
  {
    // The queue fails from surprise removal on: a removed device does nothing, its ports
    // stay closed.
    MutexLock lock(stateMu_);
    if (queueState_ == QueueState::Fail) {
      outstanding_.release();
      request->complete(status::kDeletePending);
      return;
    }
  }
  const Completion c = ports_.carryOut(*request);
  request->complete(c.status, c.output);
  outstanding_.release();
}

void DeviceLife::cancelHeld(uint64_t handleId) {
  std::list<RequestPtr> cancelled;
  {
    MutexLock lock(stateMu_);
    for (auto it = held_.begin(); it != held_.end();) {
      if ((*it)->handle().id == handleId) {
        cancelled.push_back(*it);
        it = held_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& r : cancelled) r->complete(status::kCancelled);
}

void DeviceLife::setQueueState(QueueState s) {
  std::list<RequestPtr> failed;
  {
    MutexLock lock(stateMu_);
    queueState_ = s;
    if (s == QueueState::Fail) failed.swap(held_);
  }
  for (auto& r : failed) r->complete(status::kDeletePending);
  if (s == QueueState::Pass) passHeldRequests();
}

void DeviceLife::passHeldRequests() {
  // One at a time, each taken from the list just before it runs: a cleanup can still
  // cancel the rest, and a new hold or a removal keeps or fails them. Requests that come
  // meanwhile are not held, so the list only shrinks.
  while (true) {
    RequestPtr next;
    {
      MutexLock lock(stateMu_);
      if (queueState_ != QueueState::Pass || held_.empty()) return;
      next = std::move(held_.front());
      held_.pop_front();
      outstanding_.acquire();
    }
    carryOut(next);
  }
}

}  // namespace tpx::driver
