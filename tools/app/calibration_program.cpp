/*
 * Carries a calibration tool from its start to its exit code. It claims the single instance, loads
 * the messages and lets the tool's own checks build the run. Then it places the window over the
 * run's display and hands control to the event loop. The window, the run and the end steps refer
 * to one another, so their order matters.
 */
#include "calibration_program.h"

#include "calibration_window.h"
#include "command_line.h"
#include "program_support.h"
#include "tpx/api/exported_library.h"
#include "tpx/platform/desktop/sound.h"
#include "tpx/qt/directory_window.h"
#include "tpx/qt/windowed_program.h"

namespace tpx::tools {

namespace {
constexpr uint8_t kWindowNameBuffer = 25;
}

int runCalibrationProgram(int argc, char** argv, const CalibrationProgram& program) {
  // Held until the function returns, so a second start is refused for as long as this one lives.
  std::unique_ptr<NamedMutex> claim;
  if (!claimSingleInstance(program.className, claim)) return exit_code::kAlreadyRunning;
  qt::WindowedProgram app(argc, argv, program.className);
  untitledWindows();
  auto messages = loadMessages(program.tool);
  if (!messages) return exit_code::kMessageFileFormat;

  api::ExportedLibrary lib;
  CalibrationWindow window(lib, program.keepFocus);
  RunContext context{lib, window, sound::systemPlayer(), Clock::real()};
  auto started = program.start(lib, context, std::move(*messages), commandLineText(argc, argv));
  if (const int* code = std::get_if<int>(&started)) return *code;
  std::unique_ptr<CalibrationRun> run = std::move(std::get<std::unique_ptr<CalibrationRun>>(started));

  // Captures the local run by reference, so the end steps must run before this function returns;
  // both exits below see to that.
  qt::WindowedProgram::setEndSteps([&run] { run->onWindowDestroyed(); });
  const auto rect = lib.displayArea(run->displayIndex(), kWindowNameBuffer);
  if (!rect) {  // no window over a display that cannot be found: end as the window's end would
    qt::WindowedProgram::runEndSteps();
    return exit_code::kNormal;
  }
  qt::DirectoryWindow::attach(&window, program.className, "", restoreHandler(window));
  // Set before the window is shown, so that the first paint already finds the run's texts.
  window.setRun(run.get());
  showOverDisplay(window, *rect);
  run->onWindowCreated();
  const int code = app.exec();
  qt::WindowedProgram::runEndSteps();
  return code;
}

}  // namespace tpx::tools
