/*
 * Turns a chunk of a slot's bytes into pointer output. feedSlot builds a Router for one call, and
 * feed calls back into it with reports and reply bytes. Framing and button state stay in the slot,
 * so a report split over two chunks still completes.
 */
#include "slot_pipeline.h"

namespace tpx::driver {
namespace {

class Router final : public DecoderSink {
 public:
  Router(SlotCore& slot, const SlotInputs& in, SlotSink& sink)
      : slot_(slot), displays_(in.displays), armed_(in.manualRightArmed), sink_(sink) {}

  void completeReport(const TouchSample& sample) override {
    if (slot_.report.captureActive) {
      capturePoint(slot_.report, slot_.mapping.protocolType, sample);
      return;
    }
    const StageInputs in{displays_[slot_.display.position], armed_};
    const StageEffects e = reportStage(slot_.report, slot_.mapping, sample, in, sink_);
    // The armed flag in the inputs is a snapshot, so without this a second touch in the same chunk
    // would be judged by the old value.
    if (e.disarmManualRight) armed_ = false;
    effects_ |= e;
  }
  void queueResponseByte(uint8_t byte) override { sink_.queueResponseByte(byte); }
  void raiseModeRestore() override { sink_.raiseModeRestore(); }

  StageEffects effects() const { return effects_; }

 private:
  SlotCore& slot_;
  const DisplayTable& displays_;
  bool armed_;
  SlotSink& sink_;
  StageEffects effects_;
};

}  // namespace

StageEffects feedSlot(SlotCore& slot, std::span<const uint8_t> bytes, const SlotInputs& in, SlotSink& sink) {
  Router router(slot, in, sink);
  feed(slot.framing, slot.mapping.protocolType, bytes, router);
  return router.effects();
}

void resetSlotInput(SlotCore& slot) {
  slot.framing = {};
  slot.report.buttons = ButtonState::Idle;
  slot.report.pressDelay = 0;
}

}  // namespace tpx::driver
