// Command exchanges on a controller handle: the driver's raw pass-through of the handle as
// the exchanges use it, and the controller's exchange lock held for the whole exchange.
// Included by the library's sources that run exchanges.
#pragma once

#include <mutex>

#include "library.h"

namespace tpx::api {

// The driver's raw pass-through for one handle, as the exchanges use it.
class HandleChannel final : public ClockedLine {
 public:
  HandleChannel(Library& library, int32_t handle, Clock& clock)
      : ClockedLine(clock), library_(library), handle_(handle) {}
  void flush() override { library_.flushReadBuffer(handle_); }
  bool write(std::span<const uint8_t> bytes) override {
    return library_.writeBuffer(handle_, bytes.data(), static_cast<int32_t>(bytes.size())) != 0;
  }
  uint32_t waiting() override { return static_cast<uint32_t>(library_.readLength(handle_)); }
  uint32_t read(std::span<uint8_t> into) override {
    return static_cast<uint32_t>(library_.readBuffer(handle_, into.data(), static_cast<int32_t>(into.size())));
  }

 private:
  Library& library_;
  int32_t handle_;
};

template <class F>
auto Library::withExchange(int32_t handle, F body) {
  HandleChannel channel(*this, handle, clock_);
  Exchange exchange(channel);
  const auto target = targetOf(handle);
  if (!target) return body(exchange);
  std::mutex* mu = exchangeLock(target->kind, target->deviceNumber);
  if (!mu) return body(exchange);
  std::lock_guard lock(*mu);
  return body(exchange);
}

}  // namespace tpx::api
