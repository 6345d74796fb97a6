/*
 * Shows a calibration run on the screen and passes timer ticks, left-button releases and Escape
 * back to it. The run decides what happens; the window keeps only the marks drawn so far, so that
 * it can paint them again. Its handlers do nothing while no run is set.
 */
#include "calibration_window.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "tool_painting.h"

namespace tpx::tools {

namespace {
constexpr uint8_t kPaintNameBuffer = 25;
constexpr uint8_t kTargetNameBuffer = 30;
constexpr int kFocusPeriodMs = 200;
constexpr int kFontUnit = 10;           // text height and width are 10 times the font factor
constexpr int kTextMarginPercent = 96;  // of the window's width a text line may take
}  // namespace

CalibrationWindow::CalibrationWindow(TouchLibrary& lib, bool keepFocus) : lib_(lib) {
  setObjectName("CalibrationWindow");
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  // Tells Qt not to erase the background first, so paintEvent() must fill the whole area itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::ArrowCursor);
  setFocusPolicy(Qt::StrongFocus);
  targetTimer_.setObjectName("timer576");
  countdownTimer_.setObjectName("timer581");
  connect(&targetTimer_, &QTimer::timeout, this, [this] {
    if (run_) run_->onTargetTick();
  });
  connect(&countdownTimer_, &QTimer::timeout, this, [this] {
    if (run_) run_->onCountdownTick();
  });
  // Brings the window back to the front every 200 ms in case another one has covered it or taken
  // the keyboard.
  if (keepFocus) {
    connect(&focusTimer_, &QTimer::timeout, this, [this] { focus(); });
    focusTimer_.start(kFocusPeriodMs);
  }
}

// Asks the library each time, so a changed display size is followed. Without a run or a known
// display, the window's own size stands in.
QSize CalibrationWindow::displaySize(uint8_t nameBufferSize) const {
  if (!run_) return size();
  const auto rect = lib_.displayArea(run_->displayIndex(), nameBufferSize);
  return rect ? QSize(rect->width(), rect->height()) : size();
}

// Keeps one mark per pixel: drawing a position again in another colour replaces the old mark
// instead of adding a second. The mark is stored before the repaint because paintEvent() draws
// from the list. repaint() paints at once and is limited to the target's bounds.
void CalibrationWindow::drawTarget(Units position, Colour colour) {
  const QSize display = displaySize(kTargetNameBuffer);
  const Pixel p = pixelOf(position, display.width(), display.height());
  const QPoint pixel(p.x, p.y);
  std::erase_if(marks_, [&](const Mark& m) { return m.pixel == pixel; });
  marks_.push_back({pixel, colour});
  repaint(targetBounds(p.x, p.y));
}

void CalibrationWindow::focus() {
  if (!isVisible()) return;
  raise();
  activateWindow();
  setFocus(Qt::OtherFocusReason);
}

// Forgets the marks first, so only the background and the run's texts come back.
void CalibrationWindow::repaintAll() {
  marks_.clear();
  repaint();
}

void CalibrationWindow::startTimer(Timer timer, int periodMs) { timerOf(timer).start(periodMs); }
void CalibrationWindow::stopTimer(Timer timer) { timerOf(timer).stop(); }

// Stops the timers before closing, so that no later tick reaches the run.
void CalibrationWindow::destroy() {
  targetTimer_.stop();
  countdownTimer_.stop();
  focusTimer_.stop();
  close();
}

void CalibrationWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), backgroundColour());
  if (!run_) return;
  const QSize display = displaySize(kPaintNameBuffer);
  const int cx = display.width() / 2, cy = display.height() / 2;
  const auto lines = run_->texts();
  std::vector<QString> texts;
  for (const TextLine& line : lines) texts.push_back(QString::fromUtf8(line.text));
  const int unit = kFontUnit * run_->messages().fontFactor;
  // The font is chosen for all the lines together, with a width limit: on a display 1920 pixels
  // wide, 1920 * 96 / 100 = 1843 pixels.
  painter.setFont(toolFont(unit, unit, texts, display.width() * kTextMarginPercent / 100));
  for (size_t i = 0; i < lines.size(); ++i) {
    painter.setPen(colourOf(lines[i].colour));
    drawCentredText(painter, texts[i], cx, cy + lines[i].dy);
  }
  // Painted last, so targets lie over the text. The full name is needed because the member
  // drawTarget() hides the free function.
  for (const Mark& m : marks_) tpx::tools::drawTarget(painter, m.pixel.x(), m.pixel.y(), m.colour);
}

// Acts on the release, not the press, so a touch counts when it is lifted.
void CalibrationWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (run_ && event->button() == Qt::LeftButton) run_->onLeftButtonUp();
}

void CalibrationWindow::keyPressEvent(QKeyEvent* event) {
  if (run_ && event->key() == Qt::Key_Escape) run_->onEscape();
}

}  // namespace tpx::tools
