// HID devices: the seam the USB driver reaches its controllers through. A transport lists
// its devices (path, vendor and product identifier), opens one, and names the folder whose
// changes announce a device that comes. An open device reads and writes one report at a
// time. Two transports: hidraw nodes of real devices (tpx/platform/hid/hidraw.h, hidapi), and
// the simulated transport of our own, one socket per simulated device in a folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "tpx/platform/events/event.h"
#include "tpx/platform/unique_fd.h"

namespace tpx::hid {

struct DeviceInfo {
  std::string path;  // what open takes ("/dev/hidraw3", a socket's path)
  uint16_t vendorId = 0;
  uint16_t productId = 0;
};

enum class ReadStatus : uint8_t {
  Report,   // a report arrived
  Stopped,  // a wake-up event was set
  Gone,     // the device went away (unplugged, its socket closed)
  Error,
};

struct ReadResult {
  ReadStatus status = ReadStatus::Error;
  size_t length = 0;  // Report: the report's real length, which may exceed the buffer
  int event = -1;     // Stopped: which wake-up event, the earliest in the list winning
};

// An open HID device: each read takes one input report, each write sends one output
// report; the first byte of a report is its ID.
class Device {
 public:
  Device(UniqueFd fd, std::string path);
  const std::string& path() const { return path_; }

  // Waits without limit for the next input report (cut to buf.size(); the result says how
  // long it really was) or a wake-up event.
  ReadResult read(std::span<uint8_t> buf, std::span<const Event* const> wakeups);
  // Sends one report within `limit`: STATUS_SUCCESS, STATUS_IO_TIMEOUT, or
  // STATUS_DEVICE_NOT_CONNECTED when the device is gone.
  uint32_t write(std::span<const uint8_t> report, std::chrono::milliseconds limit);

 private:
  UniqueFd fd_;
  std::string path_;
  bool socket_ = false;  // a message of the simulated transport, else a hidraw node
};

class Transport {
 public:
  virtual ~Transport() = default;
  virtual std::vector<DeviceInfo> enumerate() = 0;
  // Null with the reason in error when the device cannot be opened.
  virtual std::unique_ptr<Device> open(const std::string& path, std::string& error) = 0;
  // The folder in which a new device shows itself (a name created or its mode set).
  virtual std::string plugFolder() const = 0;
  // Whether a change of this name in that folder may be a device of this transport ("":
  // any name may have changed).
  virtual bool mayBeDevice(const std::string& name) const = 0;
};

// The simulated transport: every socket named "vvvv-pppp-NAME" (hexadecimal identifiers)
// in `folder` is a device; a report is one message. The folder, and its folder "feature"
// for the feature endpoints (tpx/platform/hid/hid_feature.h), are made (mode 0770, given to
// `group` when it exists) when missing; null with error when they cannot be.
std::unique_ptr<Transport> simulatedTransport(const std::string& folder, const std::string& group, std::string& error);
// The folder of the simulated transport: "hid" in the runtime folder.
std::string simulatedFolder();
// The identifiers a simulated controller presents (vendor 0 is nobody's).
inline constexpr uint16_t kSimulatedVendorId = 0x0000;
inline constexpr uint16_t kSimulatedProductId = 0x0001;

// A simulated device's end of the simulated transport: it listens on its socket in the
// folder for the driver, and carries the device's byte stream both ways in reports
// (tpx/protocol/hid_report.h) through the line, a byte stream the device reads and
// writes like a serial line's far end. Unplugging removes the socket and hangs up.
class SimulatedPort {
 public:
  SimulatedPort() = default;
  ~SimulatedPort();
  SimulatedPort(const SimulatedPort&) = delete;
  SimulatedPort& operator=(const SimulatedPort&) = delete;

  // Creates the folder (mode 0770, `group` when it exists) when missing and the socket
  // "vvvv-pppp-name" in it; false with error when it cannot.
  bool open(const std::string& folder, uint16_t vendorId, uint16_t productId, const std::string& name,
            const std::string& group, std::string& error);
  const std::string& path() const { return path_; }
  int line() const { return device_.get(); }
  void unplug();

 private:
  void bridge();

  std::string path_;
  UniqueFd listen_, device_, carrier_;  // carrier_: the bridge's end of the line
  Event stop_{true, false};
  std::thread thread_;
};

}  // namespace tpx::hid
