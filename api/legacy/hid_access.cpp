/*
 * Provides a HidAccess without devices: its listing succeeds but is empty, which callers can tell
 * from a listing that failed.
 */
#include "hid_access.h"

namespace tpx::api::legacy {
namespace {

class NoHidDevices final : public HidAccess {
 public:
  std::optional<std::vector<HidInterface>> enumerate() override { return std::vector<HidInterface>{}; }
  std::unique_ptr<HidDevice> open(const std::string&) override { return nullptr; }
};

}  // namespace

HidAccess& noHidDevices() {
  static NoHidDevices none;
  return none;
}

}  // namespace tpx::api::legacy
