/*
 * Sets up the five-wire pin dialog by handing the shared base its picture, size and five marks,
 * then passes each mark's click on to markClick with that mark's position in the list.
 */
#include "Unit3.h"

namespace tpx::panel {

// The order of the marks is significant: for five wires xMarks takes positions 0 and 4 as the X
// pair. Numbering the marks 1 to 5 in list order gives 1 + 5 = 6, which selects "-W1".
TForm3::TForm3(Outside& outside, QWidget* parent)
    : PinDialog(SensorWires::Five, outside, parent, ":/panel/sensor5.svg", QSize(213, 170),
                {
                    {"Label1", {152, 12}, "UR (X-)", {150, 2}},
                    {"Label2", {152, 104}, "LR (Y-)", {150, 140}},
                    {"Label3", {92, 58}, nullptr, {}},
                    {"Label4", {32, 12}, "UL (Y+)", {28, 2}},
                    {"Label5", {32, 104}, "LL (X+)", {28, 140}},
                },
                {70, 176}) {
  setObjectName("Form3");
  setWindowTitle("5W Pin Assign");
  setFixedSize(213, 208);
  connect(marks[0], &LinkLabel::clicked, this, &TForm3::Label1Click);
  connect(marks[1], &LinkLabel::clicked, this, &TForm3::Label2Click);
  connect(marks[2], &LinkLabel::clicked, this, &TForm3::Label3Click);
  connect(marks[3], &LinkLabel::clicked, this, &TForm3::Label4Click);
  connect(marks[4], &LinkLabel::clicked, this, &TForm3::Label5Click);
}

void TForm3::Label1Click() { markClick(0); }
void TForm3::Label2Click() { markClick(1); }
void TForm3::Label3Click() { markClick(2); }
void TForm3::Label4Click() { markClick(3); }
void TForm3::Label5Click() { markClick(4); }

}  // namespace tpx::panel
