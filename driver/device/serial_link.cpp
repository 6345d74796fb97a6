// The serial link of each slot: attach, settings load, reader thread, the open handshake,
// writes, the controller reset, the mode restore, and closing.
#include <chrono>
#include <thread>

#include "slot_sink_impl.h"
#include "touch_device.h"
#include "tpx/platform/ntstatus.h"
#include "tpx/platform/thread_priority.h"
#include "tpx/protocol/registry_paths.h"

namespace tpx::driver {
namespace {

using namespace std::chrono_literals;

constexpr uint8_t kSoh = 0x01, kCr = 0x0D;
constexpr auto kCloseWait = 2s;  // ClosePort waits for the reader at most this long

int hexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two hexadecimal digits of a display-parameter reply; a character that is no digit is
// skipped.
uint8_t displayByte(uint8_t a, uint8_t b) {
  int g = 0;
  for (uint8_t c : {a, b}) {
    const int d = hexDigit(c);
    if (d >= 0) g = g * 16 + d;
  }
  return static_cast<uint8_t>(g);
}

std::vector<uint8_t> frame(const char* text) {
  std::vector<uint8_t> f{kSoh};
  for (const char* p = text; *p; ++p) f.push_back(static_cast<uint8_t>(*p));
  f.push_back(kCr);
  return f;
}

}  // namespace

std::string TouchDevice::idWord() {
  reg::KeyPath path;
  reg::Key key;
  std::string word;
  if (reg::parseKeyPath(protocol::rs232Key(), path) &&
      reg::Key::open(registry_, path, reg::Access::Read, key) == reg::Result::Success &&
      key.queryString(protocol::kIdWordValue, word) == reg::Result::Success && word.size() == 8)
    return word;
  return protocol::kDefaultIdWord;
}

uint32_t TouchDevice::writeBytes(DeviceSlot& slot, std::span<const uint8_t> bytes) {
  std::shared_ptr<SerialPort> port;
  {
    std::lock_guard lock(slot.portMu);
    port = slot.serial;
  }
  if (!port) return status::kDeviceNotConnected;
  std::lock_guard lock(slot.writeMu);
  uint32_t result = status::kSuccess;
  for (uint8_t b : bytes) result = port->writeByte(b);  // later bytes go even when one failed
  return result;
}

void TouchDevice::openPort(DeviceSlot& slot) {
  std::unique_lock portLock(slot.portMu);
  // Every caller opens only a slot without an attached port: one whose line hung up
  // stays attached, and reads again only after it is closed and opened.
  if (slot.comPort < 1 || slot.comPort > 16 || slot.portOpen || slot.readerRunning || slot.serial) return;
  const uint8_t n = slot.core.deviceNumber;

  // 1. Attach.
  auto port = std::make_shared<SerialPort>();
  if (port->openCom(registry_, static_cast<int>(slot.comPort), portOptions_) != status::kSuccess) {
    if (log_)
      log_(4, "slot " + std::to_string(n) + ": cannot open COM" + std::to_string(slot.comPort) + ": " + port->openError());
    return;
  }
  port->configure(slot.speed);  // a port that refuses runs with its own settings
  slot.serial = std::move(port);

  // 3. Settings.
  const LoadedSettings s = settings_.load(n, slot.comPort);
  slot.speed = s.baudRate;
  {
    std::lock_guard lock(slot.lock);
    ReportState& r = slot.core.report;
    slot.core.mapping.rotation = s.rotation;
    slot.core.mapping.calibration = s.calibration;
    r.reportingDisabled = s.reportingDisabled;
    r.reportMode = s.reportMode;
    r.downSound = s.downSound;
    r.upSound = s.upSound;
    r.rightClickEnabled = s.rightClickEnabled;
  }
  if (s.calibrationReplaced && log_)
    log_(4, "slot " + std::to_string(n) + ": the stored calibration readings lie on one line; using the defaults");

  // 4. Reader thread.
  slot.stop.reset();
  slot.readerEnded.reset();
  Event started(false, false);
  if (slot.reader.joinable()) slot.reader.join();
  slot.readerRunning = true;
  slot.reader = std::thread([this, &slot, port = slot.serial, &started] { readerLoop(slot, port, &started); });
  started.wait(-1);

  // 5.
  slot.portOpen = true;
  if (log_) log_(6, "slot " + std::to_string(n) + ": COM" + std::to_string(slot.comPort) + " open on " + slot.serial->path());
  portLock.unlock();

  // 6. Handshake, while the reader already delivers the replies into the queue.
  handshake(slot);
}

void TouchDevice::handshake(DeviceSlot& slot) {
  writeBytes(slot, frame("Z"));
  clock_.sleepFor(50ms);
  writeBytes(slot, frame("R"));
  clock_.sleepFor(200ms);
  slot.queue.clear();
  writeBytes(slot, frame("Uu"));
  clock_.sleepFor(200ms);

  uint8_t id[10];
  const size_t got = slot.queue.take(id);
  const std::string word = idWord();
  {
    std::lock_guard lock(slot.lock);
    uint8_t& type = slot.core.mapping.protocolType;
    const bool letters = got == 10 && id[0] == word[0] && id[4] == word[4] && id[5] == word[5] && id[7] == word[7];
    if (!letters) type = 0;
    else if (id[8] == '0' && id[9] >= '0' && id[9] <= '3') type = static_cast<uint8_t>(id[9] - '0');
  }
  if (log_) {
    std::lock_guard lock(slot.lock);
    log_(6, "slot " + std::to_string(slot.core.deviceNumber) + ": protocol type " +
                std::to_string(slot.core.mapping.protocolType) + (got == 10 ? "" : " (no identification)"));
  }
  slot.queue.clear();
  readDisplayParameter(slot, 200ms, true);
}

void TouchDevice::readDisplayParameter(DeviceSlot& slot, Clock::Duration replyWait, bool updateTable) {
  writeBytes(slot, frame("GP9E"));
  clock_.sleepFor(replyWait);
  uint8_t reply[6];
  const size_t got = slot.queue.take(reply);
  DisplayPlacement p;
  if (got == 6 && reply[0] == kSoh && reply[5] == kCr) p = placementFromParameter(displayByte(reply[1], reply[2]));
  {
    std::lock_guard lock(slot.lock);
    slot.core.display = p;
  }
  if (!updateTable || p.layout == 0) return;
  DisplayTable table;
  {
    std::lock_guard lock(displayMu_);
    table = displays_;
  }
  applyPlacement(table, p);
  setDisplayEntry(p.position, table[p.position]);
}

uint32_t TouchDevice::resetController(DeviceSlot& slot) {
  // Never written to a closed port.
  if (!slot.portOpen) return status::kDeviceNotConnected;
  writeBytes(slot, frame("R"));
  clock_.sleepFor(100ms);
  slot.queue.clear();
  readDisplayParameter(slot, 100ms, false);
  return status::kSuccess;
}

void TouchDevice::readerLoop(DeviceSlot& slot, std::shared_ptr<SerialPort> port, Event* started) {
  raiseReaderPriority();
  started->set();
  SlotSinkImpl sink(*this, slot);
  const Event* wakeups[] = {&slot.stop, &slot.modeRestore};
  uint8_t buf[5];
  while (true) {
    const SerialRead r = port->readAvailable(buf, wakeups);
    if (r.status == SerialStatus::Ok) {
      std::lock_guard lock(slot.lock);
      feedSlot(slot.core, std::span<const uint8_t>(buf, r.count), sink);
    } else if (r.status == SerialStatus::Stopped && r.event == 1) {
      // The controller announced itself: tell it its report mode again, twice.
      uint8_t mode;
      {
        std::lock_guard lock(slot.lock);
        mode = slot.core.report.reportMode;
      }
      const auto restore = frame(mode == kButtonMode ? "MP" : "MS");
      writeBytes(slot, restore);
      clock_.sleepFor(50ms);
      writeBytes(slot, restore);
      slot.modeRestore.reset();
    } else if (r.status == SerialStatus::Error) {
      clock_.sleepFor(10ms);  // read again, without spinning
    } else {
      if (r.status == SerialStatus::NotConnected && log_)
        log_(4, "slot " + std::to_string(slot.core.deviceNumber) + ": the line hung up");
      break;  // stopped, or the line is gone
    }
  }
  slot.portOpen = false;
  slot.readerRunning = false;
  slot.readerEnded.set();
}

void TouchDevice::closePort(DeviceSlot& slot) {
  std::lock_guard portLock(slot.portMu);
  if (slot.serial) {
    slot.stop.set();
    const bool ended = slot.readerEnded.waitUntil(clock_, clock_.now() + kCloseWait);
    if (slot.reader.joinable()) {
      // A reader that has not ended keeps its own reference to the port, so the port is
      // never closed under it; it goes when that reader does.
      if (ended) slot.reader.join();
      else slot.reader.detach();
    }
    slot.serial.reset();
  }
  slot.portOpen = false;
}

void TouchDevice::closeAllPorts() {
  for (auto& s : slots_) closePort(*s);
}

}  // namespace tpx::driver
