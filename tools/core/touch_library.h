// What the full-screen tools ask of the touch API library, as an interface, so that their
// logic is tested against a fake; the programs pass the real library (app/api_library.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "targets.h"
#include "tpx/protocol/report_modes.h"

namespace tpx::tools {

inline constexpr int32_t kNoHandle = -1;
using protocol::kDrawingMode;  // the report mode the tools set: every touch as a left button
inline constexpr uint8_t kNoDisplayNumber = 254;
inline constexpr uint8_t kEndCapture = 255;  // SetCalibrationPoint's target that ends a capture
inline constexpr int32_t kPointValue = 60;   // the value SetCalPoint carries and ignores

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
};

// Where the device key's base point comes from (the store).
struct StoredBasePoint {
  enum class Status { Read, NoKey, NoValue } status = Status::NoKey;
  BasePoint base;
};

}  // namespace tpx::tools
