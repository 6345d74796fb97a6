#include "startup.h"

#include <algorithm>

#include "controller_frames.h"
#include "tpx/protocol/registry_paths.h"

namespace tpx::tools {

namespace {

constexpr uint8_t kAnchoraNameBuffer = 30;
constexpr uint8_t kLinearNameBuffer = 25;

// Opens a controller found by name into `handle`; 0, or the exit code of the failure.
int openByName(TouchLibrary& lib, const std::string& name, uint8_t bufferSize, int32_t& handle) {
  if (!findController(lib, name, bufferSize)) return exit_code::kNoSuchController;
  handle = lib.openController(name);
  return handle == kNoHandle ? exit_code::kCannotOpen : exit_code::kNormal;
}

// Saves the report mode and puts the controller into drawing mode.
void enterDrawingMode(TouchLibrary& lib, RunStart& run) {
  run.savedReportMode = lib.reportMode(run.handle);
  lib.setReportMode(run.handle, kDrawingMode);
}

}  // namespace

std::string deviceKeyOf(std::string_view controllerName) {
  std::string key = std::string(protocol::kTpxRootKey) + "\\" + std::string(controllerName);
  std::replace(key.begin() + static_cast<std::ptrdiff_t>(std::string_view(protocol::kTpxRootKey).size()), key.end(),
               '_', '\\');
  return key;
}

std::variant<AnchoraStart, int> startAnchora(TouchLibrary& lib, std::string_view commandLine,
                                             const BasePointReader& readBasePoint) {
  const auto parsed = parseAnchoraCommandLine(commandLine);
  if (const int* code = std::get_if<int>(&parsed)) return *code;
  const std::string& name = std::get<std::string>(parsed);
  AnchoraStart start;
  if (const int code = openByName(lib, name, kAnchoraNameBuffer, start.run.handle)) return code;
  lib.setCalibrationPoint(start.run.handle, 0);
  // From here a failed check ends the capture again: left on, it would keep every touch of
  // the controller from the pointer until a touch happened to complete it.
  const auto endCapture = [&](int code) {
    lib.setCalibrationPoint(start.run.handle, kEndCapture);
    return code;
  };
  const auto display = calibrationDisplay(lib, start.run.handle);
  if (!display) return endCapture(exit_code::kNoDisplayNumber);
  start.run.displayIndex = *display;
  const StoredBasePoint stored = readBasePoint(deviceKeyOf(name));
  if (stored.status == StoredBasePoint::Status::NoValue) return endCapture(exit_code::kNoBasePoint);
  if (stored.status == StoredBasePoint::Status::Read) start.base = stored.base;
  enterDrawingMode(lib, start.run);
  return start;
}

std::variant<LinearStart, int> startLinear(TouchLibrary& lib, std::string_view commandLine, Clock& clock) {
  if (lib.existControllers() == 0) return exit_code::kBadCommandLine;
  const auto parsed = parseLinearCommandLine(commandLine);
  if (const int* code = std::get_if<int>(&parsed)) return *code;
  const auto& args = std::get<LinearArguments>(parsed);
  LinearStart start;
  start.pointCount = args.pointCount;
  if (const int code = openByName(lib, args.controllerName, kLinearNameBuffer, start.run.handle)) return code;
  const int32_t handle = start.run.handle;
  // The plain mapping of the base point: the three targets' own positions.
  BasePoint base;
  if (lib.basePoint(handle, base)) {
    CalibrationRecord plain;
    for (uint8_t i = 0; i < kThreePointTargets; ++i) {
      const Units u = threePointTarget(i, base);
      plain[i] = {u.x, u.y};
    }
    lib.saveCalibrationData(handle, plain);
  }
  lib.setCalPoint(handle, 0, kPointValue, start.pointCount);
  // From here a failed check ends the measurement again (see startAnchora).
  const auto endRun = [&](int code) {
    lib.setCalPoint(handle, 0, 0, 0);
    return code;
  };
  const auto display = calibrationDisplay(lib, handle);
  if (!display) return endRun(exit_code::kNoDisplayNumber);
  start.run.displayIndex = *display;
  sendWakeFrame(lib, handle, clock);
  if (!enterCalibrationMode(lib, handle, clock)) {
    endRun(0);
    lib.closeController(handle);
    return exit_code::kNoCalibrationMode;
  }
  enterDrawingMode(lib, start.run);
  return start;
}

}  // namespace tpx::tools
