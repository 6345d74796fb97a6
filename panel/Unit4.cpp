/*
 * Sets up the four-wire pin dialog on the same base as the five-wire one, with four marks whose
 * clicks reach markClick by list position.
 */
#include "Unit4.h"

namespace tpx::panel {

// Keep the order right, top, left, bottom: for four wires xMarks adds positions 0 and 2. Numbering
// the marks 1 to 4 in list order gives 1 + 3 = 4, which selects "-W3".
TForm4::TForm4(Outside& outside, QWidget* parent)
    : PinDialog(SensorWires::Four, outside, parent, ":/panel/sensor4.svg", QSize(229, 196),
                {
                    {"Label1", {192, 70}, "LL (X+)", {190, 108}},
                    {"Label2", {100, 0}, "UL (Y+)", {134, 12}},
                    {"Label3", {8, 70}, "UR (X-)", {4, 108}},
                    {"Label4", {66, 144}, "LR (Y-)", {126, 158}},
                },
                {78, 204}) {
  setObjectName("Form4");
  setWindowTitle("4W Pin Assign");
  resize(229, 240);
  connect(marks[0], &LinkLabel::clicked, this, &TForm4::Label1Click);
  connect(marks[1], &LinkLabel::clicked, this, &TForm4::Label2Click);
  connect(marks[2], &LinkLabel::clicked, this, &TForm4::Label3Click);
  connect(marks[3], &LinkLabel::clicked, this, &TForm4::Label4Click);
}

void TForm4::Label1Click() { markClick(0); }
void TForm4::Label2Click() { markClick(1); }
void TForm4::Label3Click() { markClick(2); }
void TForm4::Label4Click() { markClick(3); }

}  // namespace tpx::panel
