#include "slot_pipeline.h"

namespace tpx::driver {
namespace {

class Router final : public DecoderSink {
 public:
  Router(SlotCore& slot, SlotSink& sink) : slot_(slot), sink_(sink) {}

  void completeReport(const TouchSample& sample) override {
    if (slot_.report.captureActive)
      capturePoint(slot_.report, slot_.mapping.protocolType, sample);
    else
      reportStage(slot_.report, slot_.mapping, slot_.display.position, sample, sink_);
  }
  void queueResponseByte(uint8_t byte) override { sink_.queueResponseByte(byte); }
  void raiseModeRestore() override { sink_.raiseModeRestore(); }

 private:
  SlotCore& slot_;
  SlotSink& sink_;
};

}  // namespace

void feedSlot(SlotCore& slot, std::span<const uint8_t> bytes, SlotSink& sink) {
  Router router(slot, sink);
  feed(slot.framing, slot.mapping.protocolType, bytes, router);
}

void resetSlotInput(SlotCore& slot) {
  slot.framing = {};
  slot.report.buttons = ButtonState::Idle;
  slot.report.pressDelay = 0;
}

}  // namespace tpx::driver
