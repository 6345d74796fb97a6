/*
 * An in-memory link that stands in for a real port, with a registry that opens such links by COM
 * number. Written frames are recorded and may be answered by a callback, whose bytes go the same
 * way as fed ones: into a queue, with an event that wakes the reader. Hanging up makes writes fail
 * at once, while reads first drain the queue.
 */
#include "memory_link.h"

#include <map>

#include "tpx/platform/ntstatus.h"

namespace tpx::driver {

uint32_t MemoryLink::write(std::span<const uint8_t> bytes, std::chrono::milliseconds) {
  Answer answer;
  {
    MutexLock lock(mu_);
    if (hungUp_) return status::kDeviceNotConnected;
    written_.emplace_back(bytes.begin(), bytes.end());
    answer = answer_;
  }
  // Called without the lock, because feed() takes it. The reply is queued before write returns;
  // the time limit is not used.
  if (answer) feed(answer(bytes));
  return status::kSuccess;
}

SerialRead MemoryLink::read(std::span<uint8_t> buf, std::span<const Event* const> wakeups) {
  std::vector<const Event*> events(wakeups.begin(), wakeups.end());
  // The link's own event goes last, so an index below wakeups.size() is one of the caller's events
  // and can be returned as it is.
  events.push_back(&incoming_);
  while (true) {
    // A set wake-up event wins over waiting bytes, as on a serial line.
    const int woken = waitAny(events, -1);
    if (woken >= 0 && static_cast<size_t>(woken) < wakeups.size()) return {SerialStatus::Stopped, 0, woken};
    MutexLock lock(mu_);
    if (!bytes_.empty()) {
      size_t n = 0;
      while (n < buf.size() && !bytes_.empty()) {
        buf[n++] = bytes_.front();
        bytes_.pop_front();
      }
      // After a hang-up the event stays set, so the next read returns at once and reports the lost
      // connection instead of waiting forever.
      if (bytes_.empty() && !hungUp_) incoming_.reset();
      return {SerialStatus::Ok, n, -1};
    }
    if (hungUp_) return {SerialStatus::NotConnected, 0, -1};
    // Reset under the lock that feed() and hangUp() set it under, so a wake-up cannot be lost
    // between the check and the reset.
    incoming_.reset();
  }
}

void MemoryLink::feed(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  MutexLock lock(mu_);
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  incoming_.set();
}

void MemoryLink::setAnswer(Answer answer) {
  MutexLock lock(mu_);
  answer_ = std::move(answer);
}

void MemoryLink::hangUp() {
  MutexLock lock(mu_);
  hungUp_ = true;
  incoming_.set();
}

bool MemoryLink::hungUp() {
  MutexLock lock(mu_);
  return hungUp_;
}

std::vector<std::vector<uint8_t>> MemoryLink::written() {
  MutexLock lock(mu_);
  return written_;
}

struct MemoryLinks::Shared {
  Mutex mu;
  std::map<uint32_t, std::shared_ptr<MemoryLink>> links TPX_GUARDED_BY(mu);
};

MemoryLinks::MemoryLinks() : shared_(std::make_shared<Shared>()) {}

std::shared_ptr<MemoryLink> MemoryLinks::add(uint32_t comPort) {
  auto link = std::make_shared<MemoryLink>("memory COM" + std::to_string(comPort));
  MutexLock lock(shared_->mu);
  // Adding the same number again replaces the entry; holders of the earlier link keep it.
  shared_->links[comPort] = link;
  return link;
}

LinkOpener MemoryLinks::opener(LinkOpener otherwise) {
  // The opener shares ownership of the registry, so it works after the MemoryLinks object is gone,
  // and it finds links added later.
  return [shared = shared_, otherwise = std::move(otherwise)](const LinkTarget& target) {
    OpenedLink opened;
    std::shared_ptr<MemoryLink> link;
    {
      MutexLock lock(shared->mu);
      const auto it = shared->links.find(target.comPort);
      if (it != shared->links.end()) link = it->second;
    }
    // A registered link comes first, even when hung up; only unknown numbers go to the fallback,
    // which runs without the lock.
    if (!link && otherwise) return otherwise(target);
    if (!link)
      opened.error = "no memory link for COM" + std::to_string(target.comPort);
    else if (link->hungUp())
      opened.error = link->where() + " hung up";
    else
      opened.link = std::move(link);
    return opened;
  };
}

}  // namespace tpx::driver
