// Screenpair: tells each controller which display it lies on, one display after the other,
// by the next touch while that display shows its number.
#include "command_line.h"
#include "matching_window.h"
#include "program_support.h"
#include "screenpair_help.h"
#include "tpx/api/exported_library.h"
#include "tpx/qt/directory_window.h"
#include "tpx/qt/windowed_program.h"

int main(int argc, char** argv) {
  if (const auto answered = tpx::answerHelpOrVersion(argc, argv, kProgramHelp, std::cout)) return *answered;
  using namespace tpx::tools;
  constexpr const char* kClassName = "SCREENPAIR";
  constexpr uint8_t kFirstWindowNameBuffer = 50;
  // Two at once would save each other's drawing mode as the controllers' own.
  std::unique_ptr<tpx::NamedMutex> claim;
  if (!claimSingleInstance(kClassName, claim)) return exit_code::kAlreadyRunning;
  tpx::qt::WindowedProgram app(argc, argv, kClassName);
  untitledWindows();

  tpx::api::ExportedLibrary lib;
  MatchingRun run(lib);
  if (!run.start()) return exit_code::kNormal;
  tpx::qt::WindowedProgram::setEndSteps([&run] { run.restoreReportModes(); });
  const auto rect = lib.displayArea(1, kFirstWindowNameBuffer);
  if (!rect) {
    tpx::qt::WindowedProgram::runEndSteps();
    return exit_code::kNormal;
  }
  ScreenpairWindow window(lib, run);
  tpx::qt::DirectoryWindow::attach(&window, kClassName, "", restoreHandler(window));
  showOverDisplay(window, *rect);
  run.onWindowCreated(window);
  const int code = app.exec();
  tpx::qt::WindowedProgram::runEndSteps();
  return code;
}
