// The simulated HID transport: a socket per simulated device in one folder, one report per
// message; the devices' side bridges a byte stream into reports and back.
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "control/seqpacket.h"
#include "tpx/platform/hid/hid.h"
#include "tpx/platform/hid/hid_feature.h"
#include "tpx/platform/process/locations.h"
#include "tpx/protocol/hid_report.h"

namespace tpx::hid {
namespace {

namespace fs = std::filesystem;
namespace report = protocol::hid;

// A device may answer at once when the driver connects; a socket that does not is no device.
constexpr int kConnectMs = 500;
// How long the bridge waits for a driver that does not read before it drops a report.
constexpr int kSendMs = 1000;

bool hex4(std::string_view text, uint16_t& out) {
  if (text.size() != 4) return false;
  const auto r = std::from_chars(text.data(), text.data() + 4, out, 16);
  return r.ec == std::errc() && r.ptr == text.data() + 4;
}

// "vvvv-pppp-NAME" with a name of at least one character.
bool parseName(const std::string& name, DeviceInfo& info) {
  if (name.size() < 11 || name[4] != '-' || name[9] != '-') return false;
  return hex4(std::string_view(name).substr(0, 4), info.vendorId) &&
         hex4(std::string_view(name).substr(5, 4), info.productId);
}

void giveToGroup(const std::string& path, const std::string& group, mode_t mode) {
  const struct group* g = group.empty() ? nullptr : ::getgrnam(group.c_str());
  if (!g || ::chown(path.c_str(), static_cast<uid_t>(-1), g->gr_gid) != 0) mode &= 0700;
  ::chmod(path.c_str(), mode);
}

// The folder, made (mode 0770, given to group when it exists) when missing.
bool makeFolder(const std::string& folder, const std::string& group, std::string& error) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return true;
  if (!fs::create_directories(folder, ec)) {
    error = "cannot create " + folder + ": " + ec.message();
    return false;
  }
  giveToGroup(folder, group, 0770);
  return true;
}

class SimulatedTransport final : public Transport {
 public:
  explicit SimulatedTransport(std::string folder) : folder_(std::move(folder)) {}

  std::vector<DeviceInfo> enumerate() override {
    std::vector<DeviceInfo> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder_, ec)) {
      DeviceInfo info;
      if (!entry.is_socket(ec) || !parseName(entry.path().filename().string(), info)) continue;
      info.path = entry.path().string();
      found.push_back(info);
    }
    return found;
  }

  std::unique_ptr<Device> open(const std::string& path, std::string& error) override {
    UniqueFd fd = seqpacket::connect(path, kConnectMs);
    if (!fd.valid()) {
      error = "cannot connect to " + path;
      return nullptr;
    }
    return std::make_unique<Device>(std::move(fd), path);
  }

  std::string plugFolder() const override { return folder_; }
  bool mayBeDevice(const std::string&) const override { return true; }

 private:
  std::string folder_;
};

}  // namespace

std::unique_ptr<Transport> simulatedTransport(const std::string& folder, const std::string& group, std::string& error) {
  // The feature endpoints the driver serves go into a folder of their own, beside.
  if (!makeFolder(folder, group, error) || !makeFolder(folder + "/feature", group, error)) return nullptr;
  return std::make_unique<SimulatedTransport>(folder);
}

std::string featureEndpoint(const std::string& devicePath) {
  const fs::path path(devicePath);
  DeviceInfo info;
  if (!parseName(path.filename().string(), info)) return {};
  return (path.parent_path() / "feature" / path.filename()).string();
}

std::vector<DeviceInfo> servedSimulatedDevices(const std::string& folder) {
  auto devices = SimulatedTransport(folder).enumerate();
  std::error_code ec;
  std::erase_if(devices, [&](const DeviceInfo& d) { return !fs::is_socket(featureEndpoint(d.path), ec); });
  return devices;
}

std::string simulatedFolder() { return locations::runtimeDir() + "/hid"; }

SimulatedPort::~SimulatedPort() { unplug(); }

bool SimulatedPort::open(const std::string& folder, uint16_t vendorId, uint16_t productId, const std::string& name,
                         const std::string& group, std::string& error) {
  if (!makeFolder(folder, group, error)) return false;
  char ids[16];
  std::snprintf(ids, sizeof ids, "%04x-%04x-", vendorId, productId);
  path_ = folder + "/" + ids + name;
  // Made under a name no device has, then moved to its own once it listens: the driver
  // sees it only when it can connect.
  const std::string making = folder + "/." + ids + name;
  sockaddr_un addr;
  if (name.empty() || !seqpacket::address(making, addr)) {
    error = "no socket name fits " + path_;
    return false;
  }
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    error = std::string("no line: ") + std::strerror(errno);
    return false;
  }
  device_.reset(pair[0]);
  carrier_.reset(pair[1]);
  listen_.reset(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!listen_.valid() || ::bind(listen_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_.get(), 4) != 0) {
    error = "cannot listen on " + path_ + ": " + std::strerror(errno);
    listen_.reset();
    return false;
  }
  giveToGroup(making, group, 0660);
  if (::rename(making.c_str(), path_.c_str()) != 0) {
    error = "cannot plug in as " + path_ + ": " + std::strerror(errno);
    ::unlink(making.c_str());
    listen_.reset();
    return false;
  }
  thread_ = std::thread([this] { bridge(); });
  return true;
}

void SimulatedPort::unplug() {
  if (!thread_.joinable()) return;
  // Out of the folder before the host sees the hang-up: it must not find the device still
  // there and open it again as it goes.
  ::unlink(path_.c_str());
  stop_.set();
  thread_.join();
  listen_.reset();
}

void SimulatedPort::bridge() {
  UniqueFd host;
  uint8_t buf[report::kReportSize + 1];
  while (true) {
    pollfd fds[4] = {{stop_.handle(), POLLIN, 0},
                     {listen_.get(), POLLIN, 0},
                     {carrier_.get(), POLLIN, 0},
                     {host.valid() ? host.get() : -1, POLLIN, 0}};
    if (::poll(fds, 4, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents & POLLIN) return;
    if (fds[1].revents & POLLIN) {
      UniqueFd next(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!host.valid()) host = std::move(next);  // one host at a time; another is hung up on
    }
    if (fds[3].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = ::recv(host.get(), buf, sizeof buf, MSG_TRUNC | MSG_DONTWAIT);
      if (n == 0 && (fds[3].revents & POLLHUP)) {
        host.reset();  // the driver let go; the next one may connect
      } else if (n > 0) {
        const auto payload = report::reportPayload(
            report::kOutputReportId, std::span<const uint8_t>(buf, std::min(static_cast<size_t>(n), sizeof buf)));
        if (payload && ::write(carrier_.get(), payload->data(), payload->size()) < 0) return;
      }
    }
    if (fds[2].revents & (POLLIN | POLLHUP)) {
      const ssize_t n = ::read(carrier_.get(), buf, report::kMaxPayload);
      if (n <= 0) return;           // the device's end is closed
      if (!host.valid()) continue;  // no driver: what the device says is lost
      const auto r = report::packReport(report::kInputReportId, std::span<const uint8_t>(buf, static_cast<size_t>(n)));
      pollfd out{host.get(), POLLOUT, 0};
      if (::poll(&out, 1, kSendMs) > 0) ::send(host.get(), r.data(), r.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
  }
}

}  // namespace tpx::hid
