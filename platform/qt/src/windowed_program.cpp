#include "tpx/qt/windowed_program.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QMessageBox>
#include <QSocketNotifier>
#include <QStyleHints>
#include <QThread>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>

#include "tpx/platform/double_click.h"
#include "tpx/platform/message_box.h"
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

int signalWriteFd = -1;                      // written by the signal handler only
std::atomic<bool> endSignalArrived = false;  // an end signal arrived (it closed every window)

void onEndSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(signalWriteFd, &byte, 1);
}

}  // namespace

// Turns the end signals into a close of every window on the GUI thread (a socket pair
// written by the handler, read by a notifier).
class WindowedProgram::SignalBridge {
 public:
  SignalBridge() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds_) != 0) return;
    signalWriteFd = fds_[1];
    notifier_ = std::make_unique<QSocketNotifier>(static_cast<qintptr>(fds_[0]), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
      char bytes[16];
      while (::read(fds_[0], bytes, sizeof bytes) > 0) {}
      // A box shown before the event loop runs closes too, and the loop, once started,
      // ends at once: quit() alone would be lost there.
      endSignalArrived = true;
      QApplication::closeAllWindows();
      QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
  }
  ~SignalBridge() {
    if (fds_[0] < 0) return;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) std::signal(sig, SIG_DFL);
    notifier_.reset();
    signalWriteFd = -1;
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  SignalBridge(const SignalBridge&) = delete;
  SignalBridge& operator=(const SignalBridge&) = delete;

 private:
  int fds_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
};

WindowedProgram::WindowedProgram(int& argc, char** argv, const QString& applicationName)
    : app_(argc, argv), signals_(std::make_unique<SignalBridge>()) {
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
