// Talking to one listed controller through its driver's control device: the names in the
// controller list, the command exchange and the report-mode command.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "tpx/platform/control/control_device.h"
#include "tpx/platform/desktop/sound.h"
#include "tpx/platform/events/clock.h"
#include "tracer.h"

namespace tpx::service {

enum class ControllerKind { Serial, Usb };
// The numbers the service keeps a flag for: RS232_DEVICE0..7 and USB_DEVICE0..3.
inline constexpr unsigned kSerialNumbers = 8, kUsbNumbers = 4;

struct ListedController {
  ControllerKind kind;
  unsigned number;
};
// "RS232_DEVICE<n>" or "USB_DEVICE<n>" (prefix case-sensitive, n one to three decimal
// digits and nothing after them); nothing for any other name.
std::optional<ListedController> parseControllerName(std::string_view name);

// "\\.\TpxRs232D" or "\\.\TpxUsbMgr".
const char* controlDeviceName(ControllerKind kind);

// The pause between writing a frame and reading the reply, and what may cut it short.
struct ReplyWait {
  Clock& clock;
  Latch* abandon = nullptr;  // set: the exchange gives up (the service is stopping)
};

// Sends one command frame (the text between SOH and CR) to controller n, up to `attempts`
// times: flush the reply buffer, write the frame, wait 50 ms, read up to 8 reply bytes.
// True at the first reply of at least 3 bytes whose second byte is '0'.
bool commandExchange(ControlClient& device, uint8_t n, std::string_view frameText, int attempts, ReplyWait wait);

// Asks the driver for controller n's report mode and re-sends its mode command ("MP" in
// button mode, "MS" otherwise; 10 attempts), beeping 15000 Hz for 200 ms when the
// controller acknowledges. Nothing is sent when the driver gives no mode byte.
void restoreReportMode(ControlClient& device, uint8_t n, const Tracer& trace, sound::Player& player, ReplyWait wait);

}  // namespace tpx::service
