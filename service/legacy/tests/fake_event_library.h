// A legacy library for the event program's tests: a list of controllers that tests change
// between passes, handles for the names that open, and every call written down in order.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "event_library.h"

namespace tpx::eventhost::testing {

class FakeEventLibrary final : public EventLibrary {
 public:
  std::vector<std::string> listed;
  std::map<std::string, int32_t> openable{{"RS232_DEVICE0", 100}, {"RS232_DEVICE1", 101}, {"USB_DEVICE0", 200}};
  uint8_t mode = 1;                          // what GetReportMode gives
  std::deque<std::vector<uint8_t>> replies;  // what each ReadBuffer reads (none: nothing)
  std::vector<std::string> calls;            // "open RS232_DEVICE0", "close 100", ...

  uint8_t existControllers() override { return static_cast<uint8_t>(listed.size()); }
  std::string controllerName(uint8_t n) override { return n >= 1 && n <= listed.size() ? listed[n - 1] : ""; }
  int32_t openController(const std::string& name) override;
  void closeController(int32_t handle) override { log("close", handle); }
  uint8_t reportMode(int32_t) override { return mode; }
  void setReportMode(int32_t handle, uint8_t m) override { log("mode", handle, m); }
  void setUsbEvent(int32_t handle, UsbEvent which, int32_t event) override;
  void releaseAllIrps(int32_t handle) override { log("release", handle); }
  void flushReadBuffer(int32_t handle) override { log("flush", handle); }
  void writeBuffer(int32_t handle, std::span<const uint8_t> bytes) override;
  int32_t readBuffer(int32_t handle, std::span<uint8_t> buffer) override;

 private:
  void log(const std::string& what, int64_t a, int64_t b = -1);
};

class FakeSerialDevice final : public SerialEventDevice {
 public:
  std::vector<std::pair<uint32_t, uint32_t>> given;  // (up, down) per hand-over
  bool setEvents(uint32_t up, uint32_t down) override {
    given.emplace_back(up, down);
    return true;
  }
};

}  // namespace tpx::eventhost::testing
