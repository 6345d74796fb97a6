/*
 * Parses controller names and sends commands to a controller through its driver. Each request
 * starts with the controller's number, so one open device can serve several controllers.
 * DeviceLine wraps these requests as a line, and the protocol's exchange code runs the attempts
 * over it. Restoring the report mode first asks the driver for the mode, then sends the matching
 * command by the same exchange.
 */
#include "controller_commands.h"

#include <array>
#include <vector>

#include "tpx/protocol/command_frame.h"
#include "tpx/protocol/control_codes.h"
#include "tpx/protocol/controller_exchange.h"
#include "tpx/protocol/controller_reply.h"
#include "tpx/protocol/registry_paths.h"
#include "tpx/protocol/report_modes.h"

namespace tpx::service {
namespace {

using protocol::touchCode;

constexpr std::string_view kSerialPrefix = protocol::kSerialControllerPrefix,
                           kUsbPrefix = protocol::kUsbControllerPrefix;
constexpr auto kReplyPause = std::chrono::milliseconds(50);
constexpr uint32_t kReplyBytes = 8;
constexpr int kModeAttempts = 10;

bool send(ControlClient& device, protocol::TouchFunction function, std::span<const uint8_t> in, std::span<uint8_t> out,
          uint32_t& returned) {
  // Cleared first because DeviceLine reuses one count for its flushes, writes and reads.
  returned = 0;
  return device.ioControl(touchCode(function), in, out, returned);
}

}  // namespace

std::optional<ListedController> parseControllerName(std::string_view name) {
  for (auto [prefix, kind] :
       {std::pair{kSerialPrefix, ControllerKind::Serial}, std::pair{kUsbPrefix, ControllerKind::Usb}}) {
    if (!name.starts_with(prefix)) continue;
    std::string_view digits = name.substr(prefix.size());
    // Three digits keep n at 999 or less, so it cannot overflow. "12" gives 1, then 1 * 10 + 2 =
    // 12, and "007" gives 7. Values above 255 still pass, so a caller must check the range before
    // narrowing to a byte.
    if (digits.empty() || digits.size() > 3) return std::nullopt;
    unsigned n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<unsigned>(c - '0');
    }
    return ListedController{kind, n};
  }
  return std::nullopt;
}

const char* controlDeviceName(ControllerKind kind) {
  return kind == ControllerKind::Serial ? protocol::kSerialControlDevice : protocol::kUsbControlDevice;
}

namespace {

// Controller n's raw pass-through on the driver's control device; its waits may be cut short.
class DeviceLine final : public protocol::ControllerLine {
 public:
  DeviceLine(ControlClient& device, uint8_t n, ReplyWait wait) : device_(device), n_(n), wait_(wait) {}
  void flush() override { send(device_, protocol::kFlushReadBuffer, deviceByte(), {}, returned_); }
  bool write(std::span<const uint8_t> frame) override {
    std::vector<uint8_t> in{n_};
    in.insert(in.end(), frame.begin(), frame.end());
    return send(device_, protocol::kWriteBuffer, in, {}, returned_);
  }
  bool wait(protocol::ExchangeWait duration) override {
    const auto until = wait_.clock.now() + duration;
    // The wait gives true when the latch was set before the deadline, so it is inverted: false
    // tells the exchange to give up.
    if (wait_.abandon) return !wait_.clock.waitUntil(*wait_.abandon, until);
    wait_.clock.sleepUntil(until);
    return true;
  }
  // The driver is not asked for a count here; the length of a reply comes from read().
  uint32_t waiting() override { return 0; }
  // The count the driver returned, whether or not the request succeeded.
  uint32_t read(std::span<uint8_t> into) override {
    send(device_, protocol::kReadBuffer, deviceByte(), into, returned_);
    return returned_;
  }

 private:
  // Points into this object, so the span must not outlive the line.
  std::span<const uint8_t> deviceByte() const { return {&n_, 1}; }

  ControlClient& device_;
  const uint8_t n_;
  ReplyWait wait_;
  uint32_t returned_ = 0;
};

}  // namespace

bool commandExchange(ControlClient& device, uint8_t n, std::string_view frameText, int attempts, ReplyWait wait) {
  DeviceLine line(device, n, wait);
  const protocol::ExchangeRule rule{
      .attempts = attempts, .wait = kReplyPause, .area = kReplyBytes, .count = kReplyBytes};
  return protocol::ControllerExchange(line).run(protocol::commandFrame(frameText), rule, [](protocol::Reply r) {
    // 01 '0' 0D is accepted; 01 '0' is too short and 01 '1' 0D has the wrong second byte, so both
    // lead to another attempt while any are left.
    return r.read.size() >= 3 && protocol::secondByteAccepts(r.area);
  }) == protocol::ExchangeOutcome::Accepted;
}

void restoreReportMode(ControlClient& device, uint8_t n, const Tracer& trace, sound::Player& player, ReplyWait wait) {
  const std::array<uint8_t, 1> deviceByte{n};
  std::array<uint8_t, 1> mode{};
  uint32_t returned = 0;
  // A request that succeeds without returning a byte would leave the mode at 0, which was never
  // the driver's answer, so the count is checked too.
  if (!send(device, protocol::kGetReportMode, deviceByte, mode, returned) || returned != 1) return;
  const char* command = mode[0] == protocol::kButtonMode ? "MP" : "MS";
  trace("Send [%s] command to RS232_DEVICE%d", command, n);
  // A controller that stays silent can hold the caller for 10 x 50 ms = 500 ms of pauses, unless
  // the abandon latch is set.
  if (commandExchange(device, n, command, kModeAttempts, wait)) player.beep(15000, 200);
}

}  // namespace tpx::service
