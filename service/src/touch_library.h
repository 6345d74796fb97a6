// What the service takes from the API library: the controller list and the display areas.
// A seam, so the watcher is tested on a list the test changes.
#pragma once

#include <cstdint>

namespace tpx::service {

class TouchLibrary {
 public:
  virtual ~TouchLibrary() = default;
  // GetExistControllers: the number of listed controllers.
  virtual uint8_t existControllers() = 0;
  // GetControllerName: the name of the index-th controller (from 1) into buffer; 1 on success.
  virtual int32_t controllerName(uint8_t index, char* buffer, uint8_t size) = 0;
  // GetExistDisplays: enumerates the displays and sends their areas to the driver.
  virtual uint8_t existDisplays() = 0;
};

// The library's exports (libtpxapi).
class ApiTouchLibrary final : public TouchLibrary {
 public:
  uint8_t existControllers() override;
  int32_t controllerName(uint8_t index, char* buffer, uint8_t size) override;
  uint8_t existDisplays() override;
};

}  // namespace tpx::service
