// A label that acts on a click: the settings window's document links (blue, underlined)
// and the pin dialogs' marks.
#pragma once

#include <QLabel>

namespace tpx::panel {

class LinkLabel : public QLabel {
  Q_OBJECT

 public:
  explicit LinkLabel(const QString& text, QWidget* parent = nullptr);
  // Blue and underlined, with a pointing-hand cursor.
  void styleAsLink();

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace tpx::panel
