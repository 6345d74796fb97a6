// The simulated controller at work on a serial line: it answers the host's command frames
// and streams touch reports, with the faults a real line shows on demand.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controller_model.h"
#include "script.h"
#include "tpx/platform/events/event.h"
#include "tpx/platform/thread_annotations.h"
#include "tpx/platform/unique_fd.h"

namespace tpx::sim {

class SimulatedController {
 public:
  using Log = std::function<void(const std::string&)>;

  // line: the controller's end of the serial line (a pseudo-terminal master or a tty).
  SimulatedController(int line, ControllerModel model, Log log = {});
  ~SimulatedController();
  SimulatedController(const SimulatedController&) = delete;
  SimulatedController& operator=(const SimulatedController&) = delete;

  void start();
  void stop();

  // Touches. Drawing mode streams reports while touched and sends a lift report;
  // button mode sends one report per touch; after "MI" nothing is sent.
  void down(int x, int y);
  void move(int x, int y);
  void up();
  // A tap that stays put longer than the right-click time is a press-and-hold: the
  // controller sets its right-click indicator on the reports after that time.
  void tap(int x, int y, int durationMs = 60);
  void drag(int x1, int y1, int x2, int y2, int durationMs);

  // Bytes the controller sends of itself; false when the line took none of them for
  // kStallLimit (no host reading a pseudo-terminal) and the rest was dropped.
  bool sendNotice();
  bool sendRaw(const std::vector<uint8_t>& bytes);
  bool sendGarbage(int count);
  static constexpr std::chrono::seconds kStallLimit{2};
  // Drops the line: the controller stops reading and writing, then the hook (which closes
  // the line, so the host sees the hang-up) runs.
  void hangUp();
  void setHangUpHook(std::function<void()> hook) { hangUpHook_ = std::move(hook); }

  void setRate(int reportsPerSecond);  // 0: as fast as 9600 baud allows
  void setReplyDelay(int ms);
  void setRepliesEnabled(bool on);
  void setSplitReports(bool on);
  void setFormat(ReportFormat f);
  void setIdWord(const std::string& word);
  void setParameter(uint8_t p, uint16_t v);
  ReportMode reportMode();

  // Runs script actions in order; returns when the last one is done, or at the first that
  // cannot be carried out, with "line N: what went wrong" ("" when all went well).
  std::string run(const std::vector<Action>& actions);

  // The command frames received so far (the text between SOH and CR).
  std::vector<std::string> receivedFrames();
  // Waits until `count` frames have been received; false on time-out.
  bool waitForFrames(size_t count, int timeoutMs);
  // Reports written so far.
  size_t reportsSent();

 private:
  using Clock = std::chrono::steady_clock;
  struct PendingReply {
    Clock::time_point due;
    std::vector<uint8_t> bytes;
  };

  void readerLoop();
  void writerLoop();
  bool writeLine(const std::vector<uint8_t>& bytes, bool asReport);
  std::chrono::microseconds reportInterval() const TPX_REQUIRES(mu_);
  void sayLocked(const std::string& text) TPX_REQUIRES(mu_);

  int line_;
  Log log_;
  std::function<void()> hangUpHook_;
  Mutex mu_;
  Mutex writeMu_;  // one write on the line at a time
  ControllerModel model_ TPX_GUARDED_BY(mu_);
  std::condition_variable_any cv_;        // waits with a MutexLock on mu_
  std::condition_variable_any framesCv_;  // the same
  bool running_ TPX_GUARDED_BY(mu_) = false;
  bool hungUp_ TPX_GUARDED_BY(writeMu_) = false;
  std::thread reader_, writer_;
  Event stopEvent_{true, false};

  // Touch state.
  bool touching_ TPX_GUARDED_BY(mu_) = false;
  bool liftPending_ TPX_GUARDED_BY(mu_) = false;
  bool singlePending_ TPX_GUARDED_BY(mu_) = false;
  int x_ TPX_GUARDED_BY(mu_) = 0, y_ TPX_GUARDED_BY(mu_) = 0;
  int startX_ TPX_GUARDED_BY(mu_) = 0, startY_ TPX_GUARDED_BY(mu_) = 0;
  Clock::time_point touchStart_ TPX_GUARDED_BY(mu_){};
  Clock::time_point nextReport_ TPX_GUARDED_BY(mu_){};

  int rate_ TPX_GUARDED_BY(mu_) = 0;
  int replyDelayMs_ TPX_GUARDED_BY(mu_) = 0;
  bool repliesEnabled_ TPX_GUARDED_BY(mu_) = true;
  bool split_ TPX_GUARDED_BY(writeMu_) = false;
  std::vector<PendingReply> replies_ TPX_GUARDED_BY(mu_);
  std::vector<std::string> frames_ TPX_GUARDED_BY(mu_);
  size_t reportsSent_ TPX_GUARDED_BY(mu_) = 0;
  uint32_t noise_ TPX_GUARDED_BY(mu_) = 0x2545F491;
};

}  // namespace tpx::sim
