#include "tpx/platform/hid/hidraw.h"

#include <fcntl.h>
#include <hidapi/hidapi.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace tpx::hid {
namespace {

constexpr const char* kDevFolder = "/dev";

class HidrawTransport final : public Transport {
 public:
  explicit HidrawTransport(std::vector<UsbId> ids) : ids_(std::move(ids)) {}

  std::vector<DeviceInfo> enumerate() override {
    std::vector<DeviceInfo> found;
    if (ids_.empty()) return found;
    // hidapi keeps process-wide state: one listing at a time.
    static std::mutex mu;
    std::lock_guard lock(mu);
    if (hid_init() != 0) return found;
    hid_device_info* all = hid_enumerate(0, 0);
    for (const hid_device_info* d = all; d; d = d->next) {
      const UsbId id{d->vendor_id, d->product_id};
      if (d->path && std::find(ids_.begin(), ids_.end(), id) != ids_.end())
        found.push_back({d->path, d->vendor_id, d->product_id});
    }
    hid_free_enumeration(all);
    return found;
  }

  std::unique_ptr<Device> open(const std::string& path, std::string& error) override {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) {
      error = "cannot open " + path + ": " + std::strerror(errno);
      return nullptr;
    }
    return std::make_unique<Device>(std::move(fd), path);
  }

  // A hidraw node appears in /dev when its device is plugged in, and gets its group from
  // the udev rule.
  std::string plugFolder() const override { return ids_.empty() ? std::string() : kDevFolder; }
  // Of all that changes in /dev, only hidraw nodes.
  bool mayBeDevice(const std::string& name) const override { return name.empty() || name.rfind("hidraw", 0) == 0; }

 private:
  std::vector<UsbId> ids_;
};

}  // namespace

std::unique_ptr<Transport> hidrawTransport(std::vector<UsbId> ids) {
  return std::make_unique<HidrawTransport>(std::move(ids));
}

}  // namespace tpx::hid
