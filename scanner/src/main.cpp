// Portsift: finds serial touch controllers on the COM ports and hands them to the driver.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "port_scan.h"
#include "scan_setup.h"
#include "scan_window.h"
#include "system_io.h"
#include "terminal_run.h"
#include "tpx/platform/printable.h"
#include "tpx/platform/serial/serial_port.h"
#include "tpx/program_help.h"
#include "tpx/qt/directory_window.h"
#include "tpx/qt/windowed_program.h"

namespace {

constexpr const char* kUsage = R"(Usage: Portsift [-u] [--text] [--allow-pty]

Finds serial touch controllers on the COM ports (the COM map that tpxserial fills) and
hands each one it finds to the driver TpxRs232: the driver lets go of its ports, each port
is probed with the controller's commands, and each controller found is stored in its
device key and attached to the driver. The progress is shown in a window, or printed
when there is no display.

Options:
  -u           close when the scan is done (the rest of the command line must be exactly
               this)
  --text       print each text as it changes instead of showing a window (also without
               DISPLAY and WAYLAND_DISPLAY)
  --allow-pty  pseudo-terminals may be probed (the simulator tpxsim, a network serial
               bridge); the driver needs its own --allow-pty to use them.
               TPX_ALLOW_PTY=1 in the environment does the same, for both
  --help       this text
)";

void printUsage(std::ostream& out) { out << kUsage; }

constexpr tpx::ProgramHelp kProgramHelp{
    "Portsift", "finds serial touch controllers on the COM ports and hands them to the driver", printUsage};

}  // namespace

int main(int argc, char** argv) {
  using namespace tpx::scanner;
  // Answered before the store is opened or a port is listed, so asking for help starts no scan.
  if (const auto answered = tpx::answerHelpOrVersion(argc, argv, kProgramHelp, std::cout)) return *answered;
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const Options options = parseOptions(args);
    if (options.help) {
      printUsage(std::cout);
      return 0;
    }
    tpx::reg::Registry& registry = tpx::reg::Registry::process();
    StartOfScan start = startScan(registry, tpx::platformIdentity());

    // Why a port could not be probed: on standard error, and in the window once there is one.
    ScanWindow* shown = nullptr;
    // Pseudo-terminals are allowed if either the option or the environment says so. The callback
    // holds `shown` by reference, so it picks up the window once the pointer is set; in a terminal
    // run it stays null and the reasons go to standard error only.
    SystemPorts portOpener(registry, {options.allowPty || tpx::ptyAllowedByEnvironment()},
                           [&shown](const std::string& why) {
                             const std::string text = tpx::printable(why);
                             std::cerr << "Portsift: " + text + "\n";
                             if (shown) shown->note(text);
                           });
    SystemDriver driver;
    // Takes the port names out of `start`, which must not be used for them afterwards. The plan
    // refers to the registry, the opener and the driver, so these have to outlive whichever front
    // end runs it.
    const ScanPlan plan{registry, start.platform, std::move(start.ports), portOpener, driver, options.autoClose};
    // Decided before any window object is made, so a text run needs no display.
    if (runsWithoutWindow(options, std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY")))
      return runInTerminal(plan, stdout);

    // Constructed before the window, as Qt needs its application object before any widget.
    tpx::qt::WindowedProgram program(argc, argv, "Portsift");
    ScanWindow window(plan);
    std::string error;
    // A failed listing is reported but not fatal: the scan works without it.
    if (tpx::qt::DirectoryWindow::attach(&window, kWindowClass, kWindowTitle, {}, &error) == nullptr)
      std::cerr << "Portsift: the window is not listed in the window directory: " << error << "\n";
    // Set before the scan starts, so that an early end of the program also stops it. The step
    // refers to the local window, which lives until exec() has returned.
    tpx::qt::WindowedProgram::setEndSteps([&window] { window.stopScan(); });
    shown = &window;  // before the scan's thread starts
    window.start();
    return program.exec();
  } catch (const std::exception& e) {
    // Exceptions from reading the options, the setup or the window end here as one line and exit
    // code 1.
    std::cerr << "Portsift: " << e.what() << "\n";
    return 1;
  }
}
