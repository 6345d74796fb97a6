// What every windowed program of the system does before its first window and at its end:
//  - a QApplication (xcb on X11, wayland on Wayland, offscreen in tests);
//  - message boxes through QMessageBox with the program's own texts and captions, asked for
//    from any thread and always shown on the GUI thread (a caller on another thread waits);
//  - the double-click time from the user store;
//  - SIGTERM, SIGINT and SIGHUP (tpx/platform/events/end_signals.h, taken before the application
//    starts any thread) close every window, as the user closing them would, and end the
//    program even when they arrive before its event loop runs;
//  - end steps that run exactly once: when the program calls runEndSteps() (its window
//    closing), or at exit if it ends otherwise (the X connection lost at log-off).
#pragma once

#include <QApplication>
#include <QString>
#include <functional>
#include <memory>

#include "tpx/platform/events/end_signals.h"

namespace tpx::qt {

class WindowedProgram {
 public:
  WindowedProgram(int& argc, char** argv, const QString& applicationName);
  ~WindowedProgram();
  WindowedProgram(const WindowedProgram&) = delete;
  WindowedProgram& operator=(const WindowedProgram&) = delete;

  QApplication& application() { return app_; }

  // The program's end steps; replaces any set before (and makes them due again).
  static void setEndSteps(std::function<void()> steps);
  // Runs the end steps if they have not run yet.
  static void runEndSteps();

  // True once an end signal arrived, even before the event loop ran (during a start-up
  // message box): the program is ending.
  static bool endSignalled();
  // Runs the event loop (not at all after an end signal); the end steps run when it
  // returns, if nothing ran them before.
  int exec();

 private:
  EndSignals ends_;  // before the application and its threads
  QApplication app_;
  class SignalBridge;
  std::unique_ptr<SignalBridge> signals_;
};

}  // namespace tpx::qt
