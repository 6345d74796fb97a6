/*
 * Forwards TouchLibrary calls to the C exports of the API library and keeps no state of its own,
 * so the handle in the arguments is all that ties one call to the next. What it adds is conversion
 * at the boundary: C buffers and int arrays become strings, points and rectangles, and integer
 * results become bool or optional. Status results of exports such as CloseController and
 * WriteBuffer are dropped, because the interface methods return void.
 */
#include "tpx/api/exported_library.h"

#include <vector>

#include "tpxapi.h"

namespace tpx::api {

namespace {
// Both ends are inclusive: RS232_DEVICE0 has handle 100 and RS232_DEVICE7 has 107. USB handles
// start at 200 and so fall outside.
constexpr int32_t kFirstSerialHandle = 100, kLastSerialHandle = 107;
}

uint8_t ExportedLibrary::existControllers() { return GetExistControllers(); }

std::string ExportedLibrary::controllerName(uint8_t n, uint8_t bufferSize) {
  std::vector<char> buffer(size_t{bufferSize} + 1, '\0');  // one zero more than the library may fill
  if (GetControllerName(n, buffer.data(), bufferSize) == 0) return {};
  // The conversion stops at the first zero, so the unused tail of the buffer does not become part
  // of the name.
  return buffer.data();
}

int32_t ExportedLibrary::openController(const std::string& name) { return OpenController(name.c_str()); }
void ExportedLibrary::closeController(int32_t handle) { CloseController(handle); }
uint8_t ExportedLibrary::reportMode(int32_t handle) { return GetReportMode(handle); }
void ExportedLibrary::setReportMode(int32_t handle, uint8_t mode) { SetReportMode(handle, mode); }
uint8_t ExportedLibrary::displayNumber(int32_t handle) { return GetDisplayNumber(handle); }
uint8_t ExportedLibrary::existDisplays() { return GetExistDisplays(); }

std::optional<Rect> ExportedLibrary::displayArea(uint8_t index, uint8_t nameBufferSize) {
  std::vector<char> name(size_t{nameBufferSize} + 1, '\0');
  // GetDisplayArea looks a display up by name, not by index, so the name has to be read first. A
  // failure of either step gives nullopt.
  if (GetDisplayName(index, name.data(), nameBufferSize) == 0) return std::nullopt;
  int32_t rect[4] = {};
  if (GetDisplayArea(name.data(), rect) == 0) return std::nullopt;
  return Rect{rect[0], rect[1], rect[2], rect[3]};
}

void ExportedLibrary::setCalibrationPoint(int32_t handle, uint8_t target) { SetCalibrationPoint(handle, target); }

bool ExportedLibrary::calibrationData(int32_t handle, RawPoint& point) {
  int32_t pair[2] = {};
  const bool got = GetCalibrationData(handle, pair) != 0;
  // Written even when the call failed: the caller's old point is then replaced, by (0, 0) if the
  // library left pair alone.
  point = {pair[0], pair[1]};
  return got;
}

bool ExportedLibrary::isPenUp(int32_t handle) { return IsPenUp(handle) == 1; }

void ExportedLibrary::saveCalibrationData(int32_t handle, const CalibrationRecord& record) {
  const int32_t flat[6] = {record[0].x, record[0].y, record[1].x, record[1].y, record[2].x, record[2].y};
  // The size is in bytes, not in numbers: six int32_t make 24, which fits the uint8_t parameter.
  SaveCalibrationData(handle, flat, sizeof flat);
}

bool ExportedLibrary::basePoint(int32_t handle, BasePoint& base) {
  int32_t pair[2] = {};
  // Unlike calibrationData, a failure leaves the caller's base as it was.
  if (GetBasePoint(handle, pair, sizeof pair) != 1) return false;
  base = {pair[0], pair[1]};
  return true;
}

void ExportedLibrary::setCalPoint(int32_t handle, uint8_t index, int32_t unused, uint8_t count) {
  SetCalPoint(handle, index, unused, count);
}

int32_t ExportedLibrary::calCurrentPointReady(int32_t handle, RawPoint& point) {
  int32_t pair[2] = {};
  const int32_t ready = CalCurrentPointReady(handle, pair);
  point = {pair[0], pair[1]};
  // Passed on as the library's own number, not reduced to a bool.
  return ready;
}

void ExportedLibrary::storeCalibrationData(int32_t handle) { StoreCalibrationData(handle); }
void ExportedLibrary::flushReadBuffer(int32_t handle) { FlushReadBuffer(handle); }

void ExportedLibrary::writeBuffer(int32_t handle, std::span<const uint8_t> bytes) {
  WriteBuffer(handle, bytes.data(), static_cast<int32_t>(bytes.size()));
}

void ExportedLibrary::readBuffer(int32_t handle, std::span<uint8_t> buffer) {
  ReadBuffer(handle, buffer.data(), static_cast<int32_t>(buffer.size()));
}

void ExportedLibrary::askToSetDisplayNumber(uint8_t number) { AskToSetDisplayNumber(number); }
bool ExportedLibrary::queryDisplayBeTouched() { return QueryDisplayBeTouched() == 1; }

bool ExportedLibrary::driverPresent(int32_t handle) {
  // Handles outside the serial range are not asked about at all, so kNoHandle (-1) counts as
  // present too.
  if (handle < kFirstSerialHandle || handle > kLastSerialHandle) return true;
  return CurrentCOMPort(handle) != 0;
}

void ExportedLibrary::setManualRightEvent(int eventHandle) { SetManualRightEvent(eventHandle); }
void ExportedLibrary::setManualRightClick(bool on) { SetManualRightClick(on ? 1 : 0); }

}  // namespace tpx::api
