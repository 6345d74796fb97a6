// What a scan needs of the world beyond the store: COM ports to probe, the driver's control
// device, waits that end early when the program closes, and a place for its texts. The
// program passes the real ones (system_io.h); tests pass fakes.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tpx::scanner {

// The line speed of the probe and of the driver's port.
inline constexpr uint32_t kBaudRate = 9600;

// A COM port opened exclusively and set up for probing: 9600 baud, 8 data bits, no parity,
// one stop bit. It closes when the object goes.
class ProbePort {
 public:
  virtual ~ProbePort() = default;
  // Writes the bytes; the probe judges the reply, not the write.
  virtual void write(std::span<const uint8_t> bytes) = 0;
  // Drops what has been received and not read yet.
  virtual void discardInput() = 0;
  // Returns at once with what has arrived (up to buf.size() bytes), or waits up to 100 ms
  // for a first byte; the count read.
  virtual size_t read(std::span<uint8_t> buf) = 0;
};

class PortOpener {
 public:
  virtual ~PortOpener() = default;
  // Opens and sets up the port of a device path ("\\.\COM3"); null when it cannot be
  // opened or set up.
  virtual std::unique_ptr<ProbePort> openPort(const std::string& devicePath) = 0;
};

// An open handle of the driver's control device; it closes when the object goes.
class DriverHandle {
 public:
  virtual ~DriverHandle() = default;
  // One device-control request; the count of bytes the driver returned into out (0 when
  // the request failed).
  virtual uint32_t request(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out) = 0;
};

class DriverOpener {
 public:
  virtual ~DriverOpener() = default;
  // Opens a control device by the name programs use ("\\.\TpxRs232D"); null when it
  // cannot be opened.
  virtual std::unique_ptr<DriverHandle> openDevice(const std::string& deviceName) = 0;
};

// Where the scan puts each whole text it shows.
class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual void show(const std::string& text) = 0;
};

}  // namespace tpx::scanner
