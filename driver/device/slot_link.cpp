// The link of each slot: attach, settings load, reader thread, the open handshake, writes,
// the controller reset, the mode restore, and closing. The link itself comes from the
// device's link opener.
#include <chrono>
#include <functional>
#include <thread>

#include "touch_device.h"
#include "tpx/platform/events/thread_priority.h"
#include "tpx/platform/ntstatus.h"
#include "tpx/protocol/command_frame.h"
#include "tpx/protocol/controller_exchange.h"
#include "tpx/protocol/registry_paths.h"

namespace tpx::driver {
namespace {

using namespace std::chrono_literals;

using protocol::kCr;
using protocol::kSoh;
constexpr auto kCloseWait = 2s;  // ClosePort waits for the reader at most this long
// The time a command frame may take to go out (ten bytes take about 10 ms at 9600 baud),
// and the probe after a frame that missed it.
constexpr auto kFrameWrite = 500ms;
constexpr auto kStalledFrameWrite = 50ms;
constexpr const char* kNumberedPtyFolder = "/dev/pts/";
// The identification ("Uu": the word, '0', the protocol digit) and a parameter's reply.
constexpr uint32_t kIdReplyBytes = 10, kParameterReplyBytes = 6;

// Two hexadecimal digits of a display-parameter reply; a character that is no digit is
// skipped.
uint8_t displayByte(uint8_t a, uint8_t b) {
  int g = 0;
  for (uint8_t c : {a, b}) {
    const int d = protocol::hexDigit(c);
    if (d >= 0) g = g * 16 + d;
  }
  return static_cast<uint8_t>(g);
}

std::vector<uint8_t> frame(const char* text) { return protocol::commandFrame(text); }

// A slot's link as its own exchanges use it: frames go out on the link, replies come back
// through the slot's response queue, waits are on the device's clock.
class SlotLine final : public protocol::ControllerLine {
 public:
  using Writer = std::function<uint32_t(std::span<const uint8_t>)>;
  SlotLine(ResponseQueue& queue, Clock& clock, Writer writer)
      : queue_(queue), clock_(clock), writer_(std::move(writer)) {}
  void flush() override { queue_.clear(); }
  bool write(std::span<const uint8_t> frame) override { return writer_(frame) == status::kSuccess; }
  bool wait(protocol::ExchangeWait duration) override {
    clock_.sleepFor(duration);
    return true;
  }
  uint32_t waiting() override { return queue_.count(); }
  uint32_t read(std::span<uint8_t> into) override { return static_cast<uint32_t>(queue_.take(into)); }

 private:
  ResponseQueue& queue_;
  Clock& clock_;
  Writer writer_;
};

// One attempt that reads `count` bytes and leaves the judging to the caller.
protocol::ExchangeRule oneReading(Clock::Duration wait, uint32_t count) {
  return {.attempts = 1, .wait = wait, .area = count, .count = count};
}

bool takeAny(protocol::Reply) { return true; }

}  // namespace

std::string TouchDevice::idWord() {
  reg::KeyPath path;
  reg::Key key;
  std::string word;
  if (reg::parseKeyPath(protocol::transportKey(keys_), path) &&
      reg::Key::open(registry_, path, reg::Access::Read, key) == reg::Result::Success &&
      key.queryString(protocol::kIdWordValue, word) == reg::Result::Success && word.size() == 8)
    return word;
  return protocol::kDefaultIdWord;
}

void TouchDevice::setPort(DeviceSlot& slot, uint32_t comPort, uint32_t speed) {
  MutexLock lock(slot.portMu);
  slot.comPort = comPort;
  slot.speed = speed;
}

uint32_t TouchDevice::comPort(DeviceSlot& slot) {
  MutexLock lock(slot.portMu);
  return slot.comPort;
}

uint32_t TouchDevice::writeBytes(DeviceSlot& slot, std::span<const uint8_t> bytes) {
  std::shared_ptr<TouchLink> link;
  {
    MutexLock lock(slot.portMu);
    link = slot.link;
  }
  if (!link) return status::kDeviceNotConnected;
  return writeFrame(slot, *link, bytes);
}

uint32_t TouchDevice::writeFrame(DeviceSlot& slot, TouchLink& link, std::span<const uint8_t> bytes) {
  MutexLock lock(slot.writeMu);
  // A frame is written byte by byte within one bound; after a frame that missed it the next
  // one only probes, so writers queued behind a line that does not drain fail quickly.
  const auto limit = slot.lineStalled ? kStalledFrameWrite : kFrameWrite;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  uint32_t result = status::kSuccess;
  for (uint8_t b : bytes) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    result = left.count() > 0 ? link.write(std::span<const uint8_t>(&b, 1), left) : status::kIoTimeout;
    if (result != status::kSuccess) break;
  }
  const bool stalled = result == status::kIoTimeout;
  if (stalled && !slot.lineStalled)
    log(kLogWarning,
        "slot " + std::to_string(slot.number) + ": the line takes no bytes; frames fail until it drains again");
  slot.lineStalled = stalled;
  return result;
}

