/*
 * Plays the touch controller on a serial line with two threads. The reader feeds incoming bytes to
 * the model and queues the replies with their due times; the writer sends due replies and makes
 * reports from the current touch state. run() and the touch methods work in the caller's thread,
 * changing that state under mu_. writeMu_ guards the line itself, so that notices, raw bytes,
 * replies and reports do not mix.
 */
#include "simulated_controller.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace tpx::sim {
namespace {

// A touch that stays within this distance of where it began counts as a hold.
constexpr int kHoldTolerance = 32;
constexpr int kLineBaud = 9600;

std::string describeBytes(const std::vector<uint8_t>& bytes) {
  std::string out;
  for (uint8_t b : bytes) {
    if (b == 0x01)
      out += "<SOH>";
    else if (b == 0x0D)
      out += "<CR>";
    else if (b >= 0x20 && b < 0x7F)
      out += static_cast<char>(b);
    else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", b);
      out += hex;
    }
  }
  return out;
}

}  // namespace

SimulatedController::SimulatedController(int line, ControllerModel model, Log log)
    : line_(line), log_(std::move(log)), model_(std::move(model)) {
  // Writes wait in poll, so a line nobody reads holds them for a bounded time only.
  const int flags = ::fcntl(line_, F_GETFL);
  if (flags >= 0) ::fcntl(line_, F_SETFL, flags | O_NONBLOCK);
}

SimulatedController::~SimulatedController() { stop(); }

void SimulatedController::start() {
  MutexLock lock(mu_);
  if (running_) return;
  running_ = true;
  reader_ = std::thread([this] { readerLoop(); });
  writer_ = std::thread([this] { writerLoop(); });
}

void SimulatedController::stop() {
  {
    // The lock is let go before the joins, since both threads may need mu_ to finish.
    MutexLock lock(mu_);
    if (!running_) return;
    running_ = false;
  }
  // The reader watches only the event, the writer only running_ and cv_, so both signals are
  // needed.
  stopEvent_.set();
  cv_.notify_all();
  // hangUp() may have joined the reader already.
  if (reader_.joinable()) reader_.join();
  writer_.join();
}

// Callers hold mu_, which guards the rate and the model's format. Without a set rate, five bytes
// take 5 * 10 * 1000000 / 9600 = 5208 microseconds and ten take 10416.
std::chrono::microseconds SimulatedController::reportInterval() const {
  if (rate_ > 0) return std::chrono::microseconds(1000000 / rate_);
  // Ten bits a byte on an 8N1 line.
  const int bytes = model_.format() == ReportFormat::TenByte ? 10 : 5;
  return std::chrono::microseconds(bytes * 10 * 1000000 / kLineBaud);
}

