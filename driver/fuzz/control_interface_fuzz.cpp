// Random control requests (code, lengths, device number, bytes, handed-over fds) into the
// touch device's control interface: every answer must carry a status the interface uses
// and never more data than the caller has room for.
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "touch_device.h"
#include "tpx/platform/ntstatus.h"

namespace {

using namespace tpx;
using namespace tpx::driver;

class FuzzEvents final : public EventSource {
 public:
  bool giveEventFd = true;
  UniqueFd takeEventFd(size_t) override {
    if (giveEventFd) return UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    int p[2];
    if (::pipe(p) != 0) return UniqueFd();
    ::close(p[1]);
    return UniqueFd(p[0]);
  }
};

TouchDevice& device() {
  static reg::Registry registry{reg::InMemory{}};
  static TouchDevice dev(registry, nullptr);
  static const bool started = [] {
    dev.adminRequest(0x1B00, {}, 0);  // start
    return true;
  }();
  (void)started;
  return dev;
}

bool knownStatus(uint32_t s) {
  for (uint32_t k : {status::kSuccess, status::kUnsuccessful, status::kInvalidDeviceRequest, status::kBufferTooSmall,
                     status::kInvalidHandle, status::kDeviceNotConnected, status::kDeletePending,
                     status::kObjectNameNotFound, status::kAccessDenied})
    if (s == k) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  // Mostly the defined functions (and a few beyond), sometimes any code at all.
  const uint32_t code = data[0] == 0xFF && size >= 8
                            ? static_cast<uint32_t>(data[4] | data[5] << 8 | data[6] << 16 | data[7] << 24)
                            : 0x220000u + 4u * (data[0] % 64);
  const uint32_t outLength = static_cast<uint32_t>((data[1] | data[2] << 8) % 4097);
  FuzzEvents events;
  events.giveEventFd = data[3] & 1;
  const std::span<const uint8_t> in(data + 4, std::min<size_t>(size - 4, 4096));
  const Completion c = device().execute(code, in, outLength, events);
  if (!knownStatus(c.status)) std::abort();
  // One byte "whatever out is" for SET_DISPLAY_AREA; the transport cuts it to the room.
  if (c.output.size() > std::max<uint32_t>(outLength, 1)) std::abort();
  if (c.status != status::kSuccess && !c.output.empty()) std::abort();
  return 0;
}
