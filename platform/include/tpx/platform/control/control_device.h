// Control devices: a named socket per device in the runtime folder. A server hands each
// connection (an open handle) to a handler; a client sends device-control requests and
// blocks for the reply, as a synchronous DeviceIoControl does.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "tpx/platform/events/event.h"
#include "tpx/platform/thread_annotations.h"
#include "tpx/platform/unique_fd.h"

namespace tpx {

// One open handle of a control device, with the credentials of the process that opened it.
struct HandleInfo {
  uint64_t id = 0;
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

class Connection;

// One device-control request. The handler completes it exactly once, at once or later
// from any thread; a completion after the handle has gone writes nothing.
class ControlRequest {
 public:
  ControlRequest(std::shared_ptr<Connection> conn, uint32_t code, std::vector<uint8_t> input, uint32_t outLength,
                 std::vector<UniqueFd> fds);

  uint32_t code() const { return code_; }
  const std::vector<uint8_t>& input() const { return input_; }
  uint32_t outLength() const { return outLength_; }
  const HandleInfo& handle() const;
  // Replaces the input: a device that stands for another (one without device-number bytes
  // for one with them) hands the request on in the other's terms.
  void setInput(std::vector<uint8_t> input) { input_ = std::move(input); }

  // The event fds that came with the request, in the order of its handle fields. Those
  // not taken are closed when the request completes.
  UniqueFd takeFd(size_t index);

  // Sends the reply (output cut to outLength). False when already completed.
  bool complete(uint32_t status, std::span<const uint8_t> output = {});
  bool completed() const { return completed_.load(); }

 private:
  std::shared_ptr<Connection> conn_;
  uint32_t code_;
  std::vector<uint8_t> input_;
  uint32_t outLength_;
  Mutex fdsMu_;  // takeFd and complete may run on different threads
  std::vector<UniqueFd> fds_ TPX_GUARDED_BY(fdsMu_);
  std::atomic<bool> completed_{false};
};
using RequestPtr = std::shared_ptr<ControlRequest>;

class ControlHandler {
 public:
  // The create status of a new handle; anything but success refuses it.
  virtual uint32_t onCreate(const HandleInfo& handle) = 0;
  // A request: complete it now, or keep it and complete it later.
  virtual void onRequest(const RequestPtr& request) = 0;
  // The handle was closed: complete (cancel) whatever of it the handler still holds.
  virtual void onCleanup(const HandleInfo& handle) = 0;

 protected:
  ~ControlHandler() = default;
};

// The open handles one server keeps at most; a further connection is refused with
// STATUS_INSUFFICIENT_RESOURCES, as a device that is full refuses a create. Each handle
// costs the server a thread and up to 2 + kMaxRequestFds descriptors.
inline constexpr size_t kMaxControlHandles = 256;
inline constexpr size_t kMaxRequestFds = 8;

struct ControlServerOptions {
  mode_t mode = 0660;
  std::string group = "tpx";  // when no such group exists, the socket is owner-only
  // Where the server says why it refused a connection; none: it says nothing.
  std::function<void(const std::string&)> log;
};

class ControlServer {
 public:
  ControlServer(std::string socketPath, ControlHandler& handler, ControlServerOptions options = {});
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // Creates the socket and starts accepting. False, with a message, when it cannot.
  bool start(std::string& error);
  // Stops accepting, closes every handle (each gets its cleanup) and removes the socket.
  void stop();
  const std::string& path() const { return path_; }

 private:
  struct Worker {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  void acceptLoop();
  // A connection that arrived: a handle with its own thread, or a refusal.
  void admit(UniqueFd sock);
  // Accept failed for lack of descriptors: refuse the caller with the spare descriptor,
  // or wait a moment (false when the server is stopping).
  bool outOfDescriptors(UniqueFd& spare);
  // Answers STATUS_INSUFFICIENT_RESOURCES and closes; says why once per run of refusals.
  void refuse(UniqueFd sock, bool& said, const std::string& why);
  void serve(UniqueFd sock, HandleInfo info, Worker* worker);
  size_t reapFinished();  // the handles still open

