// What the calibration tools' logic asks of its window, and the texts the window shows.
#pragma once

#include <string>
#include <vector>

#include "message_file.h"
#include "targets.h"
#include "tpx/platform/desktop/sound.h"

namespace tpx::tools {

enum class Colour { White, Red, Yellow, Cyan, Blue };

enum class Timer { Targets = 576, Countdown = 581 };
inline constexpr int kTargetPeriodMs = 200;
inline constexpr int kCountdownPeriodMs = 500;
inline constexpr int kMatchingPeriodMs = 500;

class CalibrationScreen {
 public:
  virtual ~CalibrationScreen() = default;
  // Draws a target at a position of the display; it stays until the next repaintAll.
  virtual void drawTarget(Units position, Colour colour) = 0;
  // Brings the window to the front and gives it the keyboard focus.
  virtual void focus() = 0;
  // Repaints the whole window at once: the texts of the current state, no targets.
  virtual void repaintAll() = 0;
  virtual void startTimer(Timer timer, int periodMs) = 0;
  virtual void stopTimer(Timer timer) = 0;
  // Ends the window (its destruction then runs the run's end).
  virtual void destroy() = 0;
};

enum class ScreenState { Capturing = 1, Confirming = 2 };

// One line of text, centred on the window's middle, its top `dy` pixels below it.
struct TextLine {
  std::string text;
  Colour colour = Colour::White;
  int dy = 0;
  bool operator==(const TextLine&) const = default;
};

// The countdown runs from 21 to 0 in half-seconds.
inline constexpr int kCountdownTicks = 21;

// The texts of a calibration tool's window in a state.
std::vector<TextLine> screenTexts(Tool tool, ScreenState state, const Messages& messages, int timeoutCount);

}  // namespace tpx::tools
