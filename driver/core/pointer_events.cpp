#include "pointer_events.h"

#include <cstdio>
#include <cstdlib>

#include "report_decoder.h"

namespace tpx::driver {
namespace {

// Multi-point capture: samples at counter values 16 to 45 are summed; the point is ready
// once the counter has passed 60.
constexpr uint8_t kSumFirst = 16;
constexpr uint8_t kSumEnd = 46;
constexpr uint8_t kSumCount = kSumEnd - kSumFirst;
constexpr uint8_t kMultiReadyAfter = 60;
// Single-point capture: 20 steady samples, each within 49 units of the one before.
constexpr uint8_t kSingleSteady = 20;
constexpr int32_t kSingleJump = 50;

// Desktop mode presses the left button on the eleventh touching report.
constexpr uint8_t kDesktopPressDelay = 10;

enum class TouchEvent : uint8_t { Touch, TouchRight, Lift };

// What a button handler works on: the slot's state, the record it fills, the outputs, the
// manual right click as it stands and what the device must do afterwards.
struct ButtonStep {
  ReportState& st;
  PointerRecord& rec;
  SlotOutputs& out;
  StageEffects& effects;
  bool armed;  // the manual right click
  bool desktop;
  bool sounds = true;  // off when the port closes under a touch
};

void disarm(ButtonStep& c) {
  c.armed = false;
  c.effects.disarmManualRight = true;
}

void downSound(const ButtonStep& c) {
  if (c.sounds && c.st.downEventSet && c.st.downSound) c.out.signalDownEvent();
}

void upSound(const ButtonStep& c) {
  if (c.sounds && c.st.upEventSet && c.st.upSound) c.out.signalUpEvent();
}

ButtonState press(ButtonStep& c, uint16_t button, ButtonState next) {
  c.rec.buttonFlags = button;
  downSound(c);
  return next;
}

// The end of a touch: every button given comes up in the one record. A right button that
// the manual right click pressed tells the right-click helper and disarms it.
ButtonState release(ButtonStep& c, uint16_t buttons) {
  c.rec.buttonFlags = buttons;
  if (buttons & kRightButtonUp) {
    if (c.armed) c.out.signalRightEvent();
    disarm(c);
  }
  upSound(c);
  c.st.pressDelay = 0;
  return ButtonState::Idle;
}

// While the manual right click is armed, a plain touching report presses the right button.
bool rightPress(ButtonStep& c, TouchEvent e) { return e == TouchEvent::TouchRight || c.armed; }

// Drawing mode presses the left button at once; desktop mode counts touching reports and
// presses on the eleventh.
bool leftPressDue(ButtonStep& c) {
  if (!c.desktop) return true;
  return c.st.pressDelay++ == kDesktopPressDelay;
}

ButtonState onIdle(ButtonStep& c, TouchEvent e) {
  if (e == TouchEvent::Lift) {
    // Drawing mode releases the left button at every lift without a right press.
    return c.desktop ? ButtonState::Idle : release(c, kLeftButtonUp);
  }
  if (rightPress(c, e)) return press(c, kRightButtonDown, ButtonState::RightDown);
  return leftPressDue(c) ? press(c, kLeftButtonDown, ButtonState::LeftDown) : ButtonState::Delaying;
}

ButtonState onDelaying(ButtonStep& c, TouchEvent e) {
  if (e == TouchEvent::Lift) {
    // A touch of exactly ten reports releases the left button though it never went down.
    if (c.st.pressDelay >= kDesktopPressDelay) return release(c, kLeftButtonUp);
    c.st.pressDelay = 0;
    return ButtonState::Idle;
  }
  if (rightPress(c, e)) return press(c, kRightButtonDown, ButtonState::RightDown);
  return leftPressDue(c) ? press(c, kLeftButtonDown, ButtonState::LeftDown) : ButtonState::Delaying;
}

ButtonState onLeftDown(ButtonStep& c, TouchEvent e) {
  if (e == TouchEvent::Lift) return release(c, kLeftButtonUp);
  // Press and hold: the right click joins, and the left button stays down until the
  // lift, so that what lies under the finger is not clicked before its menu opens.
  if (rightPress(c, e)) return press(c, kRightButtonDown, ButtonState::BothDown);
  return ButtonState::LeftDown;
}

ButtonState onRightDown(ButtonStep& c, TouchEvent e) {
  if (e == TouchEvent::Lift) return release(c, kRightButtonUp);
  if (e == TouchEvent::TouchRight) {
    c.rec.buttonFlags = kRightButtonUp;  // the controller's right click: released on each further report
    return ButtonState::RightDown;
  }
  if (c.armed) return ButtonState::RightDown;
  return leftPressDue(c) ? press(c, kLeftButtonDown, ButtonState::BothDown) : ButtonState::RightDown;
}

ButtonState onBothDown(ButtonStep& c, TouchEvent e) {
  if (e == TouchEvent::Lift) return release(c, kLeftButtonUp | kRightButtonUp);
  if (e == TouchEvent::TouchRight) c.rec.buttonFlags = kRightButtonUp;
  return ButtonState::BothDown;
}

void stepButtons(ButtonStep& c, TouchEvent e) {
  switch (c.st.buttons) {
    case ButtonState::Idle: c.st.buttons = onIdle(c, e); return;
    case ButtonState::Delaying: c.st.buttons = onDelaying(c, e); return;
    case ButtonState::LeftDown: c.st.buttons = onLeftDown(c, e); return;
    case ButtonState::RightDown: c.st.buttons = onRightDown(c, e); return;
    case ButtonState::BothDown: c.st.buttons = onBothDown(c, e); return;
  }
}

// Two records per report, whatever the touch does; no button state is kept.
void buttonMode(ButtonStep& c) {
  const bool armed = c.armed;
  c.rec.buttonFlags = armed ? kRightButtonDown : kLeftButtonDown;
  downSound(c);
  c.out.deliver(c.rec);
  upSound(c);
  c.rec.buttonFlags = armed ? kRightButtonUp : kLeftButtonUp;
  if (armed) c.out.signalRightEvent();
  disarm(c);
  c.out.deliver(c.rec);
}

void resetPoint(ReportState& st) {
  st.points[st.pointIndex] = {};
  st.sampleCounter = 0;
}

void captureMulti(ReportState& st, const TouchSample& s) {
  CapturedPoint& p = st.points[st.pointIndex];
  if (st.sampleCounter > kMultiReadyAfter) {
    st.pointReady = true;
    if (s.touching) {
      // The counter holds at 255 on a long hold instead of wrapping back into the
      // sampling window, where it would add samples to a finished mean.
      if (st.sampleCounter < 255) ++st.sampleCounter;
      return;
    }
    st.sampleCounter = 0;
    st.captureActive = false;
    st.captureDone = true;
  } else if (s.touching) {
    if (st.sampleCounter >= kSumFirst && st.sampleCounter < kSumEnd) {
      p.x += s.captureX;
      p.y += s.captureY;
    }
    ++st.sampleCounter;
    if (st.sampleCounter == kSumEnd) {
      p.x /= kSumCount;
      p.y /= kSumCount;
    }
  } else if (st.sampleCounter < kMultiReadyAfter) {
    resetPoint(st);  // the touch was too short
  }
}

void captureSingle(ReportState& st, uint8_t protocolType, const TouchSample& s) {
  CapturedPoint& p = st.points[st.pointIndex];
  if (!s.touching) {
    if (st.sampleCounter >= kSingleSteady) {
      // The lift completes the point even when no further touching report marked it
      // ready: the 20 steady samples are there, so the point counts as ready.
      st.pointReady = true;
      st.captureActive = false;
      st.captureDone = true;
    } else {
      resetPoint(st);
    }
    return;
  }
  if (st.sampleCounter >= kSingleSteady) {
    st.pointReady = true;
    return;
  }
  const int32_t cx = s.x;
  const int32_t cy = (s.format == ReportFormat::FiveByte && protocolType == 3) ? 4095 - s.y : s.y;
  const int32_t px = st.previousX, py = st.previousY;
  if (std::abs(cx - px) >= kSingleJump || std::abs(cy - py) >= kSingleJump) {
    resetPoint(st);
  } else if (st.sampleCounter == 0) {
    p = {static_cast<uint32_t>(px), static_cast<uint32_t>(py)};
    st.sampleCounter = 1;
  } else if (std::abs(static_cast<int32_t>(p.x) - px) >= kSingleJump ||
             std::abs(static_cast<int32_t>(p.y) - py) >= kSingleJump) {
    resetPoint(st);
  } else {
    p = {(p.x + static_cast<uint32_t>(px)) >> 1, (p.y + static_cast<uint32_t>(py)) >> 1};
    ++st.sampleCounter;
  }
  st.previousX = cx;
  st.previousY = cy;
}

}  // namespace

StageEffects reportStage(ReportState& st, const MappingSettings& mapping, const TouchSample& s, const StageInputs& in,
                         SlotOutputs& out) {
  StageEffects effects;
  effects.liftSeen = s.lifted;
  if (st.reportingDisabled) {
    out.writeRawReport(rawReportForm(s));
    return effects;
  }
  const Point abs = mapToAbsolute(mapping, s, in.area);
  PointerRecord rec;
  rec.lastX = abs.x;
  rec.lastY = abs.y;
  st.lastPosition = abs;
  ButtonStep c{st, rec, out, effects, in.manualRightArmed, st.reportMode == kDesktopMode};
  uint16_t buttons = 0;
  if (st.reportMode == kButtonMode) {
    buttonMode(c);
    buttons = static_cast<uint16_t>(rec.buttonFlags | (rec.buttonFlags >> 1));  // the down before the up
  } else {
    // In desktop mode a five-byte report's own right bit counts whether or not right click is on.
    const bool right = s.right && (st.rightClickEnabled || (c.desktop && s.format == ReportFormat::FiveByte));
    stepButtons(c, !s.touching ? TouchEvent::Lift : right ? TouchEvent::TouchRight : TouchEvent::Touch);
    out.deliver(rec);
    buttons = rec.buttonFlags;
  }
  out.touchSeen({s.x, s.y, abs, buttons, s.touching});
  return effects;
}

StageEffects releaseButtons(ReportState& st, bool manualRightArmed, SlotOutputs& out) {
  StageEffects effects;
  const ButtonState b = st.buttons;
  if (b == ButtonState::LeftDown || b == ButtonState::RightDown || b == ButtonState::BothDown) {
    PointerRecord rec;
    rec.lastX = st.lastPosition.x;
    rec.lastY = st.lastPosition.y;
    ButtonStep c{st, rec, out, effects, manualRightArmed, st.reportMode == kDesktopMode, false};
    stepButtons(c, TouchEvent::Lift);
    out.deliver(rec);
  }
  st.buttons = ButtonState::Idle;
  st.pressDelay = 0;
  return effects;
}

void capturePoint(ReportState& st, uint8_t protocolType, const TouchSample& s) {
  if (st.captureMode == kSinglePointCapture)
    captureSingle(st, protocolType, s);
  else
    captureMulti(st, s);
}

void setMultiPointCapture(ReportState& st, uint8_t count, uint8_t index) {
  if ((count == 3 || count == 5 || count == 9) && index < count) {
    st.captureMode = count;
    st.pointIndex = index;
    st.pointReady = false;
    st.captureDone = false;
    st.captureActive = true;
    st.points[index] = {};
  } else {
    st.captureMode = 0;
    st.pointIndex = 0;
    st.pointReady = false;
    st.captureDone = false;
    st.captureActive = false;
  }
  st.sampleCounter = 0;
}

bool setSinglePointCapture(ReportState& st, uint8_t index) {
  if (index < 3) {
    st.captureMode = kSinglePointCapture;
    st.pointIndex = index;
    st.pointReady = false;
    st.sampleCounter = 0;
    st.captureDone = false;
    st.captureActive = true;
    st.points[index] = {};
    return true;
  }
  st.captureMode = 0;
  st.pointIndex = 0;
  st.pointReady = false;
  st.captureActive = false;
  st.sampleCounter = 0;
  st.points[0] = {};
  return false;
}

std::string formatRecord(const PointerRecord& r) {
  char line[160];
  std::snprintf(line, sizeof line, "mouse unit=%u flags=0x%04x buttons=0x%04x data=%u raw=%u x=%d y=%d extra=%u",
                r.unitId, r.flags, r.buttonFlags, r.buttonData, r.rawButtons, r.lastX, r.lastY, r.extraInformation);
  return line;
}

void askDisplay(DisplayQuery& q, uint8_t echoes) {
  q.asking = true;
  q.answered = false;
  q.answer = 0xFF;
  q.positionEcho = echoes & 3;
  q.layoutEcho = (echoes >> 2) & 3;
}

void answerDisplayQuery(DisplayQuery& q, uint8_t deviceNumber) {
  if (q.asking && !q.answered) {
    q.answered = true;
    q.answer = deviceNumber;
  }
}

std::array<uint8_t, 4> queryDisplay(DisplayQuery& q) {
  if (q.answered && q.answer < 4) {
    q.asking = false;
    return {1, q.answer, q.positionEcho, q.layoutEcho};
  }
  return {0, 0xFF, 0, 0};
}

}  // namespace tpx::driver
