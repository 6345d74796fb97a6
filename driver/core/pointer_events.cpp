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

void downSound(const ReportState& st, SlotOutputs& out) {
  if (st.downEventSet && st.downSound) out.signalDownEvent();
}

void upSound(const ReportState& st, SlotOutputs& out) {
  if (st.upEventSet && st.upSound) out.signalUpEvent();
}

// The end of a touch in drawing and desktop mode: the right button wins over the left.
void releaseAfterRight(ReportState& st, PointerRecord& rec, SlotOutputs& out) {
  rec.buttonFlags = kRightButtonUp;
  if (out.manualRightArmed()) {
    out.signalRightEvent();
  }
  out.disarmManualRight();
  upSound(st, out);
}

// A touching report with the right flag or the manual right click armed, the same in
// drawing and desktop mode. False when neither applies (a left-button matter).
bool touchRight(ReportState& st, bool rightFlag, PointerRecord& rec, SlotOutputs& out) {
  if (!rightFlag && !out.manualRightArmed()) return false;
  if (!st.rightPressed) {
    rec.buttonFlags = kRightButtonDown;
    st.rightPressed = true;
    downSound(st, out);
  } else if (rightFlag) {
    rec.buttonFlags = kRightButtonUp;  // the controller's right click: released on each further report
  }
  return true;
}

void drawingMode(ReportState& st, bool touching, bool rightFlag, PointerRecord& rec, SlotOutputs& out) {
  if (touching) {
    if (!touchRight(st, rightFlag, rec, out) && !st.leftPressed) {
      rec.buttonFlags = kLeftButtonDown;
      st.leftPressed = true;
      downSound(st, out);
    }
  } else {
    const bool wasRight = st.rightPressed;
    st.rightPressed = false;
    st.leftPressed = false;
    if (wasRight) {
      releaseAfterRight(st, rec, out);
    } else {
      rec.buttonFlags = kLeftButtonUp;
      upSound(st, out);
    }
  }
  out.deliver(rec);
}

void desktopMode(ReportState& st, bool touching, bool rightFlag, PointerRecord& rec, SlotOutputs& out) {
  if (touching) {
    if (!touchRight(st, rightFlag, rec, out) && !st.leftPressed) {
      if (st.pressDelay == kDesktopPressDelay) {
        rec.buttonFlags = kLeftButtonDown;
        st.leftPressed = true;
        downSound(st, out);
      }
      ++st.pressDelay;
    }
  } else {
    const bool wasRight = st.rightPressed;
    const uint8_t delay = st.pressDelay;
    st.rightPressed = false;
    st.leftPressed = false;
    st.pressDelay = 0;
    if (wasRight) {
      releaseAfterRight(st, rec, out);
    } else if (delay >= kDesktopPressDelay) {
      rec.buttonFlags = kLeftButtonUp;
      upSound(st, out);
    }
  }
  out.deliver(rec);
}

void buttonMode(ReportState& st, PointerRecord& rec, SlotOutputs& out) {
  const bool armed = out.manualRightArmed();
  rec.buttonFlags = armed ? kRightButtonDown : kLeftButtonDown;
  downSound(st, out);
  out.deliver(rec);
  upSound(st, out);
  rec.buttonFlags = armed ? kRightButtonUp : kLeftButtonUp;
  if (armed) out.signalRightEvent();
  out.disarmManualRight();
  out.deliver(rec);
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

void reportStage(ReportState& st, const MappingSettings& mapping, uint8_t displayPosition,
                 const TouchSample& s, SlotOutputs& out) {
  if (s.lifted) out.liftSeen();
  if (st.reportingDisabled) {
    out.writeRawReport(rawReportForm(s));
    return;
  }
  const Point abs = mapToAbsolute(mapping, s, out.displayArea(displayPosition));
  PointerRecord rec;
  rec.lastX = abs.x;
  rec.lastY = abs.y;
  const bool r = st.rightClickEnabled && s.right;
  switch (st.reportMode) {
    case kDesktopMode:
      // Here a five-byte report's own right bit counts whether or not right click is on.
      desktopMode(st, s.touching, r || (s.format == ReportFormat::FiveByte && s.right), rec, out);
      break;
    case kButtonMode:
      buttonMode(st, rec, out);
      break;
    default:
      drawingMode(st, s.touching, r, rec, out);
      break;
  }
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
