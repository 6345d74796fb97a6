/*
 * Lets tests run the service's main function on a real thread and watch it from outside. Main
 * registers a handler and reports states through the host; the test waits for those states, sends
 * controls and finally joins. One mutex in each fake guards what both threads touch, and the
 * getters return copies, so a test can look while the service is still running.
 */
#include "service_fakes.h"

#include <algorithm>
#include <cstring>

namespace tpx::service::testing {

// Destroying a std::thread that is still joinable ends the program, so a test that leaves early
// must still join here. Main has to return by itself, or this waits forever.
FakeHost::~FakeHost() { joinMain(); }

svc::Error FakeHost::runDispatcher(std::string_view, std::function<void()> main) {
  startMain(std::move(main));
  joinMain();
  return svc::Error::Success;
}

// The previous thread must be joined before a second start, since assigning over a joinable
// std::thread terminates the program.
void FakeHost::startMain(std::function<void()> main) { main_ = std::thread(std::move(main)); }

void FakeHost::joinMain() {
  // The check makes a second join harmless, as when the destructor follows runDispatcher.
  if (main_.joinable()) main_.join();
}

bool FakeHost::registerHandler(std::string_view, std::function<void(uint32_t)> handler) {
  std::lock_guard lock(mu_);
  handler_ = std::move(handler);
  return true;
}

bool FakeHost::setStatus(const svc::Status& status) {
  std::lock_guard lock(mu_);
  // Repeated reports of one state are kept once: Running, Running, Stopped is stored as Running,
  // Stopped.
  if (states_.empty() || states_.back() != status.currentState) states_.push_back(status.currentState);
  changed_.notify_all();
  return true;
}

bool FakeHost::waitForState(svc::State state) {
  std::unique_lock lock(mu_);
  // Searches the whole history, so a state that has already been passed through counts and a quick
  // change cannot be missed. It also means that waiting for a state a second time returns at once.
  return changed_.wait_for(lock, std::chrono::seconds(10),
                           [&] { return std::find(states_.begin(), states_.end(), state) != states_.end(); });
}

void FakeHost::control(uint32_t code) {
  // The handler is copied under the lock and called without it, because a handler that reports a
  // status re-enters through setStatus, which takes the same mutex. Before registration the
  // control is dropped.
  std::function<void(uint32_t)> handler;
  {
    std::lock_guard lock(mu_);
    handler = handler_;
  }
  if (handler) handler(code);
}

std::vector<svc::State> FakeHost::states() {
  std::lock_guard lock(mu_);
  return states_;
}

void RecordingLog::trace(const std::string& line) {
  std::lock_guard lock(mu_);
  traces_.push_back(line);
}

void RecordingLog::event(uint32_t id, const std::vector<std::string>& texts) {
  std::lock_guard lock(mu_);
  events_.push_back(eventText(id, texts));
}

std::vector<std::string> RecordingLog::traces() {
  std::lock_guard lock(mu_);
  return traces_;
}

std::vector<std::string> RecordingLog::events() {
  std::lock_guard lock(mu_);
  return events_;
}

size_t RecordingLog::countTraces(const std::string& text) {
  std::lock_guard lock(mu_);
  // Counts lines, not occurrences: a line that holds the text twice counts once.
  return static_cast<size_t>(std::count_if(traces_.begin(), traces_.end(),
                                           [&](const std::string& t) { return t.find(text) != std::string::npos; }));
}

}  // namespace tpx::service::testing
