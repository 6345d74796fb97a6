// A slot's response queue: the controller's bytes that are not touch reports, oldest
// first. Its entries come from a fixed pool, so the report path never allocates; when the
// pool is empty a byte is dropped, as when an entry cannot be had.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <span>

#include "tpx/platform/thread_annotations.h"

namespace tpx::driver {

class ResponseQueue {
 public:
  static constexpr size_t kPoolEntries = 65536;

  void push(uint8_t byte);
  void push(std::span<const uint8_t> bytes);
  // Removes up to out.size() bytes, oldest first; returns how many.
  size_t take(std::span<uint8_t> out);
  uint32_t count() const;
  void clear();

 private:
  mutable Mutex mu_;
  std::array<uint8_t, kPoolEntries> ring_ TPX_GUARDED_BY(mu_){};
  size_t head_ TPX_GUARDED_BY(mu_) = 0;
  size_t size_ TPX_GUARDED_BY(mu_) = 0;
};

}  // namespace tpx::driver
