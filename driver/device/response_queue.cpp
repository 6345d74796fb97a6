/*
 * Keeps bytes in a ring under one mutex: push writes behind the newest byte, take reads from
 * head_.
 */
#include "response_queue.h"

namespace tpx::driver {

void ResponseQueue::push(uint8_t byte) { push(std::span<const uint8_t>(&byte, 1)); }

void ResponseQueue::push(std::span<const uint8_t> bytes) {
  MutexLock lock(mu_);
  for (uint8_t b : bytes) {
    // When full, the rest of the span is dropped; bytes already queued stay.
    if (size_ == kPoolEntries) return;
    // With head_ 65535 and size_ 2, the byte lands at index 1.
    ring_[(head_ + size_) % kPoolEntries] = b;
    ++size_;
  }
}

size_t ResponseQueue::take(std::span<uint8_t> out) {
  MutexLock lock(mu_);
  size_t n = 0;
  while (n < out.size() && size_ > 0) {
    out[n++] = ring_[head_];
    head_ = (head_ + 1) % kPoolEntries;
    --size_;
  }
  return n;
}

uint32_t ResponseQueue::count() const {
  MutexLock lock(mu_);
  return static_cast<uint32_t>(size_);
}

void ResponseQueue::clear() {
  MutexLock lock(mu_);
  head_ = size_ = 0;
}

}  // namespace tpx::driver