bool TouchDevice::openPort(DeviceSlot& slot) {
  MutexLock life(slot.lifeMu);
  return openPortLocked(slot);
}

bool TouchDevice::reapReader(DeviceSlot& slot) {
  if (!slot.reader.joinable()) return true;
  if (!slot.readerEnded.isSet()) return false;
  slot.reader.join();
  return true;
}

bool TouchDevice::openPortLocked(DeviceSlot& slot) {
  const uint8_t n = slot.number;
  const std::string name = "slot " + std::to_string(n);
  uint32_t com, speed;
  {
    MutexLock lock(slot.portMu);
    if (slot.link) return true;  // open already (or hung up and not yet released)
    com = slot.comPort;
    speed = slot.speed;
  }
  if (com < 1 || com > 16) return false;
  const std::string comName = "COM" + std::to_string(com);
  if (!reapReader(slot)) {
    if (log_) log_(kLogWarning, name + ": " + comName + " stays closed: the reader of its last open has not ended");
    return false;
  }

  OpenedLink opened = opener_(LinkTarget{com, speed, n});
  if (!opened.link) {
    // Said once per cause: a slot waiting for its tty tries again at each change of it.
    if (opened.error != slot.openFailure) log(kLogWarning, name + ": " + opened.error);
    slot.openFailure = opened.error;
    return false;
  }
  slot.openFailure.clear();
  for (const std::string& note : opened.notes) log(kLogWarning, name + ": " + note);
  std::shared_ptr<TouchLink> link = std::move(opened.link);

  const LoadedSettings s = settings_.load(n, com);
  uint8_t requestedType;
  {
    MutexLock lock(slot.lock);
    ReportState& r = slot.core.report;
    slot.core.mapping.rotation = s.rotation;
    slot.core.mapping.calibration = s.calibration;
    r.reportingDisabled = s.reportingDisabled;
    r.reportMode = s.reportMode;
    r.downSound = s.downSound;
    r.upSound = s.upSound;
    r.rightClickEnabled = s.rightClickEnabled;
    // A clean start, and plain framing for the identification exchange whatever type the
    // slot had: ten-byte framing would swallow the reply.
    resetSlotInput(slot.core);
    requestedType = slot.core.mapping.protocolType;
    slot.core.mapping.protocolType = 0;
  }
  {
    MutexLock lock(slot.portMu);
    slot.speed = s.baudRate;
  }
  if (s.calibrationReplaced && log_)
    log_(kLogWarning, name + ": the stored calibration readings lie on one line; using the defaults");

  slot.stop.reset();
  slot.modeRestore.reset();
  slot.readerEnded.reset();
  Event started(false, false);
  try {
    slot.reader = std::thread([this, &slot, link, &started] { readerLoop(slot, link, &started); });
  } catch (const std::system_error& e) {
    if (log_) log_(kLogError, name + ": " + comName + " stays closed: no reader thread (" + e.what() + ")");
    return false;  // the link closes with the last reference to it
  }
  started.wait(-1);
  {
    MutexLock lock(slot.portMu);
    slot.link = link;
  }
  slot.portOpen = true;
  watcher_->forget(n);
  log(kLogInfo, name + ": " + comName + " open on " + link->where());

  // The handshake runs under lifeMu, so no close or open of this slot comes between; the
  // reader already delivers the replies into the queue.
  handshake(slot, requestedType);
  return true;
}

