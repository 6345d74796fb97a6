/*
 * Covers one display at a time with a grey window showing that display's number and two lines of
 * instructions, and hands timer ticks and Esc to the run. The run steers the window back through
 * showDisplay, the timer calls and destroy. Painting takes the number from the run's current
 * display, not from showDisplay's index, so the two must agree when the repaint happens.
 */
#include "matching_window.h"

#include <QKeyEvent>
#include <QPainter>

#include "program_support.h"
#include "tool_painting.h"

namespace tpx::tools {

namespace {
constexpr uint8_t kPaintNameBuffer = 25;
constexpr uint8_t kMoveNameBuffer = 30;
constexpr int kNumberSize = 120, kTextSize = 30;
// Offsets of each text's top from the display's centre: at 1080 pixels high, the number starts at
// 540 - 250 = 290.
constexpr int kNumberDy = -250, kTouchDy = -30, kEscDy = 30;
constexpr const char* kTouchText = "Touch me to match.";
constexpr const char* kEscText = "Press [ESC] to abort.";
}  // namespace

ScreenpairWindow::ScreenpairWindow(TouchLibrary& lib, MatchingRun& run) : lib_(lib), run_(run) {
  setObjectName("ScreenpairWindow");
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  // Qt no longer clears the background, so paintEvent must fill the whole window itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::ArrowCursor);
  setFocusPolicy(Qt::StrongFocus);
  timer_.setObjectName("timer576");
  connect(&timer_, &QTimer::timeout, this, [this] { run_.onTick(); });
}

void ScreenpairWindow::showDisplay(uint8_t index) {
  if (const auto rect = lib_.displayArea(index, kMoveNameBuffer)) showOverDisplay(*this, *rect);
  repaint();
}

void ScreenpairWindow::destroy() {
  timer_.stop();
  close();
}

void ScreenpairWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), backgroundColour());
  const auto area = lib_.displayArea(run_.currentDisplay(), kPaintNameBuffer);
  // Without a display area the texts are laid out in the window's own size.
  const QSize display = area ? QSize(area->width(), area->height()) : size();
  const int cx = display.width() / 2, cy = display.height() / 2;
  const QString number = QString::number(run_.currentDisplay());
  painter.setFont(toolFont(kNumberSize, kNumberSize, {number}, display.width()));
  painter.setPen(colourOf(Colour::Blue));
  drawCentredText(painter, number, cx, cy + kNumberDy);
  painter.setFont(toolFont(kTextSize, kTextSize, {kTouchText, kEscText}, display.width()));
  painter.setPen(colourOf(Colour::White));
  drawCentredText(painter, kTouchText, cx, cy + kTouchDy);
  painter.setPen(colourOf(Colour::Red));
  drawCentredText(painter, kEscText, cx, cy + kEscDy);
}

void ScreenpairWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) run_.onEscape();
}

}  // namespace tpx::tools
