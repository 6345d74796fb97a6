#include "tpx/qt/windowed_program.h"

#include <QMessageBox>
#include <QSocketNotifier>
#include <QStyleHints>
#include <QThread>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "tpx/platform/desktop/double_click.h"
#include "tpx/platform/desktop/message_box.h"
#include "tpx/platform/events/end_signals.h"
#include "tpx/platform/thread_annotations.h"

namespace tpx::qt {
namespace {

// The end steps: set on the GUI thread, run once on the GUI thread or at exit.
Mutex endLock;
std::function<void()> endSteps TPX_GUARDED_BY(endLock);
bool endStepsRan TPX_GUARDED_BY(endLock) = false;

void runEndStepsAtExit() { WindowedProgram::runEndSteps(); }

// Shows the box on the GUI thread; a caller on another thread waits until it is closed.
void showMessageBox(std::string_view text, std::string_view caption) {
  const QString body = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  const QString title = QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size()));
  auto show = [body, title] {
    QMessageBox box(QMessageBox::NoIcon, title, body, QMessageBox::Ok);
    box.setObjectName("MessageBox");
    box.exec();
  };
  if (QThread::currentThread() == qApp->thread())
    show();
  else
    QMetaObject::invokeMethod(qApp, show, Qt::BlockingQueuedConnection);
}

std::atomic<bool> endSignalArrived = false;  // an end signal arrived (it closed every window)

}  // namespace

// Turns the end signals into a close of every window on the GUI thread (their descriptor
// read by a notifier).
class WindowedProgram::SignalBridge {
 public:
  explicit SignalBridge(EndSignals& ends)
      : ends_(ends), notifier_(static_cast<qintptr>(ends.handle()), QSocketNotifier::Read) {
    notifier_.setEnabled(ends.handle() >= 0);
    QObject::connect(&notifier_, &QSocketNotifier::activated, [this] {
      if (ends_.take() == 0) return;
      // A box shown before the event loop runs closes too, and the loop, once started,
      // ends at once: quit() alone would be lost there.
      endSignalArrived = true;
      QApplication::closeAllWindows();
      QCoreApplication::quit();
    });
  }

 private:
  EndSignals& ends_;
  QSocketNotifier notifier_;
};

WindowedProgram::WindowedProgram(int& argc, char** argv, const QString& applicationName)
    : app_(argc, argv), signals_(std::make_unique<SignalBridge>(ends_)) {
  QApplication::setApplicationName(applicationName);
  QGuiApplication::styleHints()->setMouseDoubleClickInterval(dblclick::read().timeMs);
  ui::setMessageBoxHandler(showMessageBox);
  static const bool registered = std::atexit(runEndStepsAtExit) == 0;
  (void)registered;
}

WindowedProgram::~WindowedProgram() { ui::setMessageBoxHandler(nullptr); }

void WindowedProgram::setEndSteps(std::function<void()> steps) {
  MutexLock lock(endLock);
  endSteps = std::move(steps);
  endStepsRan = false;
}

void WindowedProgram::runEndSteps() {
  std::function<void()> steps;
  {
    MutexLock lock(endLock);
    if (endStepsRan) return;
    endStepsRan = true;
    steps = std::move(endSteps);
  }
  if (steps) steps();
}

bool WindowedProgram::endSignalled() { return endSignalArrived; }

int WindowedProgram::exec() {
  const int code = endSignalled() ? 0 : QApplication::exec();
  runEndSteps();
  return code;
}

}  // namespace tpx::qt
