// The five-wire pin assignment dialog: marks at the four corners and the centre (the fifth
// wire) of the sensor picture.
#pragma once

#include "pin_dialog.h"

namespace tpx::panel {

class TForm3 : public PinDialog {
  Q_OBJECT

 public:
  TForm3(Outside& outside, QWidget* parent);

 public slots:
  void Label1Click();
  void Label2Click();
  void Label3Click();
  void Label4Click();
  void Label5Click();
};

}  // namespace tpx::panel
