/*
 * Emits clicked when the left button is released inside the label, so dragging off before letting
 * go cancels the click.
 */
#include "link_label.h"

#include <QMouseEvent>

namespace tpx::panel {

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { setCursor(Qt::PointingHandCursor); }

void LinkLabel::styleAsLink() {
  // A copy is changed and set back, which keeps the font's other attributes.
  QFont underlined = font();
  underlined.setUnderline(true);
  setFont(underlined);
  QPalette blue = palette();
  blue.setColor(QPalette::WindowText, Qt::blue);
  setPalette(blue);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
  QLabel::mouseReleaseEvent(event);
}

}  // namespace tpx::panel
