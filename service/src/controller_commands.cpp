#include "controller_commands.h"

#include <array>
#include <vector>

#include "tpx/protocol/command_frame.h"
#include "tpx/protocol/control_codes.h"
#include "tpx/protocol/registry_paths.h"
#include "tpx/protocol/report_modes.h"

namespace tpx::service {
namespace {

using protocol::touchCode;

constexpr std::string_view kSerialPrefix = protocol::kSerialControllerPrefix,
                           kUsbPrefix = protocol::kUsbControllerPrefix;
constexpr auto kReplyPause = std::chrono::milliseconds(50);
constexpr int kModeAttempts = 10;

bool send(ControlClient& device, protocol::TouchFunction function, std::span<const uint8_t> in, std::span<uint8_t> out,
          uint32_t& returned) {
  returned = 0;
  return device.ioControl(touchCode(function), in, out, returned);
}

}  // namespace

std::optional<ListedController> parseControllerName(std::string_view name) {
  for (auto [prefix, kind] :
       {std::pair{kSerialPrefix, ControllerKind::Serial}, std::pair{kUsbPrefix, ControllerKind::Usb}}) {
    if (!name.starts_with(prefix)) continue;
    std::string_view digits = name.substr(prefix.size());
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

bool commandExchange(ControlClient& device, uint8_t n, std::string_view frameText, int attempts, ReplyWait wait) {
  std::vector<uint8_t> write{n};
  for (uint8_t b : protocol::commandFrame(frameText)) write.push_back(b);
  const std::array<uint8_t, 1> deviceByte{n};
  uint32_t returned = 0;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    send(device, protocol::kFlushReadBuffer, deviceByte, {}, returned);
    send(device, protocol::kWriteBuffer, write, {}, returned);
    const auto until = wait.clock.now() + kReplyPause;
    if (wait.abandon ? wait.clock.waitUntil(*wait.abandon, until) : (wait.clock.sleepUntil(until), false)) return false;
    std::array<uint8_t, 8> reply{};
    send(device, protocol::kReadBuffer, deviceByte, reply, returned);
    if (returned >= 3 && reply[1] == '0') return true;
  }
  return false;
}

void restoreReportMode(ControlClient& device, uint8_t n, const Tracer& trace, sound::Player& player, ReplyWait wait) {
  const std::array<uint8_t, 1> deviceByte{n};
  std::array<uint8_t, 1> mode{};
  uint32_t returned = 0;
  if (!send(device, protocol::kGetReportMode, deviceByte, mode, returned) || returned != 1) return;
  const char* command = mode[0] == protocol::kButtonMode ? "MP" : "MS";
  trace("Send [%s] command to RS232_DEVICE%d", command, n);
  if (commandExchange(device, n, command, kModeAttempts, wait)) player.beep(15000, 200);
}

}  // namespace tpx::service
