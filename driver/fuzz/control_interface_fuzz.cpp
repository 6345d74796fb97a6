// Random control requests (code, lengths, device number, bytes, handed-over fds) into the
// touch device's control interface: every answer must carry a status the interface uses
// and never more data than the caller has room for. Codes come mostly from the rows of the
// control-code table (control_fuzz_input.h says how the input is read).
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "control_fuzz_input.h"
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
  const auto r = fuzz::decodeControlFuzzInput({data, size});
  if (!r) return 0;
  FuzzEvents events;
  events.giveEventFd = r->giveEventFd;
  const Completion c = device().execute(r->code, r->in, r->outLength, events);
  if (!knownStatus(c.status)) std::abort();
  // One byte "whatever out is" for SET_DISPLAY_AREA; the transport cuts it to the room.
  if (c.output.size() > std::max<uint32_t>(r->outLength, 1)) std::abort();
  if (c.status != status::kSuccess && !c.output.empty()) std::abort();
  return 0;
}