void TouchDevice::handshake(DeviceSlot& slot, uint8_t requestedType) {
  SlotLine line(slot.queue, clock_, [this, &slot](std::span<const uint8_t> bytes) { return writeBytes(slot, bytes); });
  protocol::ControllerExchange exchange(line);
  exchange.send(frame("Z"), 50ms);
  exchange.send(frame("R"), 200ms);
  exchange.run(frame("Uu"), oneReading(200ms, kIdReplyBytes), takeAny);

  const auto id = exchange.reply();
  const size_t got = id.size();
  const std::string word = idWord();
  uint8_t type = requestedType;
  const bool letters =
      got == kIdReplyBytes && id[0] == word[0] && id[4] == word[4] && id[5] == word[5] && id[7] == word[7];
  if (!letters)
    type = 0;
  else if (id[8] == '0' && id[9] >= '0' && id[9] <= '3')
    type = static_cast<uint8_t>(id[9] - '0');
  {
    MutexLock lock(slot.lock);
    slot.core.mapping.protocolType = type;
    slot.core.framing = {};  // the reports to come are framed by the type just learnt
  }
  if (log_)
    log_(kLogInfo, "slot " + std::to_string(slot.number) + ": protocol type " + std::to_string(type) +
                       (got == kIdReplyBytes ? "" : " (no identification)"));
  readDisplayParameter(slot, 200ms, true);
}

void TouchDevice::readDisplayParameter(DeviceSlot& slot, Clock::Duration replyWait, bool updateTable) {
  SlotLine line(slot.queue, clock_, [this, &slot](std::span<const uint8_t> bytes) { return writeBytes(slot, bytes); });
  protocol::ControllerExchange exchange(line);
  // What waits from before is cleared away first.
  exchange.run(frame("GP9E"), oneReading(replyWait, kParameterReplyBytes), takeAny);
  const auto reply = exchange.reply();
  DisplayPlacement p;
  if (reply.size() == kParameterReplyBytes && reply[0] == kSoh && reply[5] == kCr)
    p = placementFromParameter(displayByte(reply[1], reply[2]));
  {
    MutexLock lock(slot.lock);
    slot.core.display = p;
  }
  if (!updateTable || p.layout == 0) return;
  DisplayTable table = shared_.displays();
  applyPlacement(table, p);
  shared_.setDisplayEntry(p.position, table[p.position]);
}

uint32_t TouchDevice::resetController(DeviceSlot& slot) {
  // Never written to a closed port.
  if (!slot.portOpen) return status::kDeviceNotConnected;
  SlotLine line(slot.queue, clock_, [this, &slot](std::span<const uint8_t> bytes) { return writeBytes(slot, bytes); });
  protocol::ControllerExchange(line).send(frame("R"), 100ms);
  readDisplayParameter(slot, 100ms, false);
  return status::kSuccess;
}

