// The driver through the API library, as the right-click helper uses it.
#pragma once

#include <memory>
#include <vector>

#include "right_click_helper.h"
#include "tpx/api/touch_library.h"
#include "tpx/platform/control/control_device.h"

namespace tpx::sidekey {

class LibraryDriver final : public ManualRightDriver {
 public:
  explicit LibraryDriver(api::TouchLibrary& library) : library_(library) {}
  bool reachDriver() override;
  void setManualRightEvent(int eventHandle) override;
  // Arming keeps a handle of each control device that opens, as a watch on its driver.
  void setManualRightClick(bool on) override;
  bool armingHeld() override;

 private:
  api::TouchLibrary& library_;
  std::vector<std::unique_ptr<ControlClient>> watches_;
};

}  // namespace tpx::sidekey
