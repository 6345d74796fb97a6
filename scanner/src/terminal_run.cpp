#include "terminal_run.h"

#include <poll.h>

#include <cerrno>
#include <thread>

#include "system_io.h"
#include "tpx/platform/events/end_signals.h"
#include "tpx/platform/events/event.h"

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
  // The end signals are taken here; the scan thread started below inherits their mask.
  EndSignals ends;

  Latch closing;
  PrintedTexts sink(out);
  PortScan scan(plan, Clock::real(), closing, sink);
  Event done(true, false);
  sink.show(scan.firstText());
  // The scan thread's own: nothing it does may escape it.
  std::thread worker([&] {
    try {
      scan.run();
    } catch (...) {}
    done.set();
  });

  // Waits for the scan's end, then (without auto-close) for an end signal; an end signal
  // ends the wait at any time. Without a signal descriptor the scan's end ends it.
  bool scanDone = false;
  for (;;) {
    pollfd fds[2] = {{ends.handle(), POLLIN, 0}, {scanDone ? -1 : done.handle(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0 && ends.take() != 0) break;
    if (fds[1].revents != 0) {
      scanDone = true;
      if (plan.autoClose || ends.handle() < 0) break;
    }
  }
  closing.set();
  worker.join();
  return 0;
}

}  // namespace tpx::scanner
