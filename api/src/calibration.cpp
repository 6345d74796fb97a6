// Calibration: the linearity grid this process collects and writes into the controller,
// the driver's three-point capture and calibration record, and the base point.
#include <array>
#include <cstring>

#include "handle_exchange.h"
#include "library.h"
#include "tpx/protocol/little_endian.h"

namespace tpx::api {
namespace {

using protocol::TouchFunction;

constexpr uint8_t kCalibrationRecordSize = 24;
constexpr uint8_t kBasePointSize = 8;

// Called on failure so that the caller finds 0, 0 instead of old coordinates; a null pointer is
// skipped.
void clearPoint(int32_t* point) {
  if (point) point[0] = point[1] = 0;
}

}  // namespace

int32_t Library::setCalPoint(int32_t handle, uint8_t index, uint8_t count) {
  if (!isControllerHandle(handle)) return 0;
  {
    // The lock covers just these assignments and is released before the request, so calibrationMu_
    // is not held while the controller is asked. Count and index change together because
    // takeGridPoint picks the slot from both. They stay set even if the request then fails.
    MutexLock lock(calibrationMu_);
    calibration_.pointCount = count;
    calibration_.pointIndex = index;
  }
  // The request carries the count first, the reverse of the parameter order.
  const std::array<uint8_t, 2> args{count, index};
  return request(handle, TouchFunction::kSetCalPoint, args, {}).ok ? 1 : 0;
}

// A count of 3 is refused here although takeGridPoint handles it; setCalPoint passes any count on.
int32_t Library::setLinearityPoint(int32_t handle, uint8_t index, uint8_t count) {
  return count == 9 || count == 5 ? setCalPoint(handle, index, count) : 0;
}

int32_t Library::calCurrentPointReady(int32_t handle, int32_t* point) {
  if (!isControllerHandle(handle)) return 0;
  std::array<uint8_t, 9> out;
  const auto answer = request(handle, TouchFunction::kGetCalPoint, {}, out);
  // Byte 0 is the ready flag, x follows in bytes 1 to 4 and y in 5 to 8, so a short answer counts
  // as not ready.
  if (answer.returned != out.size() || out[0] != 1) {
    clearPoint(point);
    return 0;
  }
  // Without a place for the coordinates the call reports readiness alone and leaves the grid
  // untouched.
  if (point == nullptr) return 1;
  point[0] = protocol::readI32(out, 1);
  point[1] = protocol::readI32(out, 5);
  MutexLock lock(calibrationMu_);
  // The grid keeps the low 16 bits of each coordinate. After setCalibrationPoint the count is 58,
  // so the result is 0 although point has been filled.
  return takeGridPoint(calibration_, static_cast<uint16_t>(point[0]), static_cast<uint16_t>(point[1])) ? 1 : 0;
}

int32_t Library::getLinearityData(int32_t handle, int32_t* point) {
  // The grid takes the point before the pen is checked. With the pen still down the caller gets 0
  // and a cleared point, while the slot keeps the value until it is next written.
  if (calCurrentPointReady(handle, point) == 1 && isPenUp(handle) == 1) return 1;
  clearPoint(point);
  return 0;
}

int32_t Library::storeCalibrationData(int32_t handle) {
  // Works on a copy of the grid, so calibrationMu_ is free during the exchange.
  const auto frames = gridParameterFrames(calibrationState().grid);
  return withExchange(handle, [&frames](Exchange& e) { return e.storeParameters(frames); }) ? 1 : 0;
}

int32_t Library::setCalibrationPoint(int32_t handle, uint8_t target) {
  if (!isControllerHandle(handle)) return 0;
  {
    MutexLock lock(calibrationMu_);
    calibration_.pointCount = kThreePointRunCount;
    calibration_.pointIndex = target;
  }
  // The driver answers the end of the capture (a target above 2) with no byte: 0.
  return setting(handle, TouchFunction::kSetCalibrationPoint, target);
}

int32_t Library::getCalibrationData(int32_t handle, int32_t* point) {
  if (point == nullptr) return 0;
  std::array<uint8_t, 8> out;
  const auto answer = request(handle, TouchFunction::kGetCalibrationData, {}, out);
  if (answer.returned != out.size()) {
    clearPoint(point);
    return 0;
  }
  point[0] = protocol::readI32(out, 0);
  point[1] = protocol::readI32(out, 4);
  return 1;
}

int32_t Library::saveCalibrationData(int32_t handle, const int32_t* record, uint8_t size) {
  // The size is in bytes: 24 covers the six int32 values read below, and anything beyond them is
  // ignored.
  if (record == nullptr || size < kCalibrationRecordSize) return 0;
  std::array<uint8_t, kCalibrationRecordSize> args;
  for (size_t i = 0; i < 6; ++i) protocol::writeU32(args, 4 * i, static_cast<uint32_t>(record[i]));
  std::array<uint8_t, 1> out;
  const auto answer = request(handle, TouchFunction::kSaveCalibrationData, args, out);
  return answer.returned == 1 && out[0] == 1 ? 1 : 0;
}

int32_t Library::getBasePoint(int32_t handle, int32_t* pair, uint8_t size) {
  if (pair == nullptr || size < kBasePointSize) return 0;
  std::array<uint8_t, kBasePointSize> out;
  const auto answer = request(handle, TouchFunction::kGetBasePoint, {}, out);
  if (answer.returned != out.size()) return 0;
  pair[0] = protocol::readI32(out, 0);
  pair[1] = protocol::readI32(out, 4);
  return 1;
}

int32_t Library::setBasePoint(int32_t handle, const int32_t* pair, uint8_t size) {
  if (pair == nullptr || size < kBasePointSize) return 0;
  const int32_t bpx = pair[0], bpy = pair[1];
  std::array<uint8_t, kBasePointSize> args;
  protocol::writeU32(args, 0, static_cast<uint32_t>(bpx));
  protocol::writeU32(args, 4, static_cast<uint32_t>(bpy));
  std::array<uint8_t, 1> out;
  const auto answer = request(handle, TouchFunction::kSetBasePoint, args, out);
  if (!basePointTaken(answer.returned, out[0])) return 0;
  // The three-point calibration goes back to the plain mapping of the new base point; how
  // that store goes is not part of the answer.
  const auto record = plainCalibration(bpx, bpy);
  saveCalibrationData(handle, record.data(), kCalibrationRecordSize);
  return 1;
}

// Returns a copy, so count, index and grid belong to one moment.
CalibrationState Library::calibrationState() {
  MutexLock lock(calibrationMu_);
  return calibration_;
}

}  // namespace tpx::api
