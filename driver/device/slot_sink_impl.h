// The slot sink of the touch device: records to the mouse class, events set, raw reports
// and replies to the queue, the shared display state under its locks.
#pragma once

#include "touch_device.h"

namespace tpx::driver {

// The report stage calls it from feedSlot and releaseButtons, with the slot lock held.
class SlotSinkImpl final : public SlotSink {
 public:
  SlotSinkImpl(TouchDevice& dev, DeviceSlot& slot) : dev_(dev), slot_(slot) {}

  void deliver(const PointerRecord& r) override { dev_.deliver(r); }
  void signalDownEvent() override TPX_REQUIRES(slot_.lock) { setEventFd(slot_.downEvent.get()); }
  void signalUpEvent() override TPX_REQUIRES(slot_.lock) { setEventFd(slot_.upEvent.get()); }
  void signalRightEvent() override {
    MutexLock lock(dev_.rightMu_);
    setEventFd(dev_.rightEvent_.get());
  }
  void writeRawReport(const std::array<uint8_t, 5>& bytes) override { slot_.queue.push(bytes); }
  void liftSeen() override {
    MutexLock lock(dev_.queryMu_);
    answerDisplayQuery(dev_.query_, slot_.number);
  }
  DisplayArea displayArea(uint8_t index) override {
    MutexLock lock(dev_.displayMu_);
    return dev_.displays_[index];
  }
  bool manualRightArmed() override { return dev_.manualRightArmed_.load(); }
  void disarmManualRight() override { dev_.manualRightArmed_ = false; }
  void queueResponseByte(uint8_t b) override { slot_.queue.push(b); }
  void raiseModeRestore() override { slot_.modeRestore.set(); }

 private:
  TouchDevice& dev_;
  DeviceSlot& slot_;
};

}  // namespace tpx::driver
