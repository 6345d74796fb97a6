#include "terminal_run.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "system_io.h"
#include "tpx/platform/unique_fd.h"

namespace tpx::scanner {

namespace {

class PrintedTexts final : public TextSink {
 public:
  explicit PrintedTexts(std::FILE* out) : out_(out) {}
  void show(const std::string& text) override {
    const std::string shown = terminalText(text);
    std::fwrite(shown.data(), 1, shown.size(), out_);
    std::fflush(out_);
  }

 private:
  std::FILE* out_;
};

}  // namespace

std::string terminalText(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out + "\n";
}

int runInTerminal(const ScanPlan& plan, std::FILE* out) {
  // The end signals arrive on a descriptor, in this thread only; the scan thread started
  // below inherits the mask.
  sigset_t ends;
  sigemptyset(&ends);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ends, s);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &ends, &previous);
  UniqueFd signals(::signalfd(-1, &ends, SFD_CLOEXEC));
  // A reader that went away (Portsift --text | head) does not stop the scan half-way.
  ::signal(SIGPIPE, SIG_IGN);

  StoppablePause pause;
  PrintedTexts sink(out);
  PortScan scan(plan, pause, sink);
  Event done(true, false);
  sink.show(scan.firstText());
  // The scan thread's own: nothing it does may escape it.
  std::thread worker([&] {
    try {
      scan.run();
    } catch (...) {
    }
    done.set();
  });

  // Waits for the scan's end, then (without auto-close) for an end signal; an end signal
  // ends the wait at any time. Without a signal descriptor the scan's end ends it.
  bool scanDone = false;
  for (;;) {
    pollfd fds[2] = {{signals.get(), POLLIN, 0}, {scanDone ? -1 : done.handle(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) {
      // Taken, so the signal is no longer pending when the old mask comes back.
      signalfd_siginfo taken;
      [[maybe_unused]] const ssize_t n = ::read(signals.get(), &taken, sizeof taken);
      break;
    }
    if (fds[1].revents != 0) {
      scanDone = true;
      if (plan.autoClose || !signals.valid()) break;
    }
  }
  pause.stop();
  worker.join();
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return 0;
}

}  // namespace tpx::scanner
