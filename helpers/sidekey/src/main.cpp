// Sidekey: the right-click helper. A floating button in the lower right corner of the
// screen; a tap on it makes the driver turn the next touch into a right click. While it
// runs, the preference "ManualRight" is 1.
#include <syslog.h>

#include <QCoreApplication>
#include <cstdlib>
#include <iostream>
#include <string>

#include "library_driver.h"
#include "right_click_window.h"
#include "sidekey_help.h"
#include "tpx/api/exported_library.h"
#include "tpx/qt/windowed_program.h"

namespace {

// The program's log: stderr and syslog.
void note(std::string_view text) {
  std::cerr << "Sidekey: " << text << std::endl;
  ::syslog(LOG_USER | LOG_NOTICE, "%.*s", static_cast<int>(text.size()), text.data());
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = tpx::answerHelpOrVersion(argc, argv, kProgramHelp, std::cout)) return *answered;
  using namespace tpx;
  // In a Wayland session the corner and "on top" are only to be had through XWayland.
  if (const auto platform = sidekey::platformForTheCorner(std::getenv("WAYLAND_DISPLAY"), std::getenv("DISPLAY"),
                                                          std::getenv("QT_QPA_PLATFORM")))
    ::setenv("QT_QPA_PLATFORM", platform->c_str(), 1);
  ::openlog("Sidekey", LOG_PID, LOG_USER);

  qt::WindowedProgram program(argc, argv, "Sidekey");
  tpx::api::ExportedLibrary library;
  sidekey::LibraryDriver driver(library);
  reg::Registry registry;
  sidekey::RightClickWindow window(driver, registry, note);
  std::string error;
  if (!window.registerWindow(&error)) {
    note("cannot register the window: " + error);
    return 0;
  }
  qt::WindowedProgram::setEndSteps([&window] { window.helper().end(); });
  QObject::connect(&window, &sidekey::RightClickWindow::ended, &program.application(), &QCoreApplication::quit,
                   Qt::QueuedConnection);
  window.show();
  return program.exec();
}
