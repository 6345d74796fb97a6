// The feature-report endpoint of one USB controller, as the legacy USB driver offers it: a
// request report set as a feature report is carried out at once as the control function it
// names on the controller's slot, through the touch device's control handlers (the same
// codes, lengths and effects, the slot's device-number byte put before a slot's input);
// the reply report is read with the next get of the same handle. Function 32 gives the slot
// its wake-up event (set by the controller's iT notice); function 31 answers with nothing
// to release (no request waits here).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "touch_device.h"
#include "tpx/platform/control/control_device.h"
#include "tpx/platform/thread_annotations.h"

namespace tpx::driver {

class FeatureEndpointHandler final : public ControlHandler {
 public:
  FeatureEndpointHandler(TouchDevice& dev, uint8_t slot) : dev_(dev), slot_(slot) {}
  uint32_t onCreate(const HandleInfo&) override { return dev_.createControlHandle(); }
  void onRequest(const RequestPtr& r) override;
  void onCleanup(const HandleInfo& h) override;

 private:
  // The answer of `function`, or nothing when it fails.
  std::optional<std::vector<uint8_t>> carryOut(uint8_t function, std::span<const uint8_t> input, EventSource& events);

  TouchDevice& dev_;
  const uint8_t slot_;
  Mutex mu_;
  // Per open handle: the reply report of its last request.
  std::map<uint64_t, std::vector<uint8_t>> replies_ TPX_GUARDED_BY(mu_);
};

}  // namespace tpx::driver
