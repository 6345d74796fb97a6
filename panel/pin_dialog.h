// What the two pin assignment dialogs share: the marks over the sensor picture, numbered in
// the order the engineer clicks them, and "Set", which has the wiring applied by the outside
// program "sensor" and asks the settings window for a 5-point calibration.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <vector>

#include "core/outside.h"
#include "core/pin_assignment.h"
#include "link_label.h"

namespace tpx::panel {

struct MarkPlace {
  const char* name;     // Label1 ...
  QPoint at;            // top left of the mark on the dialog
  const char* caption;  // the electrode beside it, or null
  QPoint captionAt;
};

class PinDialog : public QDialog {
  Q_OBJECT

 public:
  std::vector<LinkLabel*> marks;
  QPushButton* Button1;

 signals:
  void fivePointCalibrationWanted();

 public slots:
  void FormShow();
  void Button1Click();

 protected:
  PinDialog(SensorWires wires, Outside& outside, QWidget* parent, const char* picture, QSize pictureSize,
            const std::vector<MarkPlace>& places, QPoint setAt);
  void markClick(size_t index);
  void showEvent(QShowEvent* event) override;

 private:
  Outside& outside_;
  PinMarks pins_;
};

}  // namespace tpx::panel
