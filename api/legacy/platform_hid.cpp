/*
 * Presents simulated devices to the legacy library as HID devices. Enumerating lists served
 * simulated devices; opening a path finds its feature endpoint, connects a control client to it
 * and moves that client into the returned device. Feature writes and reads then become one control
 * call each on that client, which lives as long as the device.
 */
#include "platform_hid.h"

#include "tpx/platform/control/control_device.h"
#include "tpx/platform/hid/hid_feature.h"
#include "tpx/platform/ntstatus.h"
#include "tpx/protocol/hid_feature_request.h"

namespace tpx::api::legacy {
namespace {

class EndpointDevice final : public HidDevice {
 public:
  explicit EndpointDevice(ControlClient client) : client_(std::move(client)) {}
  size_t featureLength() const override { return protocol::hid::kRequestLength; }
  bool setFeature(std::span<const uint8_t> report, std::span<const int> eventFds) override {
    uint32_t returned = 0;
    // The event descriptors travel beside the report, and the returned length is dropped.
    return client_.ioControlWithFds(hid::kSetFeatureCode, report, eventFds, {}, returned);
  }
  std::optional<size_t> getFeature(std::span<uint8_t> report) override {
    uint32_t returned = 0;
    if (!client_.ioControl(hid::kGetFeatureCode, {}, report, returned)) return std::nullopt;
    return returned;
  }

 private:
  ControlClient client_;
};

class PlatformHid final : public HidAccess {
 public:
  std::optional<std::vector<HidInterface>> enumerate() override {
    std::vector<HidInterface> found;
    for (const auto& d : hid::servedSimulatedDevices(hid::simulatedFolder()))
      found.push_back({d.path, d.vendorId, d.productId});
    return found;
  }
  std::unique_ptr<HidDevice> open(const std::string& path) override {
    const std::string endpoint = hid::featureEndpoint(path);
    ControlClient client;
    // The empty check comes first, so openPath is not tried without an endpoint.
    if (endpoint.empty() || client.openPath(endpoint) != status::kSuccess) return nullptr;
    return std::make_unique<EndpointDevice>(std::move(client));
  }
};

}  // namespace

HidAccess& platformHidDevices() {
  static PlatformHid hid;
  return hid;
}

}  // namespace tpx::api::legacy
