// The USB controllers of the USB touch device: each HID device its transports offer gets a
// free slot (up to four) and its link is opened there (the slot's load lists it as
// USB_DEVICE<n>); a slot whose controller went away is closed and taken out of the
// controller list. A simulated controller's slot also serves its feature-report endpoint
// (tpx/platform/hid/hid_feature.h, feature_endpoint.h) while it is taken. New devices are
// learnt of from the transports' plug folders and lost ones from their links' hang-up: no
// timer, no polling.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "feature_endpoint.h"
#include "touch_device.h"
#include "tpx/platform/control/control_device.h"
#include "tpx/platform/events/folder_watch.h"
#include "tpx/platform/hid/hid.h"
#include "tpx/platform/hid/hid_feature.h"
#include "tpx/platform/thread_annotations.h"

namespace tpx::driver {

class UsbBus {
 public:
  // Hands `device` its link opener and loss notice; the bus must outlive the device's readers.
  // The feature endpoints are given to `group` (owner-only when there is no such group).
  UsbBus(TouchDevice& device, std::vector<std::unique_ptr<hid::Transport>> transports, Logger log,
         std::string group = "tpx");
  ~UsbBus();
  UsbBus(const UsbBus&) = delete;
  UsbBus& operator=(const UsbBus&) = delete;

  // Takes every device there is, then follows them on a thread of its own. Entries of the
  // controller list left from an earlier run go first.
  void start();
  void stop();
  // Closes every slot and takes the devices again, on the bus's thread (a reload).
  void reopenAll();
  // The device on slot n ("" when none).
  std::string deviceOf(int n);

 private:
  struct Taken {
    std::string path;
    size_t transport = 0;
    bool gone = false;  // its link hung up
  };

  OpenedLink openLink(const LinkTarget& target);
  void lost(int n);
  void run();
  // Frees the slots whose device went away, then gives each new device a free slot.
  void rescan();
  void release(int n);
  // Serves the feature endpoint of slot n's simulated controller at `path`.
  void serveFeatureReports(int n, const std::string& path);

  struct Endpoint {
    Endpoint(TouchDevice& device, uint8_t slot, const std::string& path, ControlServerOptions options)
        : handler(device, slot), server(path, handler, std::move(options)) {}
    FeatureEndpointHandler handler;
    ControlServer server;
  };

  TouchDevice& device_;
  std::vector<std::unique_ptr<hid::Transport>> transports_;
  Logger log_;
  std::string group_;
  Mutex mu_;
  std::array<Taken, kSlotCount> taken_ TPX_GUARDED_BY(mu_);
  // Owned by the bus's thread.
  FolderWatch watch_;
  std::vector<std::string> saidNoSlot_;
  std::array<std::unique_ptr<Endpoint>, kSlotCount> endpoints_;
  Event wake_{false, false};
  std::atomic<bool> stopping_{false}, reopen_{false};
  std::thread thread_;
};

}  // namespace tpx::driver
