// A slot's link to its controller: the byte stream a controller's reports, replies and
// notices arrive on, and that command frames go out on. The serial tty link is one kind;
// another kind (a USB HID link, the in-memory link of the tests) is one class that
// implements TouchLink plus a LinkOpener that makes it, handed to the touch device.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tpx/platform/events/event.h"
#include "tpx/platform/serial/serial_port.h"

namespace tpx::driver {

class TouchLink {
 public:
  virtual ~TouchLink() = default;
  // Where the link is, for the log ("/dev/ttyUSB0").
  virtual std::string where() const = 0;
  // Writes all bytes within `limit`: STATUS_SUCCESS, STATUS_IO_TIMEOUT when the link did
  // not take them in time, or another status when it is gone.
  virtual uint32_t write(std::span<const uint8_t> bytes, std::chrono::milliseconds limit) = 0;
  // The slot's reader: the bytes waiting (up to buf.size()), or a wait without limit for the
  // first one. A set wake-up event ends the wait (Stopped, with its index, the earliest in
  // the list winning); NotConnected is the hang-up: the link is gone for good.
  virtual SerialRead read(std::span<uint8_t> buf, std::span<const Event* const> wakeups) = 0;
};

// What a slot asks its link to be opened on: its COM port and line speed, and the slot
// itself (a USB slot's link is the controller given to that slot).
struct LinkTarget {
  uint32_t comPort = 0;
  uint32_t speed = 9600;
  uint8_t slot = 0;
};

struct OpenedLink {
  std::shared_ptr<TouchLink> link;  // null when it cannot be opened
  std::string error;                // then why, for the log
  std::vector<std::string> notes;   // what the open had to settle for, for the log
};

// Makes a slot's link; called with the slot's open/close lock held.
using LinkOpener = std::function<OpenedLink(const LinkTarget&)>;
// Hears that slot n's link hung up, from the slot's reader as its last act (it must not
// close or open the slot itself).
using LinkLost = std::function<void(int n)>;

}  // namespace tpx::driver
