// The TouchLibrary on the real API library's exports (libtpxapi).
#pragma once

#include "tpx/api/touch_library.h"

namespace tpx::api {

class ExportedLibrary final : public TouchLibrary {
 public:
  uint8_t existControllers() override;
  std::string controllerName(uint8_t n, uint8_t bufferSize) override;
  int32_t openController(const std::string& name) override;
  void closeController(int32_t handle) override;
  uint8_t reportMode(int32_t handle) override;
  void setReportMode(int32_t handle, uint8_t mode) override;
  uint8_t displayNumber(int32_t handle) override;
  uint8_t existDisplays() override;
  std::optional<Rect> displayArea(uint8_t index, uint8_t nameBufferSize) override;
  void setCalibrationPoint(int32_t handle, uint8_t target) override;
  bool calibrationData(int32_t handle, RawPoint& point) override;
  bool isPenUp(int32_t handle) override;
  void saveCalibrationData(int32_t handle, const CalibrationRecord& record) override;
  bool basePoint(int32_t handle, BasePoint& base) override;
  void setCalPoint(int32_t handle, uint8_t index, int32_t unused, uint8_t count) override;
  int32_t calCurrentPointReady(int32_t handle, RawPoint& point) override;
  void storeCalibrationData(int32_t handle) override;
  void flushReadBuffer(int32_t handle) override;
  void writeBuffer(int32_t handle, std::span<const uint8_t> bytes) override;
  void readBuffer(int32_t handle, std::span<uint8_t> buffer) override;
  void askToSetDisplayNumber(uint8_t number) override;
  bool queryDisplayBeTouched() override;
  // A serial controller's driver answers its COM port (1 to 15) while it runs; USB
  // controllers have no such question and count as present.
  bool driverPresent(int32_t handle) override;
  void setManualRightEvent(int eventHandle) override;
  void setManualRightClick(bool on) override;
};

}  // namespace tpx::api
