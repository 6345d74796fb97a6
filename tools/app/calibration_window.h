// The window of both calibration tools: over one display, grey, the state's texts, and the
// targets the run draws. Its timers drive the run; the left button's release and Esc reach
// it; its close ends the program (whose end steps then end the run).
#pragma once

#include <QTimer>
#include <QWidget>
#include <vector>

#include "calibration_run.h"
#include "tools_api.h"

namespace tpx::tools {

class CalibrationWindow final : public QWidget, public CalibrationScreen {
  Q_OBJECT

 public:
  // `keepFocus`: a 200 ms timer keeps bringing the window to the front and giving it the
  // keyboard focus while it is open (the three-point tool).
  CalibrationWindow(TouchLibrary& lib, bool keepFocus);
  void setRun(CalibrationRun* run) { run_ = run; }

  void drawTarget(Units position, Colour colour) override;
  void focus() override;
  void repaintAll() override;
  void startTimer(Timer timer, int periodMs) override;
  void stopTimer(Timer timer) override;
  void destroy() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct Mark {
    QPoint pixel;
    Colour colour;
  };
  QSize displaySize(uint8_t nameBufferSize) const;
  QTimer& timerOf(Timer timer) { return timer == Timer::Targets ? targetTimer_ : countdownTimer_; }

  TouchLibrary& lib_;
  CalibrationRun* run_ = nullptr;
  QTimer targetTimer_, countdownTimer_, focusTimer_;
  std::vector<Mark> marks_;  // the targets drawn since the last full repaint
};

}  // namespace tpx::tools
