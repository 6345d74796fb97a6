// The driver through the API library's exports, as the right-click helper uses them.
#pragma once

#include "right_click_helper.h"

namespace tpx::sidekey {

class LibraryDriver final : public ManualRightDriver {
 public:
  bool reachDriver() override;
  void setManualRightEvent(int eventHandle) override;
  void setManualRightClick(bool on) override;
};

}  // namespace tpx::sidekey
