// Serial ports: ttys opened exclusively, as COM ports are, in raw 8N1 without flow control,
// with the two read behaviours the system uses and hang-up reported as "not connected".
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "tpx/platform/events/event.h"
#include "tpx/platform/store/registry.h"
#include "tpx/platform/unique_fd.h"

namespace tpx {

enum class SerialStatus : uint8_t {
  Ok,            // bytes were read
  Timeout,       // nothing arrived in time
  Stopped,       // the stop event was set
  NotConnected,  // the line hung up (a pulled adapter, a closed pseudo-terminal)
  Error,
};

struct SerialRead {
  SerialStatus status = SerialStatus::Error;
  size_t count = 0;
  int event = -1;  // Stopped: which of the wake-up events was set
};

struct SerialOpenOptions {
  // Pseudo-terminals may be opened too (a network serial bridge, the simulator, tests).
  bool allowPty = false;
};

// The environment's word on pseudo-terminals, the same for every program that opens ports
// (the driver and the scanner started by the panel agree): TPX_ALLOW_PTY=1 allows them, as
// --allow-pty does; any other value or none leaves them refused.
inline constexpr const char* kAllowPtyVariable = "TPX_ALLOW_PTY";
bool ptyAllowedByEnvironment();

class SerialPort {
 public:
  // Opens a tty by path, exclusively, if it may serve as a serial port (see
  // serial_admission.h): checked before it is opened and again on the opened descriptor,
  // before anything is read or set. Returns STATUS_SUCCESS, STATUS_OBJECT_NAME_NOT_FOUND
  // (no such tty, or not one that may be opened), STATUS_ACCESS_DENIED (in use, by this
  // program or another, or not permitted) or STATUS_UNSUCCESSFUL; openError() says why.
  uint32_t open(const std::string& path, SerialOpenOptions options = {});
  // Opens COM<n> through the COM map of the machine store.
  uint32_t openCom(reg::Registry& registry, int comNumber, SerialOpenOptions options = {});
  void close();
  const std::string& path() const { return path_; }
  // Why the last open failed, for the log ("/dev/tty1 is a virtual console").
  const std::string& openError() const { return openError_; }
  int handle() const { return fd_.get(); }

  // Raw, 8 data bits, no parity, one stop bit, no flow control, at `baud`; a rate that
  // knowsSpeed() refuses keeps the line's current speed, the rest is applied all the same.
  // False when the line cannot be set at all.
  bool configure(uint32_t baud);
  static bool knowsSpeed(uint32_t baud);

  // The driver reader's read: returns the bytes waiting (up to buf.size()), or waits
  // without limit for the first byte. A set wake-up event ends the wait at once (Stopped,
  // with its index; the earliest in the list wins); the event is left as it is.
  SerialRead readAvailable(std::span<uint8_t> buf, std::span<const Event* const> wakeups);
  SerialRead readAvailable(std::span<uint8_t> buf, const Event& stop) {
    const Event* one = &stop;
    return readAvailable(buf, std::span<const Event* const>(&one, 1));
  }
  // The scanner's read: returns at once with what has arrived, or waits up to
  // firstByteTimeoutMs for a first byte.
  SerialRead readWithin(std::span<uint8_t> buf, int firstByteTimeoutMs);

  // Writes all bytes within `limit`: STATUS_SUCCESS, STATUS_IO_TIMEOUT when the line did
  // not take them in time (a line that does not drain), STATUS_DEVICE_NOT_CONNECTED or
  // STATUS_UNSUCCESSFUL.
  uint32_t write(std::span<const uint8_t> bytes, std::chrono::milliseconds limit = std::chrono::seconds(1));
  uint32_t writeByte(uint8_t byte) { return write(std::span<const uint8_t>(&byte, 1)); }
  // Drops whatever has been received and not read yet.
  void discardInput();

 private:
  SerialRead readReady(std::span<uint8_t> buf);

  UniqueFd fd_;
  std::string path_;
  std::string openError_;
};

// The COM map, HKLM\HARDWARE\DEVICEMAP\SERIALCOMM: value name = tty path, data = "COM<n>".
namespace commap {

inline constexpr const char* kKey = "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM";

struct Entry {
  int number = 0;
  std::string path;
};

// "COM3" (any case) -> 3; -1 when the text is no COM name (COM1 to COM255).
int parseComName(std::string_view text);
std::vector<Entry> list(reg::Registry& registry);         // by COM number
std::string pathOf(reg::Registry& registry, int number);  // empty when not mapped
reg::Result assign(reg::Registry& registry, const std::string& path, int number);
reg::Result remove(reg::Registry& registry, int number);

}  // namespace commap

}  // namespace tpx
