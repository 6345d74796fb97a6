// A TouchLibrary, a window and a player for the tools' logic tests: every library call is
// written down as text ("SetCalibrationPoint(100,0)"), the answers come from fields the
// test sets, and the window and the sounds record what they were asked.
#pragma once

#include <deque>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "calibration_run.h"
#include "matching_run.h"
#include "tpx/testing/recording_player.h"

namespace tpx::tools::testing {

class FakeLibrary final : public TouchLibrary {
 public:
  std::vector<std::string> calls;
  std::vector<std::string> controllers = {"RS232_DEVICE0"};
  std::map<std::string, uint8_t> modes;  // report mode per controller name
  bool openFails = false;
  uint8_t displayNumberAnswer = 0;
  uint8_t displays = 1;
  Rect area{0, 0, 1024, 768};
  std::deque<int32_t> ready;   // answers of CalCurrentPointReady / GetCalibrationData (1 or 0); then 0
  RawPoint point{1000, 2000};  // the point they give
  std::deque<bool> penUp;      // answers of IsPenUp; then false
  bool basePointAnswer = true;
  BasePoint base{3968, 128};
  std::deque<std::string> replies;  // ReadBuffer contents; then nothing
  std::deque<bool> touched;         // QueryDisplayBeTouched; then false
  bool driverThere = true;

  // The calls whose text starts with `prefix`.
  std::vector<std::string> callsOf(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }

  uint8_t existControllers() override {
    calls.push_back("GetExistControllers()");
    return static_cast<uint8_t>(controllers.size());
  }
  std::string controllerName(uint8_t n, uint8_t bufferSize) override {
    calls.push_back(call("GetControllerName", n, bufferSize));
    return n >= 1 && n <= controllers.size() ? controllers[n - 1u] : "";
  }
  int32_t openController(const std::string& name) override {
    calls.push_back("OpenController(" + name + ")");
    for (size_t i = 0; i < controllers.size(); ++i)
      if (controllers[i] == name && !openFails) return 100 + static_cast<int32_t>(i);
    return kNoHandle;
  }
  void closeController(int32_t h) override { calls.push_back(call("CloseController", h)); }
  uint8_t reportMode(int32_t h) override {
    calls.push_back(call("GetReportMode", h));
    return modes.count(nameOf(h)) ? modes[nameOf(h)] : kDrawingMode;
  }
  void setReportMode(int32_t h, uint8_t mode) override {
    calls.push_back(call("SetReportMode", h, mode));
    modes[nameOf(h)] = mode;
  }
  uint8_t displayNumber(int32_t h) override {
    calls.push_back(call("GetDisplayNumber", h));
    return displayNumberAnswer;
  }
  uint8_t existDisplays() override {
    calls.push_back("GetExistDisplays()");
    return displays;
  }
  std::optional<Rect> displayArea(uint8_t index, uint8_t size) override {
    calls.push_back(call("GetDisplayArea", index, size));
    return index >= 1 && index <= displays ? std::optional<Rect>(area) : std::nullopt;
  }
  void setCalibrationPoint(int32_t h, uint8_t target) override {
    calls.push_back(call("SetCalibrationPoint", h, target));
  }
  bool calibrationData(int32_t h, RawPoint& p) override {
    calls.push_back(call("GetCalibrationData", h));
    return take(p) == 1;
  }
  bool isPenUp(int32_t h) override {
    calls.push_back(call("IsPenUp", h));
    if (penUp.empty()) return false;
    const bool up = penUp.front();
    penUp.pop_front();
    return up;
  }
  void saveCalibrationData(int32_t h, const CalibrationRecord& r) override {
    calls.push_back(call("SaveCalibrationData", h, r[0].x, r[0].y, r[1].x, r[1].y, r[2].x, r[2].y));
  }
  bool basePoint(int32_t h, BasePoint& b) override {
    calls.push_back(call("GetBasePoint", h));
    if (basePointAnswer) b = base;
    return basePointAnswer;
  }
  void setCalPoint(int32_t h, uint8_t index, int32_t unused, uint8_t count) override {
    calls.push_back(call("SetCalPoint", h, index, unused, count));
  }
  int32_t calCurrentPointReady(int32_t h, RawPoint& p) override {
    calls.push_back(call("CalCurrentPointReady", h));
    return take(p);
  }
  void storeCalibrationData(int32_t h) override { calls.push_back(call("StoreCalibrationData", h)); }
  void flushReadBuffer(int32_t h) override { calls.push_back(call("FlushReadBuffer", h)); }
  void writeBuffer(int32_t h, std::span<const uint8_t> bytes) override {
    std::string text;
    for (uint8_t b : bytes)
      if (b >= 0x20) text.push_back(static_cast<char>(b));
    calls.push_back("WriteBuffer(" + std::to_string(h) + "," + text + ")");
  }
  void readBuffer(int32_t h, std::span<uint8_t> buffer) override {
    calls.push_back(call("ReadBuffer", h, buffer.size()));
    if (replies.empty()) return;
    const std::string r = replies.front();
    replies.pop_front();
    for (size_t i = 0; i < r.size() && i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(r[i]);
  }
  void askToSetDisplayNumber(uint8_t n) override { calls.push_back(call("AskToSetDisplayNumber", n)); }
  bool queryDisplayBeTouched() override {
    calls.push_back("QueryDisplayBeTouched()");
    if (touched.empty()) return false;
    const bool t = touched.front();
    touched.pop_front();
    return t;
  }
  bool driverPresent(int32_t) override { return driverThere; }

 private:
  std::string nameOf(int32_t h) const {
    const auto i = static_cast<size_t>(h - 100);
    return h >= 100 && i < controllers.size() ? controllers[i] : "";
  }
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
    int i = 0;
    ((out << (i++ ? "," : "") << +args), ...);
    out << ")";
    return out.str();
  }
};

class FakeScreen final : public CalibrationScreen {
 public:
  struct Drawn {
    Units position;
    Colour colour;
    bool operator==(const Drawn&) const = default;
  };
  std::vector<Drawn> drawn;
  int repaints = 0, focuses = 0;
  std::map<Timer, bool> running;
  bool destroyed = false;

  void drawTarget(Units position, Colour colour) override { drawn.push_back({position, colour}); }
  void focus() override { ++focuses; }
  void repaintAll() override { ++repaints; }
  void startTimer(Timer t, int) override { running[t] = true; }
  void stopTimer(Timer t) override { running[t] = false; }
  void destroy() override { destroyed = true; }
};

class FakeMatchingWindow final : public MatchingWindow {
 public:
  std::vector<uint8_t> shown;
  bool timerRunning = false, destroyed = false;
  void showDisplay(uint8_t index) override { shown.push_back(index); }
  void startTimer(int) override { timerRunning = true; }
  void stopTimer() override { timerRunning = false; }
  void destroy() override { destroyed = true; }
};

}  // namespace tpx::tools::testing
