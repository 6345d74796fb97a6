// The one fake of the API library for the programs' tests: every call is written down as
// text ("SetCalibrationPoint(100,0)") and answered from what the test set.
//
// Threads: the controller list, the display count and the call log are under the fake's
// lock, so a test may change the list (setControllers) and read the log while a program's
// thread calls; the other answers are set before the code under test runs.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "tpx/api/touch_library.h"
#include "tpx/platform/thread_annotations.h"
#include "tpx/protocol/report_modes.h"

namespace tpx::api::testing {

// Overrides log their call first and then answer from the public fields; driverPresent alone logs
// nothing. A handle is 100 plus the position in the current controller list, so after
// setControllers an old handle may stand for another name or for none. The answer queues are
// popped outside the lock, so the calls that consume them belong on one thread at a time.
class FakeTouchLibrary final : public TouchLibrary {
 public:
  explicit FakeTouchLibrary(std::vector<std::string> controllers = {"RS232_DEVICE0"})
      : controllers_(std::move(controllers)) {}

  // Set before the code under test runs.
  std::map<std::string, uint8_t> modes;  // report mode per controller name
  // Makes openController give kNoHandle even for a listed name; the call is still logged.
  bool openFails = false;
  uint8_t displayNumberAnswer = 0;
  Rect area{0, 0, 1024, 768};
  // One queue serves both calls, so a test that mixes them fills it in the order the code under
  // test will ask.
  std::deque<int32_t> ready;   // answers of CalCurrentPointReady / GetCalibrationData (1 or 0); then 0
  RawPoint point{1000, 2000};  // the point they give
  std::deque<bool> penUp;      // answers of IsPenUp; then false
  // When false, basePoint leaves the caller's variable untouched.
  bool basePointAnswer = true;
  BasePoint base{3968, 128};
  std::deque<std::string> replies;  // ReadBuffer contents; then nothing
  std::deque<bool> touched;         // QueryDisplayBeTouched; then false
  bool driverThere = true;

  void setControllers(std::vector<std::string> names) {
    MutexLock lock(mu_);
    controllers_ = std::move(names);
  }
  void setDisplays(uint8_t count) {
    MutexLock lock(mu_);
    displays_ = count;
  }
  std::vector<std::string> calls() const {
    MutexLock lock(mu_);
    return calls_;
  }
  // Empties the log alone; scripted answers, queues and stored modes stay as they are.
  void clearCalls() {
    MutexLock lock(mu_);
    calls_.clear();
  }
  // The calls whose text starts with `prefix`.
  std::vector<std::string> callsOf(const std::string& prefix) const {
    MutexLock lock(mu_);
    std::vector<std::string> out;
    // rfind from position 0 can match only at the start. The prefix should run up to the
    // parenthesis to keep names apart: "SetManualRight" picks up both SetManualRightEvent and
    // SetManualRightClick.
    for (const auto& c : calls_)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }

  uint8_t existControllers() override {
    MutexLock lock(mu_);
    calls_.push_back("GetExistControllers()");
    return static_cast<uint8_t>(controllers_.size());
  }
  // The default name RS232_DEVICE0 has 13 characters, so a bufferSize of 14 returns it and 13
  // returns an empty string. The call is logged either way.
  std::string controllerName(uint8_t n, uint8_t bufferSize) override {
    MutexLock lock(mu_);
    calls_.push_back(call("GetControllerName", n, bufferSize));
    // The library gives no name that does not fit with its terminating zero.
    if (n < 1 || n > controllers_.size() || controllers_[n - 1u].size() + 1 > bufferSize) return "";
    return controllers_[n - 1u];
  }
  int32_t openController(const std::string& name) override {
    MutexLock lock(mu_);
    calls_.push_back("OpenController(" + name + ")");
    // The handle comes from the position, not from the number in the name: a lone "USB_DEVICE0"
    // opens as 100. Of two equal names the first wins.
    for (size_t i = 0; i < controllers_.size(); ++i)
      if (controllers_[i] == name && !openFails) return 100 + static_cast<int32_t>(i);
    return kNoHandle;
  }
  void closeController(int32_t h) override { record(call("CloseController", h)); }
  uint8_t reportMode(int32_t h) override {
    MutexLock lock(mu_);
    calls_.push_back(call("GetReportMode", h));
    // The count check keeps operator[] from adding an entry for a controller whose mode was never
    // set.
    return modes.count(nameOf(h)) ? modes[nameOf(h)] : protocol::kDrawingMode;
  }
  void setReportMode(int32_t h, uint8_t mode) override {
    MutexLock lock(mu_);
    calls_.push_back(call("SetReportMode", h, mode));
    // Kept under the name, so the mode outlives closing and reopening the controller. A handle
    // outside the list stores it under the empty name.
    modes[nameOf(h)] = mode;
  }
  uint8_t displayNumber(int32_t h) override {
    record(call("GetDisplayNumber", h));
    return displayNumberAnswer;
  }
  uint8_t existDisplays() override {
    MutexLock lock(mu_);
    calls_.push_back("GetExistDisplays()");
    return displays_;
  }
  std::optional<Rect> displayArea(uint8_t index, uint8_t size) override {
    MutexLock lock(mu_);
    // One log entry covers both the name and the area lookup; size is only logged and does not
    // affect the answer. Every existing display has the same area, and with the default count of
    // one, index 2 gives nullopt.
    calls_.push_back(call("GetDisplayArea", index, size));
    return index >= 1 && index <= displays_ ? std::optional<Rect>(area) : std::nullopt;
  }
  void setCalibrationPoint(int32_t h, uint8_t target) override { record(call("SetCalibrationPoint", h, target)); }
  bool calibrationData(int32_t h, RawPoint& p) override {
    record(call("GetCalibrationData", h));
    // take() sets p in either case, to zeros when the answer is not 1.
    return take(p) == 1;
  }
  bool isPenUp(int32_t h) override {
    record(call("IsPenUp", h));
    if (penUp.empty()) return false;
    const bool up = penUp.front();
    penUp.pop_front();
    return up;
  }
  void saveCalibrationData(int32_t h, const CalibrationRecord& r) override {
    record(call("SaveCalibrationData", h, r[0].x, r[0].y, r[1].x, r[1].y, r[2].x, r[2].y));
  }
  bool basePoint(int32_t h, BasePoint& b) override {
    record(call("GetBasePoint", h));
    if (basePointAnswer) b = base;
    return basePointAnswer;
  }
  void setCalPoint(int32_t h, uint8_t index, int32_t unused, uint8_t count) override {
    record(call("SetCalPoint", h, index, unused, count));
  }
  int32_t calCurrentPointReady(int32_t h, RawPoint& p) override {
    record(call("CalCurrentPointReady", h));
    return take(p);
  }
  void storeCalibrationData(int32_t h) override { record(call("StoreCalibrationData", h)); }
  void flushReadBuffer(int32_t h) override { record(call("FlushReadBuffer", h)); }
  void writeBuffer(int32_t h, std::span<const uint8_t> bytes) override {
    std::string text;
    // Control bytes are left out to keep the log readable: 0x01, 'R', 0x0D is logged as
    // "WriteBuffer(100,R)" for handle 100. A test therefore cannot check the framing bytes here.
    for (uint8_t b : bytes)
      if (b >= 0x20) text.push_back(static_cast<char>(b));
    record("WriteBuffer(" + std::to_string(h) + "," + text + ")");
  }
  void readBuffer(int32_t h, std::span<uint8_t> buffer) override {
    // Logs the size asked for, not the length of the reply.
    record(call("ReadBuffer", h, buffer.size()));
    if (replies.empty()) return;
    const std::string r = replies.front();
    replies.pop_front();
    // Each read uses up one whole reply. What does not fit is lost, not kept for the next read,
    // and a short reply leaves the rest of the buffer unchanged.
    for (size_t i = 0; i < r.size() && i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(r[i]);
  }
  void askToSetDisplayNumber(uint8_t n) override { record(call("AskToSetDisplayNumber", n)); }
  bool queryDisplayBeTouched() override {
    record("QueryDisplayBeTouched()");
    if (touched.empty()) return false;
    const bool t = touched.front();
    touched.pop_front();
    return t;
  }
  bool driverPresent(int32_t) override { return driverThere; }
  void setManualRightEvent(int eventHandle) override { record(call("SetManualRightEvent", eventHandle)); }
  void setManualRightClick(bool on) override { record(call("SetManualRightClick", on ? 1 : 0)); }

 private:
  // Takes the lock itself, so methods that already hold mu_ push to calls_ directly instead.
  void record(std::string text) {
    MutexLock lock(mu_);
    calls_.push_back(std::move(text));
  }
  // With two controllers, 101 gives the second name and 102 an empty one. For h below 100 the
  // index is meaningless, which is why h is tested first.
  std::string nameOf(int32_t h) const TPX_REQUIRES(mu_) {
    const auto i = static_cast<size_t>(h - 100);
    return h >= 100 && i < controllers_.size() ? controllers_[i] : "";
  }
  // With ready = {0, 1} the first call gives 0 and a zero point, the second gives 1 and the set
  // point, and later ones give 0 again.
  int32_t take(RawPoint& p) {
    const int32_t r = ready.empty() ? 0 : ready.front();
    if (!ready.empty()) ready.pop_front();
    p = r == 1 ? point : RawPoint{};
    return r;
  }
  template <typename... Args>
  static std::string call(const char* name, Args... args) {
    std::ostringstream out;
    out << name << "(";
    // Counts arguments so that a comma precedes each but the first. The unary plus below promotes
    // uint8_t to int; without it the stream would print 65 as "A".
    int i = 0;
    ((out << (i++ ? "," : "") << +args), ...);
    out << ")";
    return out.str();
  }

  // Mutable so that the const readers of the log can lock it.
  mutable Mutex mu_;
  std::vector<std::string> controllers_ TPX_GUARDED_BY(mu_);
  uint8_t displays_ TPX_GUARDED_BY(mu_) = 1;
  std::vector<std::string> calls_ TPX_GUARDED_BY(mu_);
};

}  // namespace tpx::api::testing