void TouchDevice::readerLoop(DeviceSlot& slot, std::shared_ptr<TouchLink> link, Event* started) {
  raiseReaderPriority();
  started->set();
  SlotSinkImpl sink(shared_, slot);
  const Event* wakeups[] = {&slot.stop, &slot.modeRestore};
  uint8_t buf[5];
  bool lineGone = false;
  while (true) {
    const SerialRead r = link->read(buf, wakeups);
    if (r.status == SerialStatus::Ok) {
      // The shared state is read before the slot lock is taken and changed after it is let
      // go: the report stage takes no lock of the device.
      const SlotInputs in = shared_.slotInputs();
      StageEffects effects;
      {
        MutexLock lock(slot.lock);
        effects = feedSlot(slot.core, std::span<const uint8_t>(buf, r.count), in, sink);
      }
      shared_.apply(effects, slot.number);
    } else if (r.status == SerialStatus::Stopped && r.event == 1) {
      // The controller announced itself: tell it its report mode again, twice. The reader
      // writes on its own link and takes no lock a close holds, so a close never waits on it
      // for longer than a frame's bound.
      slot.modeRestore.reset();
      uint8_t mode;
      {
        MutexLock lock(slot.lock);
        mode = slot.core.report.reportMode;
      }
      const auto restore = frame(mode == kButtonMode ? "MP" : "MS");
      writeFrame(slot, *link, restore);
      if (slot.stop.isSet()) break;
      clock_.sleepFor(50ms);
      writeFrame(slot, *link, restore);
    } else if (r.status == SerialStatus::Error) {
      clock_.sleepFor(10ms);  // read again, without spinning
    } else {
      lineGone = r.status == SerialStatus::NotConnected;
      break;  // stopped, or the line is gone
    }
  }
  slot.portOpen = false;
  const uint8_t n = slot.number;
  slot.readerEnded.set();
  // From here on the reader touches nothing of the slot: the watcher releases the port and
  // opens it again when its tty is back.
  if (lineGone && lost_) {
    lost_(n);
  } else if (lineGone) {
    if (log_) log_(kLogWarning, "slot " + std::to_string(n) + ": the line hung up; waiting for its tty to come back");
    watcher_->watch(n);
  }
}

bool TouchDevice::reopenAfterLoss(DeviceSlot& slot) {
  MutexLock life(slot.lifeMu);
  {
    MutexLock lock(slot.portMu);
    if (slot.link && slot.portOpen) return true;  // opened by someone else meanwhile
  }
  closePortLocked(slot);
  // A pseudo-terminal's number is no stable name: another session's terminal may take it
  // next, so the slot is only released (a bridge's own link to it is a stable name).
  const std::string path = commap::pathOf(registry_, static_cast<int>(comPort(slot)));
  if (path.rfind(kNumberedPtyFolder, 0) == 0) {
    if (log_) log_(kLogInfo, "slot " + std::to_string(slot.number) + ": " + path + " is not opened again");
    return true;
  }
  return openPortLocked(slot);
}

void TouchDevice::closePort(DeviceSlot& slot) {
  MutexLock life(slot.lifeMu);
  closePortLocked(slot);
  watcher_->forget(slot.number);  // after the reader's end: it cannot ask again
}

void TouchDevice::closePortLocked(DeviceSlot& slot) {
  {
    MutexLock lock(slot.portMu);
    slot.link.reset();  // the link closes when the reader lets go of its reference too
  }
  slot.portOpen = false;
  if (!slot.reader.joinable()) return;
  slot.stop.set();
  if (!slot.readerEnded.waitUntil(clock_, clock_.now() + kCloseWait)) {
    // A reader stuck in a pointer output: it keeps its port and is joined at the slot's
    // next open or at the end; the slot counts as closed.
    if (log_)
      log_(kLogWarning, "slot " + std::to_string(slot.number) + ": the reader did not end within " +
                            std::to_string(kCloseWait.count()) + " s");
    return;
  }
  slot.reader.join();
  // What the touch under way held down comes up now, not as a drag at the next open.
  const bool armed = shared_.slotInputs().manualRightArmed;
  StageEffects effects;
  {
    MutexLock lock(slot.lock);
    SlotSinkImpl sink(shared_, slot);
    effects = releaseButtons(slot.core.report, armed, sink);
  }
  shared_.apply(effects, slot.number);
}

void TouchDevice::closeAllPorts() {
  for (auto& s : slots_) closePort(*s);
}

}  // namespace tpx::driver
