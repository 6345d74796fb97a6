// The API library as the C++ programs use it: one interface with the operations they call,
// so that their logic is tested against one fake (tpx/api/testing/fake_touch_library.h);
// the programs pass the real one (tpx/api/exported_library.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tpx::api {

inline constexpr int32_t kNoHandle = -1;  // what OpenController gives when it cannot open

struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

struct RawPoint {
  int32_t x = 0, y = 0;
  bool operator==(const RawPoint&) const = default;
};

// The base point (BPX, BPY) in 1/4096 of the display.
struct BasePoint {
  int32_t x = 0, y = 0;
};

inline constexpr uint8_t kThreePointTargets = 3;
// The three raw points of a three-point calibration, in target order.
using CalibrationRecord = std::array<RawPoint, kThreePointTargets>;

class TouchLibrary {
 public:
  virtual ~TouchLibrary() = default;

  virtual uint8_t existControllers() = 0;
  // The n-th controller's name (n from 1) read into a zeroed buffer of bufferSize bytes;
  // empty when the library gives none.
  virtual std::string controllerName(uint8_t n, uint8_t bufferSize) = 0;
  virtual int32_t openController(const std::string& name) = 0;
  virtual void closeController(int32_t handle) = 0;
  virtual uint8_t reportMode(int32_t handle) = 0;
  virtual void setReportMode(int32_t handle, uint8_t mode) = 0;

  virtual uint8_t displayNumber(int32_t handle) = 0;
  // Enumerates the displays and sends their areas to the drivers; their number.
  virtual uint8_t existDisplays() = 0;
  // The rectangle of display `index` (from 1): its name read into a zeroed buffer of
  // nameBufferSize bytes, then its area.
  virtual std::optional<Rect> displayArea(uint8_t index, uint8_t nameBufferSize) = 0;

  // Three-point calibration.
  virtual void setCalibrationPoint(int32_t handle, uint8_t target) = 0;
  virtual bool calibrationData(int32_t handle, RawPoint& point) = 0;
  virtual bool isPenUp(int32_t handle) = 0;
  virtual void saveCalibrationData(int32_t handle, const CalibrationRecord& record) = 0;
  virtual bool basePoint(int32_t handle, BasePoint& base) = 0;

  // Linearity calibration.
  virtual void setCalPoint(int32_t handle, uint8_t index, int32_t unused, uint8_t count) = 0;
  virtual int32_t calCurrentPointReady(int32_t handle, RawPoint& point) = 0;
  virtual void storeCalibrationData(int32_t handle) = 0;
  virtual void flushReadBuffer(int32_t handle) = 0;
  virtual void writeBuffer(int32_t handle, std::span<const uint8_t> bytes) = 0;
  virtual void readBuffer(int32_t handle, std::span<uint8_t> buffer) = 0;

  // Display matching.
  virtual void askToSetDisplayNumber(uint8_t number) = 0;
  virtual bool queryDisplayBeTouched() = 0;

  // Whether the controller's driver still answers (false once it has gone away).
  virtual bool driverPresent(int32_t handle) = 0;

  // The manual right click: the event the drivers signal, and arming them.
  virtual void setManualRightEvent(int eventHandle) = 0;
  virtual void setManualRightClick(bool on) = 0;
};

}  // namespace tpx::api