  std::string path_;
  ControlHandler& handler_;
  ControlServerOptions options_;
  UniqueFd listen_;
  Event stop_{true, false};
  std::thread acceptor_;
  Mutex workersMu_;
  std::list<std::unique_ptr<Worker>> workers_ TPX_GUARDED_BY(workersMu_);
  std::atomic<uint64_t> nextId_{1};
  // The accept thread's own: whether the current run of refusals was logged already.
  bool saidFull_ = false, saidNoDescriptors_ = false, saidNoThread_ = false;
};

// How long a client waits for a control device at most: to connect, to have its create
// status, to hand over a request and to have its reply. A driver that is alive but does
// not answer within it (stopped, overloaded) fails the call with STATUS_IO_TIMEOUT.
inline constexpr int kControlWaitMs = 5000;

// A client's open handle of a control device. A handle whose connection broke (the driver
// went away, a reply did not come within the wait) stays broken: it fails every request
// and is open again only after open().
class ControlClient {
 public:
  ControlClient() = default;
  // A handle is moved only while no other thread uses either side.
  ControlClient(ControlClient&& other) noexcept TPX_NO_THREAD_SAFETY_ANALYSIS : sock_(std::move(other.sock_)),
                                                                                hasDeviceByte_(other.hasDeviceByte_),
                                                                                waitMs_(other.waitMs_) {}
  ControlClient& operator=(ControlClient&& other) noexcept TPX_NO_THREAD_SAFETY_ANALYSIS {
    sock_ = std::move(other.sock_);
    hasDeviceByte_ = other.hasDeviceByte_;
    waitMs_ = other.waitMs_;
    return *this;
  }

  // Opens a device by the name programs use ("\\.\TpxRs232D"). Returns STATUS_SUCCESS,
  // the server's create status, STATUS_OBJECT_NAME_NOT_FOUND (no such device),
  // STATUS_ACCESS_DENIED or STATUS_IO_TIMEOUT (no create status within the wait).
  uint32_t open(const std::string& deviceName);
  // Opens a socket path directly (the daemon's admin socket, tests).
  uint32_t openPath(const std::string& socketPath);
  bool isOpen() const {
    MutexLock lock(mu_);
    return sock_.valid();
  }
  void close() {
    MutexLock lock(mu_);
    sock_.reset();
  }
  // True while the handle is open and its device still holds the other end: false once
  // the driver has gone (ended, restarted) or a request broke the connection. Does not
  // wait and sends nothing.
  bool connected();

  // Whether this device's inputs start with a device-number byte (decides where event
  // handles sit). True for the serial and USB control devices.
  void setHasDeviceByte(bool has) { hasDeviceByte_ = has; }
  // The longest wait of each step (kControlWaitMs unless set; before open()).
  void setWaitMs(int ms) { waitMs_ = ms; }

  // Sends one request and blocks until its reply, at most the wait. Succeeds exactly when
  // the status is STATUS_SUCCESS; `returned` gets the bytes written to out, `status` the
  // status (STATUS_DEVICE_NOT_CONNECTED when the device went away, STATUS_IO_TIMEOUT
  // when it did not answer; either breaks the handle).
  bool ioControl(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out, uint32_t& returned,
                 uint32_t* status = nullptr);
  // The same with the fds that ride beside the request named by the caller (at most four),
  // for a request whose input does not say where its handles are (a HID feature report).
  bool ioControlWithFds(uint32_t code, std::span<const uint8_t> in, std::span<const int> fds, std::span<uint8_t> out,
                        uint32_t& returned, uint32_t* status = nullptr);

 private:
  mutable Mutex mu_;  // one request at a time; a broken handle is closed under it
  UniqueFd sock_ TPX_GUARDED_BY(mu_);
  bool hasDeviceByte_ = true;
  int waitMs_ = kControlWaitMs;
};

}  // namespace tpx