// False means only that the line stalled. After a hang-up or another write error the bytes are
// dropped and it returns true, so a script runs on.
bool SimulatedController::writeLine(const std::vector<uint8_t>& bytes, bool asReport) {
  MutexLock lock(writeMu_);
  if (hungUp_) return true;
  // A split report goes out in pieces a little apart, as a busy UART may deliver it.
  const size_t pieces = asReport && split_ ? 3 : 1;
  // Rounded up, so three pieces are enough: 5 bytes go as 2, 2 and 1, and 10 as 4, 4 and 2.
  const size_t step = (bytes.size() + pieces - 1) / pieces;
  auto lastProgress = Clock::now();
  for (size_t off = 0; off < bytes.size(); off += step) {
    const size_t n = std::min(step, bytes.size() - off);
    size_t done = 0;
    while (done < n) {
      const ssize_t w = ::write(line_, bytes.data() + off + done, n - done);
      if (w > 0) {
        done += static_cast<size_t>(w);
        // The limit runs from the last bytes taken, so a slow host that keeps reading is not cut
        // off.
        lastProgress = Clock::now();
        continue;
      }
      if (w < 0 && (errno == EINTR || errno == EAGAIN)) {
        // Nobody reads the line (a pseudo-terminal no host has open): give up in bounded time.
        if (Clock::now() - lastProgress >= kStallLimit) {
          if (log_)
            log_("line: nothing taken for " + std::to_string(kStallLimit.count()) + " s, " +
                 std::to_string(bytes.size() - off - done) + " bytes dropped");
          return false;
        }
        pollfd p{line_, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      return true;  // the line is gone, as after a hang-up
    }
    if (pieces > 1 && off + step < bytes.size()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void SimulatedController::sayLocked(const std::string& text) {
  if (log_) log_(text);
}

void SimulatedController::readerLoop() {
  while (true) {
    pollfd fds[2] = {{stopEvent_.handle(), POLLIN, 0}, {line_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[0].revents) return;
    // Input is tested before the hang-up flags, so bytes still waiting are read first. Without the
    // pause below, poll would return at once while no host is there and the loop would spin.
    if (!(fds[1].revents & POLLIN)) {
      if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        // No host on the line right now (a pseudo-terminal nobody has open): look again soon.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      continue;
    }
    uint8_t buf[256];
    const ssize_t n = ::read(line_, buf, sizeof buf);
    if (n <= 0) continue;
    MutexLock lock(mu_);
    for (auto& ex : model_.receive(buf, static_cast<size_t>(n))) {
      frames_.push_back(ex.command);
      std::string line = "host: " + describeBytes({ex.command.begin(), ex.command.end()});
      if (ex.reply.empty())
        line += "   (no reply)";
      else if (!repliesEnabled_)
        line += "   (silent: replies off)";
      else
        line += "   reply: " + describeBytes(ex.reply) +
                (replyDelayMs_ ? " after " + std::to_string(replyDelayMs_) + "ms" : "");
      sayLocked(line);
      // The due time is fixed here, so a later change of the delay or of replies on|off leaves
      // queued replies as they are.
      if (!ex.reply.empty() && repliesEnabled_)
        replies_.push_back({Clock::now() + std::chrono::milliseconds(replyDelayMs_), std::move(ex.reply)});
    }
    framesCv_.notify_all();
    cv_.notify_all();
  }
}

void SimulatedController::writerLoop() {
  MutexLock lock(mu_);
  while (running_) {
    const auto now = Clock::now();
    // Replies that are due, oldest first.
    std::vector<std::vector<uint8_t>> dueReplies;
    for (auto it = replies_.begin(); it != replies_.end();) {
      if (it->due <= now) {
        dueReplies.push_back(std::move(it->bytes));
        it = replies_.erase(it);
      } else {
        ++it;
      }
    }
    std::vector<uint8_t> report;
    const bool active = model_.reportMode() != ReportMode::Inactive;
    // A pass makes at most one report, a waiting press before a lift. Each flag is cleared even
    // when the mode forbids the report, so that it does not go out late after a mode change.
    if (singlePending_) {
      singlePending_ = false;
      if (active) report = model_.encodeReport(x_, y_, true, false);
    } else if (liftPending_) {
      liftPending_ = false;
      if (active && model_.reportMode() == ReportMode::Drawing) report = model_.encodeReport(x_, y_, false, false);
    } else if (touching_ && model_.reportMode() == ReportMode::Drawing && now >= nextReport_) {
      // Only the present position is compared with the start: from x 1000, 1032 still counts as a
      // hold and 1033 does not.
      const bool still = std::abs(x_ - startX_) <= kHoldTolerance && std::abs(y_ - startY_) <= kHoldTolerance;
      const bool right = still && now - touchStart_ >= std::chrono::milliseconds(model_.rightClickTimeMs());
      report = model_.encodeReport(x_, y_, true, right);
      // Counted from now, not from the time missed, so a delayed writer does not send a burst to
      // catch up.
      nextReport_ = now + reportInterval();
    }
    if (!dueReplies.empty() || !report.empty()) {
      if (!report.empty()) ++reportsSent_;  // counted before it goes, so no record can come first
      // writeLine may block until the stall limit, and the reader and the touch methods need mu_
      // meanwhile. A notify in that time is missed, so continue looks at all the state again
      // before any wait.
      lock.unlock();
      for (const auto& r : dueReplies) writeLine(r, false);
      if (!report.empty()) writeLine(report, true);
      lock.lock();
      continue;
    }
    auto wake = Clock::time_point::max();
    for (const auto& r : replies_) wake = std::min(wake, r.due);
    if (touching_ && model_.reportMode() == ReportMode::Drawing) wake = std::min(wake, nextReport_);
    if (wake == Clock::time_point::max())
      cv_.wait(lock);
    else
      cv_.wait_until(lock, wake);
  }
}

void SimulatedController::down(int x, int y) {
  MutexLock lock(mu_);
  touching_ = true;
  x_ = startX_ = x;
  y_ = startY_ = y;
  touchStart_ = nextReport_ = Clock::now();
  if (model_.reportMode() == ReportMode::Button) singlePending_ = true;
  cv_.notify_all();
}

void SimulatedController::move(int x, int y) {
  MutexLock lock(mu_);
  // No wake is needed: the writer takes the newest position when the next report is due, and
  // positions in between are not sent.
  x_ = x;
  y_ = y;
}

void SimulatedController::up() {
  MutexLock lock(mu_);
  if (!touching_) return;
  touching_ = false;
  liftPending_ = true;
  cv_.notify_all();
}

void SimulatedController::tap(int x, int y, int durationMs) {
  down(x, y);
  std::this_thread::sleep_for(std::chrono::milliseconds(durationMs));
  up();
}

void SimulatedController::drag(int x1, int y1, int x2, int y2, int durationMs) {
  down(x1, y1);
  const auto start = Clock::now();
  const auto total = std::chrono::milliseconds(std::max(durationMs, 1));
  while (true) {
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
    // Held to the total so that the last fraction is exactly 1 and the drag ends on (x2, y2).
    // Halfway from 0 to 1000, f is 0.5 and x is 500.
    const auto elapsed = std::min<Clock::duration>(Clock::now() - start, total);
    const double f = std::chrono::duration<double>(elapsed) / std::chrono::duration<double>(total);
    move(x1 + static_cast<int>((x2 - x1) * f), y1 + static_cast<int>((y2 - y1) * f));
    if (elapsed >= total) break;
  }
  // Let the last position go out before the lift.
  std::chrono::microseconds interval;
  {
    MutexLock lock(mu_);
    interval = reportInterval();
  }
  std::this_thread::sleep_for(interval + std::chrono::milliseconds(1));
  up();
}

bool SimulatedController::sendNotice() { return writeLine(noticeBytes(), false); }

bool SimulatedController::sendRaw(const std::vector<uint8_t>& bytes) { return writeLine(bytes, false); }

bool SimulatedController::sendGarbage(int count) {
  std::vector<uint8_t> bytes;
  {
    MutexLock lock(mu_);
    for (int i = 0; i < count; ++i) {
      // A xorshift step: the same starting value gives the same noise, and zero would stay zero.
      // The remainder, 0 to 94, plus 0x20 gives 0x20 to 0x7E, so no SOH or CR can appear.
      noise_ ^= noise_ << 13;
      noise_ ^= noise_ >> 17;
      noise_ ^= noise_ << 5;
      bytes.push_back(static_cast<uint8_t>(0x20 + noise_ % 0x5F));
    }
  }
  return writeLine(bytes, false);
}

void SimulatedController::hangUp() {
  {
    // Taking writeMu_ lets a write in progress finish; from then on writeLine leaves the line
    // alone. The writer thread itself runs on until stop().
    MutexLock lock(writeMu_);
    if (hungUp_) return;
    hungUp_ = true;
  }
  // The reader must be off the line before the line is closed.
  stopEvent_.set();
  if (reader_.joinable()) reader_.join();
  if (hangUpHook_) hangUpHook_();
  if (log_) log_("line hung up");
}

void SimulatedController::setRate(int r) {
  MutexLock lock(mu_);
  rate_ = r;
}

void SimulatedController::setReplyDelay(int ms) {
  MutexLock lock(mu_);
  replyDelayMs_ = ms;
}

void SimulatedController::setRepliesEnabled(bool on) {
  MutexLock lock(mu_);
  repliesEnabled_ = on;
}

void SimulatedController::setSplitReports(bool on) {
  // writeLine reads split_ under writeMu_, not mu_, so the change falls between two messages.
  MutexLock wl(writeMu_);
  split_ = on;
}

void SimulatedController::setFormat(ReportFormat f) {
  MutexLock lock(mu_);
  model_.setFormat(f);
}

void SimulatedController::setIdWord(const std::string& word) {
  MutexLock lock(mu_);
  model_.setIdWord(word);
}

void SimulatedController::setParameter(uint8_t p, uint16_t v) {
  MutexLock lock(mu_);
  model_.setParameter(p, v);
}

ReportMode SimulatedController::reportMode() {
  MutexLock lock(mu_);
  return model_.reportMode();
}

std::vector<std::string> SimulatedController::receivedFrames() {
  MutexLock lock(mu_);
  return frames_;
}

bool SimulatedController::waitForFrames(size_t count, int timeoutMs) {
  MutexLock lock(mu_);
  // The deadline is fixed up front, so early wakes do not lengthen the wait. count is a total, not
  // what is new: after 3 frames, waiting for the next one means 4.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (frames_.size() < count)
    if (framesCv_.wait_until(lock, deadline) == std::cv_status::timeout) return frames_.size() >= count;
  return true;
}

size_t SimulatedController::reportsSent() {
  MutexLock lock(mu_);
  return reportsSent_;
}

std::string SimulatedController::run(const std::vector<Action>& actions) {
  using K = Action::Kind;
  for (const auto& a : actions) {
    // Indexed below without checks: parseScriptLine fills numbers as each kind needs, and a list
    // built otherwise must do the same.
    const auto& n = a.numbers;
    bool sent = true;
    switch (a.kind) {
      case K::Tap:
      case K::Hold: tap(n[0], n[1], a.durationMs); break;
      case K::Drag: drag(n[0], n[1], n[2], n[3], a.durationMs); break;
      case K::Down: down(n[0], n[1]); break;
      case K::Move: move(n[0], n[1]); break;
      case K::Up: up(); break;
      case K::Wait: std::this_thread::sleep_for(std::chrono::milliseconds(a.durationMs)); break;
      case K::Notice: sent = sendNotice(); break;
      case K::Format: setFormat(a.format); break;
      case K::Id: setIdWord(a.text); break;
      case K::Param: setParameter(static_cast<uint8_t>(n[0]), static_cast<uint16_t>(n[1])); break;
      case K::Rate: setRate(n[0]); break;
      case K::ReplyDelay: setReplyDelay(a.durationMs); break;
      case K::Replies: setRepliesEnabled(a.flag); break;
      case K::Split: setSplitReports(a.flag); break;
      case K::Garbage: sent = sendGarbage(n[0]); break;
      case K::Raw: sent = sendRaw(a.bytes); break;
      case K::Say:
        if (log_) log_(a.text);
        break;
      case K::Hangup: hangUp(); break;
    }
    // Only notice, garbage and raw can end a script here; the writer drops a touch report that
    // stalls, and the script goes on.
    if (!sent)
      return "line " + std::to_string(a.line) + ": the serial line took nothing for " +
             std::to_string(kStallLimit.count()) + " s; is a host reading it?";
  }
  return {};
}

}  // namespace tpx::sim
