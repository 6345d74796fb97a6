// The library, a window and a player for the tools' logic tests: the programs' one fake of
// the library, and a window and sounds that record what they were asked.
#pragma once

#include <deque>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "calibration_run.h"
#include "matching_run.h"
#include "tpx/api/testing/fake_touch_library.h"
#include "tpx/testing/recording_player.h"

namespace tpx::tools::testing {

using FakeLibrary = api::testing::FakeTouchLibrary;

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
