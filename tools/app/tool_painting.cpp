/*
 * Gives the tools' windows one set of colours, one way to fit and centre text, and one calibration
 * target. Text is measured with the painter's current font, so a caller sets the result of
 * toolFont before it calls drawCentredText.
 */
#include "tool_painting.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <algorithm>

namespace tpx::tools {

namespace {
constexpr int kDotRadius = 5;
constexpr int kRingRadii[] = {10, 15};
constexpr int kPenWidth = 2;
constexpr int kLargestStretch = 4000;  // Qt's limit
}  // namespace

QColor colourOf(Colour colour) {
  switch (colour) {
    case Colour::Red: return QColor(255, 0, 0);
    case Colour::Yellow: return QColor(255, 255, 0);
    case Colour::Cyan: return QColor(0, 255, 255);
    case Colour::Blue: return QColor(0, 0, 255);
    case Colour::White: break;
  }
  return QColor(255, 255, 255);
}

QColor backgroundColour() { return QColor(128, 128, 128); }

QFont toolFont(int height, int width, const std::vector<QString>& lines, int room) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(std::max(1, height));
  font.setBold(true);
  const int natural = std::max(1, QFontMetrics(font).averageCharWidth());
  // Stretch is a percentage: a wanted width of 30 over a natural 12 gives 250.
  int stretch = std::clamp(100 * width / natural, 1, kLargestStretch);
  font.setStretch(stretch);
  int widest = 0;
  for (const QString& line : lines) widest = std::max(widest, QFontMetrics(font).horizontalAdvance(line));
  // One proportional correction: stretch 250 with a widest line of 1250 in a room of 1000 becomes
  // 200. The 64-bit product cannot overflow, and a room of 0 or less turns the limit off.
  if (room > 0 && widest > room) {
    stretch = std::max(1, static_cast<int>(static_cast<int64_t>(stretch) * room / widest));
    font.setStretch(stretch);
  }
  return font;
}

void drawCentredText(QPainter& painter, const QString& text, int x, int y) {
  const QFontMetrics metrics(painter.font());
  const int w = metrics.horizontalAdvance(text);
  // drawText expects the baseline, so the ascent is added to make y the top.
  painter.drawText(x - w / 2, y + metrics.ascent(), text);
}

void drawTarget(QPainter& painter, int x, int y, Colour colour) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(colourOf(colour), kPenWidth));
  painter.setBrush(Qt::white);
  painter.drawEllipse(QPointF(x, y), kDotRadius, kDotRadius);
  // Without this the rings would be filled too and paint over the dot.
  painter.setBrush(Qt::NoBrush);
  for (int r : kRingRadii) painter.drawEllipse(QPointF(x, y), r, r);
  painter.restore();
}

QRect targetBounds(int x, int y) {
  // 15 + 2 + 1 = 18 pixels each way, a square of 37 with the target's pixel in the middle.
  const int reach = kRingRadii[1] + kPenWidth + 1;
  return QRect(x - reach, y - reach, 2 * reach + 1, 2 * reach + 1);
}

}  // namespace tpx::tools
