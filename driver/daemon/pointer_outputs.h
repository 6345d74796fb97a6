// The three pointer outputs of the daemon: a record file, a uinput absolute pointing
// device, and XTest on an X display.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "touch_device.h"

namespace tpx::driver {

// record:PATH — one line per record, appended and flushed as it is delivered.
class RecordOutput final : public PointerOutput {
 public:
  static std::unique_ptr<RecordOutput> open(const std::string& path, std::string& error);
  ~RecordOutput() override;
  void deliver(const PointerRecord& record) override;

 private:
  explicit RecordOutput(std::FILE* f) : file_(f) {}
  std::FILE* file_;
};

// What the uinput output writes, so tests can see it without /dev/uinput.
struct UinputAxis {
  int32_t minimum = 0, maximum = 65535;
};
class UinputDevice {
 public:
  virtual ~UinputDevice() = default;
  // Creates (or re-creates) the device with these axis ranges.
  virtual bool create(const UinputAxis& x, const UinputAxis& y) = 0;
  virtual void emit(uint16_t type, uint16_t code, int32_t value) = 0;
};

// The real device on /dev/uinput.
std::unique_ptr<UinputDevice> openUinput(const std::string& path, std::string& error);

// uinput — an absolute pointing device whose axes span the display table's bounding box.
class UinputOutput final : public PointerOutput {
 public:
  explicit UinputOutput(std::unique_ptr<UinputDevice> device) : device_(std::move(device)) {}
  void deliver(const PointerRecord& record) override;
  void displayTableChanged(const DisplayTable& table) override;

 private:
  std::unique_ptr<UinputDevice> device_;
  UinputAxis x_{-1, -1}, y_{-1, -1};
};

// xtest — absolute units to root-window pixels on $DISPLAY by the desktop's one conversion
// (tpx/protocol/desktop_units.h), measured again after each RandR change. Null (with a message) when the display or the
// XTest extension is missing. The output outlives an X server restart: it reconnects when the server is back.
std::unique_ptr<PointerOutput> openXtest(Logger log, std::string& error);

}  // namespace tpx::driver
