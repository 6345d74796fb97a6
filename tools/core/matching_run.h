// Screenpair's logic: every controller in drawing mode while it runs, one display after the
// other armed for "the next controller touched lies here", and the report modes given back
// at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "screen.h"
#include "tools_api.h"

namespace tpx::tools {

class MatchingWindow {
 public:
  virtual ~MatchingWindow() = default;
  // Moves the window over display `index` (from 1) and repaints it.
  virtual void showDisplay(uint8_t index) = 0;
  virtual void startTimer(int periodMs) = 0;
  virtual void stopTimer() = 0;
  virtual void destroy() = 0;
};

class MatchingRun {
 public:
  explicit MatchingRun(TouchLibrary& lib) : lib_(lib) {}

  // Puts every controller into drawing mode (saving its mode), counts the displays and
  // arms the first. False when there is no display: the modes are then already back.
  bool start();
  // The window is up over display 1: its timer starts.
  void onWindowCreated(MatchingWindow& window);
  // Timer 576 every 500 ms: a touch matched the current display, so on to the next.
  void onTick();
  // Esc: on to the next display without matching this one.
  void onEscape() { advance(); }
  // Gives every controller its report mode back (once).
  void restoreReportModes();

  uint8_t currentDisplay() const { return current_; }
  uint8_t displayCount() const { return count_; }

 private:
  void advance();

  struct Saved {
    std::string name;
    uint8_t mode;
  };
  TouchLibrary& lib_;
  MatchingWindow* window_ = nullptr;
  std::vector<Saved> saved_;
  uint8_t count_ = 0;
  uint8_t current_ = 1;
  bool ended_ = false;
};

}  // namespace tpx::tools
