// Screenpair's window: over the display being matched (not kept on top), its number in
// blue and what to do. Its timer drives the run; Esc moves on.
#pragma once

#include <QTimer>
#include <QWidget>

#include "matching_run.h"
#include "tools_api.h"

namespace tpx::tools {

class ScreenpairWindow final : public QWidget, public MatchingWindow {
  Q_OBJECT

 public:
  ScreenpairWindow(TouchLibrary& lib, MatchingRun& run);

  void showDisplay(uint8_t index) override;
  void startTimer(int periodMs) override { timer_.start(periodMs); }
  void stopTimer() override { timer_.stop(); }
  void destroy() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TouchLibrary& lib_;
  MatchingRun& run_;
  QTimer timer_;
};

}  // namespace tpx::tools
