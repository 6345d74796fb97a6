/*
 * Builds the marks over the sensor picture and runs one numbering round for each showing. The
 * deferred FormShow clears the numbers, markClick writes new ones into the marks, and Set turns
 * them into a wiring switch or a failure message. The constructor connects the Set button alone,
 * so a derived class has to route the marks' clicks to markClick.
 */
#include "pin_dialog.h"

#include <QLabel>
#include <QTimer>

#include "tpx/platform/desktop/message_box.h"

namespace tpx::panel {

PinDialog::PinDialog(SensorWires wires, Outside& outside, QWidget* parent, const char* picture, QSize pictureSize,
                     const std::vector<MarkPlace>& places, QPoint setAt)
    : QDialog(parent), outside_(outside), pins_(wires) {
  setAutoFillBackground(true);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);

  auto* sensor = new QLabel(this);
  sensor->setObjectName("Image1");
  sensor->setPixmap(QIcon(picture).pixmap(pictureSize));
  sensor->setGeometry(QRect(QPoint(0, 0), pictureSize));

  QFont markFont = font();
  markFont.setBold(true);
  markFont.setPixelSize(32);
  QFont captionFont = font();
  captionFont.setPointSize(7);
  for (size_t i = 0; i < places.size(); ++i) {
    const MarkPlace& place = places[i];
    if (place.caption) {
      auto* caption = new QLabel(place.caption, this);
      caption->setFont(captionFont);
      caption->move(place.captionAt);
    }
    auto* mark = new LinkLabel("?", this);
    mark->setObjectName(place.name);
    mark->setFont(markFont);
    QPalette red = mark->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    mark->setPalette(red);
    mark->setAttribute(Qt::WA_TranslucentBackground);
    mark->setAlignment(Qt::AlignCenter);
    mark->setGeometry(QRect(place.at, QSize(30, 36)));
    // The position in marks equals the row in places, and markClick uses that same index for
    // PinMarks; reordering the rows would change which electrodes are summed.
    marks.push_back(mark);
  }
  Button1 = new QPushButton("Set", this);
  Button1->setObjectName("Button1");
  Button1->move(setAt);
  connect(Button1, &QPushButton::clicked, this, &PinDialog::Button1Click);
}

void PinDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // After the dialog is on the screen, so its message box stands over it.
  QTimer::singleShot(0, this, &PinDialog::FormShow);
}

void PinDialog::FormShow() {
  pins_.reset();
  for (auto* mark : marks) mark->setText("?");
  ui::messageBox("Disconnect the cable of touch sensor.", "Message");
}

void PinDialog::markClick(size_t index) {
  // PinMarks gives nothing for an index outside its marks, and the label lookup is then skipped.
  if (const auto number = pins_.click(index)) marks[index]->setText(QString::number(*number));
}

void PinDialog::Button1Click() {
  const auto wiring = pins_.wiringSwitch();
  if (!wiring) {
    ui::messageBox("Pin Define Fail!!", "Message");
    hide();
    return;
  }
  outside_.start(sensorWiring(*wiring));
  ui::messageBox("Pin Define OK!! Please Connect cable.", "Message");
  hide();
  // Emitted last, once the wiring program has been started and the dialog hidden, so a calibration
  // started by a receiver follows "sensor".
  emit fivePointCalibrationWanted();
}

}  // namespace tpx::panel
