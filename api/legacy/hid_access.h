// What the legacy build needs of the system's HID devices: the present device interfaces
// with their identifiers, and for an opened one its feature reports. The platform's HID
// transport stands behind it in use; tests give fixture endpoints.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tpx::api::legacy {

struct HidInterface {
  std::string path;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
};

class HidDevice {
 public:
  virtual ~HidDevice() = default;
  // The length of its feature reports, report ID included.
  virtual size_t featureLength() const = 0;
  // Writes one feature report (report[0] the report ID); event descriptors ride beside it.
  virtual bool setFeature(std::span<const uint8_t> report, std::span<const int> eventFds) = 0;
  // Reads one feature report into `report` (report[0] names the report ID); the bytes read,
  // nothing on failure.
  virtual std::optional<size_t> getFeature(std::span<uint8_t> report) = 0;
};

class HidAccess {
 public:
  // The present HID device interfaces; nothing when they cannot be listed.
  virtual std::optional<std::vector<HidInterface>> enumerate() = 0;
  // Opens a listed interface for reading and writing; nothing when it does not open.
  virtual std::unique_ptr<HidDevice> open(const std::string& path) = 0;

 protected:
  ~HidAccess() = default;
};

}  // namespace tpx::api::legacy
