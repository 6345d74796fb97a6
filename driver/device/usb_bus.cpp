/*
 * Matches the HID controllers listed by the transports with the touch device's slots. A rescan
 * first frees the slots whose link hung up, then notes each new device's path in taken_ and opens
 * the port, which comes back through openLink to open that path. Hang-ups and reload requests only
 * set a flag and wake the bus's thread, which does the closing. taken_ is shared under mu_, which
 * is let go before any call into the device, because openLink takes it again.
 */
#include "usb_bus.h"

#include <algorithm>
#include <cstdio>

#include "hid_link.h"
#include "tpx/platform/log_priority.h"

namespace tpx::driver {
namespace {

// Vendor 0x12 and product 0xab read "0012:00ab".
std::string ids(const hid::DeviceInfo& d) {
  char text[16];
  std::snprintf(text, sizeof text, "%04x:%04x", d.vendorId, d.productId);
  return text;
}

}  // namespace

UsbBus::UsbBus(TouchDevice& device, std::vector<std::unique_ptr<hid::Transport>> transports, Logger log,
               std::string group)
    : device_(device), transports_(std::move(transports)), log_(std::move(log)), group_(std::move(group)) {
  device_.setLinkOpener([this](const LinkTarget& t) { return openLink(t); });
  device_.setLinkLost([this](int n) { lost(n); });
}

UsbBus::~UsbBus() { stop(); }

void UsbBus::start() {
  for (int n = 0; n < kSlotCount; ++n) device_.unlist(n);
  for (const auto& t : transports_) {
    const std::string folder = t->plugFolder();
    // A failed watch is only logged: devices already present are still taken by the rescan below.
    if (!folder.empty() && watch_.add(folder) < 0 && log_)
      log_(kLogWarning, "cannot watch " + folder + ": USB controllers plugged in there are not seen");
  }
  // Runs on the caller's thread before the bus's own thread exists, so the two never touch the
  // endpoints at once.
  rescan();
  thread_ = std::thread([this] { run(); });
}

void UsbBus::stop() {
  // Makes a stop without a start, or a second one from the destructor, do nothing.
  if (!thread_.joinable()) return;
  stopping_ = true;
  wake_.set();
  thread_.join();
  // Only after the join, since the thread owns the endpoints while it runs.
  for (auto& e : endpoints_) e.reset();
}

void UsbBus::reopenAll() {
  // The flag is set before the wake-up, so the woken thread finds it.
  reopen_ = true;
  wake_.set();
}

std::string UsbBus::deviceOf(int n) {
  MutexLock lock(mu_);
  return taken_[static_cast<size_t>(n)].path;
}

OpenedLink UsbBus::openLink(const LinkTarget& target) {
  // Copied out under the lock, so that opening the device does not hold up lost or deviceOf.
  Taken t;
  {
    MutexLock lock(mu_);
    if (target.slot < kSlotCount) t = taken_[target.slot];
  }
  OpenedLink opened;
  if (t.path.empty()) {
    opened.error = "no USB controller was given this slot";
    return opened;
  }
  auto device = transports_[t.transport]->open(t.path, opened.error);
  if (!device) return opened;
  const uint8_t n = target.slot;
  // n is captured by value, because the link outlives the target reference.
  opened.link = std::make_shared<HidLink>(std::move(device), [this, n](const std::string& text) {
    if (log_) log_(kLogWarning, "slot " + std::to_string(n) + ": " + text);
  });
  return opened;
}

// Called from the slot's reader, which must not close its own slot; it leaves a mark for the next
// rescan.
void UsbBus::lost(int n) {
  {
    MutexLock lock(mu_);
    taken_[static_cast<size_t>(n)].gone = true;
  }
  wake_.set();
}

void UsbBus::run() {
  while (!stopping_) {
    std::vector<std::string> names;
    if (watch_.valid() && watch_.wait(wake_, names)) {
      // A change in a watched folder: listed again only when it may be a device.
      const auto device = [&](const std::string& name) {
        return std::any_of(transports_.begin(), transports_.end(), [&](const auto& t) { return t->mayBeDevice(name); });
      };
      if (std::none_of(names.begin(), names.end(), device)) continue;
    } else {
      wake_.wait(-1);  // set: a link hung up, a reload, or the end
      if (stopping_) break;
    }
    // The exchange clears the flag before the work starts, so a reload asked for meanwhile gets a
    // round of its own.
    if (reopen_.exchange(false))
      for (int n = 0; n < kSlotCount; ++n) release(n);
    rescan();
  }
}

// Does nothing for a free slot, so it can be called on each slot in turn. Clearing the path makes
// the slot free and lets the same device be taken again.
void UsbBus::release(int n) {
  std::string path;
  {
    MutexLock lock(mu_);
    path = std::exchange(taken_[static_cast<size_t>(n)].path, {});
    taken_[static_cast<size_t>(n)].gone = false;
  }
  if (path.empty()) return;
  endpoints_[static_cast<size_t>(n)].reset();
  device_.setWakeupEvent(n, {});  // the next controller on the slot has not been given one
  device_.closePort(n);
  device_.unlist(n);
}

void UsbBus::rescan() {
  // Losses come first: a controller unplugged and plugged in again under the same path would
  // otherwise still count as taken and be passed over below.
  for (int n = 0; n < kSlotCount; ++n) {
    bool gone;
    std::string path;
    {
      MutexLock lock(mu_);
      gone = taken_[static_cast<size_t>(n)].gone;
      path = taken_[static_cast<size_t>(n)].path;
    }
    if (!gone) continue;
    if (log_) log_(kLogWarning, "slot " + std::to_string(n) + ": its USB controller " + path + " went away");
    release(n);
  }
  for (size_t t = 0; t < transports_.size(); ++t) {
    for (const hid::DeviceInfo& d : transports_[t]->enumerate()) {
      int free = -1;
      {
        MutexLock lock(mu_);
        const auto has = [&](const Taken& k) { return k.path == d.path; };
        if (std::any_of(taken_.begin(), taken_.end(), has)) continue;
        const auto slot = std::find_if(taken_.begin(), taken_.end(), [](const Taken& k) { return k.path.empty(); });
        // The slot is claimed before the open, because openLink finds the path and transport here.
        if (slot != taken_.end()) {
          *slot = Taken{d.path, t, false};
          free = static_cast<int>(slot - taken_.begin());
        }
      }
      if (free < 0) {
        // A path left out is logged once, not at every rescan; it is still tried each time and
        // gets a slot once one is free.
        if (std::find(saidNoSlot_.begin(), saidNoSlot_.end(), d.path) == saidNoSlot_.end()) {
          if (log_)
            log_(kLogWarning, "USB controller " + d.path + " (" + ids(d) + ") left out: four are served already");
          saidNoSlot_.push_back(d.path);
        }
        continue;
      }
      if (log_) log_(kLogInfo, "slot " + std::to_string(free) + ": USB controller " + d.path + " (" + ids(d) + ")");
      // A USB slot's port number is its device number plus one.
      device_.setPort(free, static_cast<uint32_t>(free + 1), kDefaultBaudRate);
      // Its feature reports are served before the open lists it, so whoever sees it listed
      // can reach them.
      if (const std::string endpoint = hid::featureEndpoint(d.path); !endpoint.empty())
        serveFeatureReports(free, endpoint);
      // A failed open gives the slot back, endpoint included, so the next rescan tries the device
      // again.
      if (!device_.openPort(free)) release(free);
    }
  }
}

void UsbBus::serveFeatureReports(int n, const std::string& path) {
  const auto warn = [this](const std::string& text) {
    if (log_) log_(kLogWarning, text);
  };
  // Held by pointer, so the handler that the server was given stays at one address when ownership
  // moves into the array.
  auto e = std::make_unique<Endpoint>(device_, static_cast<uint8_t>(n), path, ControlServerOptions{0660, group_, warn});
  std::string error;
  // On failure the endpoint is dropped and the slot carries on without feature reports.
  if (!e->server.start(error)) {
    warn("slot " + std::to_string(n) + ": no feature reports: " + error);
    return;
  }
  endpoints_[static_cast<size_t>(n)] = std::move(e);
}

}  // namespace tpx::driver
