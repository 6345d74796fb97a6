// One device slot's road from received bytes to results: framing, then point capture or
// the report stage. The daemon calls feedSlot from the slot's reader with the slot lock
// held, with the touch device's state read before and its effects carried out after;
// tests call it directly with a recording sink.
#pragma once

#include <cstdint>
#include <span>

#include "coordinate_mapping.h"
#include "pointer_events.h"
#include "report_decoder.h"

namespace tpx::driver {

struct SlotCore {
  uint8_t deviceNumber = 0;
  MappingSettings mapping;   // calibration, rotation and protocol type
  DisplayPlacement display;  // layout and position from the controller's display parameter
  FramingState framing;
  ReportState report;
};

// Everything a slot's bytes can produce.
class SlotSink : public SlotOutputs {
 public:
  virtual void queueResponseByte(uint8_t byte) = 0;
  virtual void raiseModeRestore() = 0;

 protected:
  ~SlotSink() = default;
};

// The touch device's state that the slot's reports read: its display table and its manual
// right click.
struct SlotInputs {
  DisplayTable displays{};
  bool manualRightArmed = false;
};

// Frames the bytes and passes each complete report on. The effects of all the reports are
// joined; a disarm takes effect at once for the reports after it.
StageEffects feedSlot(SlotCore& slot, std::span<const uint8_t> bytes, const SlotInputs& in, SlotSink& sink);

// A clean start when the slot's port opens: framing begins at a report boundary, so a
// partial report left from before cannot take in the controller's first replies, and no
// button is down. Releasing what was down is the close's job (releaseButtons), before.
void resetSlotInput(SlotCore& slot);

}  // namespace tpx::driver
