#include "controller_frames.h"

#include <chrono>

#include "tpx/protocol/command_frame.h"
#include "tpx/protocol/controller_exchange.h"
#include "tpx/protocol/controller_reply.h"

namespace tpx::tools {

namespace {

// A controller handle's raw pass-through, waiting on the tool's clock.
class HandleLine final : public protocol::ControllerLine {
 public:
  HandleLine(TouchLibrary& lib, int32_t handle, Clock& clock) : lib_(lib), handle_(handle), clock_(clock) {}
  void flush() override { lib_.flushReadBuffer(handle_); }
  bool write(std::span<const uint8_t> frame) override {
    lib_.writeBuffer(handle_, frame);
    return true;
  }
  bool wait(protocol::ExchangeWait duration) override {
    clock_.sleepFor(duration);
    return true;
  }
  uint32_t waiting() override { return 0; }
  // The library says nothing of the count: the whole area counts as read.
  uint32_t read(std::span<uint8_t> into) override {
    lib_.readBuffer(handle_, into);
    return static_cast<uint32_t>(into.size());
  }

 private:
  TouchLibrary& lib_;
  int32_t handle_;
  Clock& clock_;
};

// Up to 10 tries of: flush, write the frame, wait, read `replyBytes` into a cleared buffer;
// true at the first reply whose second byte is '0'.
bool exchange(TouchLibrary& lib, int32_t handle, Clock& clock, const char* text, uint32_t replyBytes, int waitMs) {
  HandleLine line(lib, handle, clock);
  const protocol::ExchangeRule rule{
      .attempts = kFrameTries, .wait = std::chrono::milliseconds(waitMs), .area = replyBytes, .count = replyBytes};
  return protocol::ControllerExchange(line).run(protocol::commandFrame(text), rule, [](protocol::Reply r) {
    return protocol::secondByteAccepts(r.area);
  }) == protocol::ExchangeOutcome::Accepted;
}

}  // namespace

void sendWakeFrame(TouchLibrary& lib, int32_t handle, Clock& clock) {
  HandleLine line(lib, handle, clock);
  protocol::ControllerExchange(line).send(protocol::commandFrame("Z"), std::chrono::milliseconds(kWakeWaitMs));
}

bool enterCalibrationMode(TouchLibrary& lib, int32_t handle, Clock& clock) {
  return exchange(lib, handle, clock, "CR", 8, kCalibrationModeWaitMs);
}

bool resetController(TouchLibrary& lib, int32_t handle, Clock& clock) {
  return exchange(lib, handle, clock, "R", 3, kResetWaitMs);
}

}  // namespace tpx::tools
