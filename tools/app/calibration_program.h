// The program around a calibration tool's run: single instance, message file, start-up
// checks, the window over the chosen display, the event loop and the run's end.
#pragma once

#include <functional>
#include <memory>
#include <variant>

#include "calibration_run.h"
#include "tools_api.h"

namespace tpx::tools {

struct CalibrationProgram {
  Tool tool;
  const char* className;  // the window directory's class, by which a second start finds the first
  bool keepFocus;         // raise and focus the window every 200 ms
  // The start-up checks: the run, or the exit code of the first failed check.
  std::function<std::variant<std::unique_ptr<CalibrationRun>, int>(TouchLibrary&, RunContext, Messages,
                                                                   const std::string& commandLine)>
      start;
};

int runCalibrationProgram(int argc, char** argv, const CalibrationProgram& program);

}  // namespace tpx::tools
