// The four-wire pin assignment dialog: marks at the middle of the sensor picture's four
// edges (the bus bars).
#pragma once

#include "pin_dialog.h"

namespace tpx::panel {

class TForm4 : public PinDialog {
  Q_OBJECT

 public:
  TForm4(Outside& outside, QWidget* parent);

 public slots:
  void Label1Click();
  void Label2Click();
  void Label3Click();
  void Label4Click();
};

}  // namespace tpx::panel
