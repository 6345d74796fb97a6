// The report stage and point capture of one device slot: a complete touch sample becomes
// pointer records (desktop, drawing or button mode, with the controller's right click and
// the manual right click), touch sounds' event signals, a raw report while reporting is
// disabled, or a calibration point while a tool captures one. Pure logic: everything that
// leaves the slot goes through SlotOutputs, what it needs from the
// touch device comes in as StageInputs, and what the device must do comes back as
// StageEffects.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "coordinate_mapping.h"
#include "touch_sample.h"
#include "tpx/protocol/report_modes.h"

namespace tpx::driver {

// Flags and button flags of the platform's pointer record.
inline constexpr uint16_t kMouseMoveAbsolute = 0x0001;
inline constexpr uint16_t kLeftButtonDown = 0x0001;
inline constexpr uint16_t kLeftButtonUp = 0x0002;
inline constexpr uint16_t kRightButtonDown = 0x0004;
inline constexpr uint16_t kRightButtonUp = 0x0008;

struct PointerRecord {
  uint16_t unitId = 0;
  uint16_t flags = kMouseMoveAbsolute;
  uint16_t buttonFlags = 0;
  uint16_t buttonData = 0;
  uint32_t rawButtons = 0;
  int32_t lastX = 0;
  int32_t lastY = 0;
  uint32_t extraInformation = 0;

  bool operator==(const PointerRecord&) const = default;
};

// One line for a record, as the record output writes it:
// "mouse unit=0 flags=0x0001 buttons=0x0004 data=0 raw=0 x=32775 y=32759 extra=0"
std::string formatRecord(const PointerRecord& r);

using protocol::kButtonMode;
using protocol::kDesktopMode;
using protocol::kDrawingMode;
inline constexpr uint8_t kSinglePointCapture = 0x3A;

struct CapturedPoint {
  uint32_t x = 0, y = 0;
  bool operator==(const CapturedPoint&) const = default;
};

// The buttons of a touch in drawing and desktop mode (button mode keeps none): a state
// machine over touching reports, touching reports with the right flag, and lifts. The
// diagram is in docs/driver-core.md.
enum class ButtonState : uint8_t {
  Idle,      // nothing down, nothing counted
  Delaying,  // desktop mode: touching reports counted towards the left press
  LeftDown,
  RightDown,
  BothDown,  // the right button pressed during a left press, or the left during a right
};

// Report-stage and capture state of one device slot, with its initial values.
struct ReportState {
  uint8_t reportMode = kDrawingMode;
  bool reportingDisabled = false;
  bool rightClickEnabled = false;
  bool downEventSet = false;
  bool upEventSet = false;
  bool downSound = false;
  bool upSound = false;
  ButtonState buttons = ButtonState::Idle;
  uint8_t pressDelay = 0;  // desktop mode: touching reports counted before the left press
  Point lastPosition;      // of the last record, where a release at close lands

  uint8_t captureMode = 0;  // 0 off; 3, 5, 9 multi-point; 0x3A single-point
  uint8_t pointIndex = 0;
  uint8_t sampleCounter = 0;
  bool pointReady = false;
  bool captureDone = false;
  bool captureActive = false;
  std::array<CapturedPoint, 9> points{};
  int32_t previousX = 0, previousY = 0;  // single-point capture's last raw position
};

// A touch report as the report stage saw it, for a watcher: the raw point, the absolute
// point it was mapped to, and the button flags of the records it gave.
struct TouchSeen {
  uint16_t rawX = 0, rawY = 0;
  Point absolute;
  uint16_t buttonFlags = 0;
  bool touching = false;
};

// Where the slot's results go: records, event signals and raw reports. The daemon
// implements this with the real mouse output and events.
class SlotOutputs {
 public:
  virtual void deliver(const PointerRecord& record) = 0;
  // Each report the report stage mapped, after its records; nothing by default.
  virtual void touchSeen(const TouchSeen&) {}
  virtual void signalDownEvent() = 0;
  virtual void signalUpEvent() = 0;
  virtual void signalRightEvent() = 0;
  virtual void writeRawReport(const std::array<uint8_t, 5>& bytes) = 0;

 protected:
  ~SlotOutputs() = default;
};

// What the report stage needs from the touch device the slot belongs to, read before the
// call: the display-table entry the slot's touches are scaled into, and the device's
// manual right click.
struct StageInputs {
  DisplayArea area;
  bool manualRightArmed = false;
};

// What the touch device must do after the call.
struct StageEffects {
  bool liftSeen = false;           // answer the device's open display query with this slot
  bool disarmManualRight = false;  // the manual right click was used (or a right release passed)

  StageEffects& operator|=(const StageEffects& o) {
    liftSeen |= o.liftSeen;
    disarmManualRight |= o.disarmManualRight;
    return *this;
  }
};

// The report stage: one complete report of a slot whose capture is not active.
StageEffects reportStage(ReportState& st, const MappingSettings& mapping, const TouchSample& s, const StageInputs& in,
                         SlotOutputs& out);

// Releases what the current touch holds down, as its lift would (the right event too
// when the manual right click was used) but without the up sound: the port closes under
// a touch. Nothing is delivered when no button is down. The buttons are idle afterwards.
StageEffects releaseButtons(ReportState& st, bool manualRightArmed, SlotOutputs& out);

// Point capture: one complete report while capture is active.
void capturePoint(ReportState& st, uint8_t protocolType, const TouchSample& s);

// Starts or stops capture as the control codes for multi-point (count 3, 5 or 9) and
// single-point capture (index 0 to 2) do.
void setMultiPointCapture(ReportState& st, uint8_t count, uint8_t index);
// Returns true when single-point capture was started (index below 3).
bool setSinglePointCapture(ReportState& st, uint8_t index);

// The display query of the touch device, kept under its query lock.
struct DisplayQuery {
  bool asking = false;
  bool answered = false;
  uint8_t answer = 0xFF;
  uint8_t positionEcho = 0;
  uint8_t layoutEcho = 0;
};
void askDisplay(DisplayQuery& q, uint8_t echoes);  // bits 0-1 position, bits 2-3 layout
void answerDisplayQuery(DisplayQuery& q, uint8_t deviceNumber);
// The four reply bytes of a query; once answered, asking is cleared.
std::array<uint8_t, 4> queryDisplay(DisplayQuery& q);

}  // namespace tpx::driver
