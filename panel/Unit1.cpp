/*
 * Builds the control panel's four-tab window and ties its widgets to one opened touch controller.
 * Choosing a controller copies its name into controllerName_; Refresh opens it into handle_ and
 * fills the widgets, and handlers for settings such as report mode write back through that handle.
 * Raw commands take another path: a frame goes through exchange, whose reply stays in reply_ until
 * the next exchange. The constructor must build every tab before FormCreate, because Refresh sets
 * widgets on three of them. The free-draw and pin windows arrive later through setForms, and their
 * handlers do nothing until then.
 */
#include "Unit1.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "core/refresh_values.h"
#include "tpx/platform/desktop/message_box.h"
#include "tpx/platform/events/clock.h"
#include "tpx/protocol/command_frame.h"
#include "tpx/protocol/controller_exchange.h"
#include "tpxapi.h"

namespace tpx::panel {

namespace {

constexpr int kClientWidth = 426, kClientHeight = 408;
constexpr int kFreeDrawDelayMs = 1000;  // a calibration tool's window comes up first
// Waits handed to exchange, in milliseconds. A restore gets four times as long as a query, a reset
// or a typed command.
constexpr int kCommandWaitMs = 50, kRestoreWaitMs = 200;

// Returns the pointer with its own type, so a widget can be created, named and stored in one
// expression.
template <typename T>
T* named(T* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

QLabel* picture(const char* name, const QString& resource, QSize size) {
  auto* label = named(new QLabel, name);
  // Going through QIcon lets the SVG be drawn for the size asked for; the label is then fixed at
  // that size, so the layout does not depend on the pixmap.
  label->setPixmap(QIcon(resource).pixmap(size));
  label->setFixedSize(size);
  return label;
}

QFont bold(QFont font) {
  font.setBold(true);
  return font;
}

// A read-only or typed edit with its caption above it.
QLineEdit* labeledEdit(const char* name, const char* caption, QGridLayout* grid, int row, int column) {
  // The caption is named after its edit, for example "LabeledEdit2.EditLabel". The temporary
  // string lives to the end of the statement, and setObjectName makes its own copy.
  auto* label = named(new QLabel(caption), (std::string(name) + ".EditLabel").c_str());
  auto* edit = named(new QLineEdit, name);
  label->setBuddy(edit);
  grid->addWidget(label, row, column);
  // The caption takes the given row and the edit the next one, so a button meant to stand beside
  // the edit goes in row + 1.
  grid->addWidget(edit, row + 1, column);
  return edit;
}

// A controller handle's raw pass-through in the library, waiting on the real clock.
class HandleLine final : public protocol::ControllerLine {
 public:
  // Borrows the handle: the class neither opens nor closes it, so it must stay open for as long as
  // the line is used.
  explicit HandleLine(int32_t handle) : handle_(handle) {}
  void flush() override { FlushReadBuffer(handle_); }
  bool write(std::span<const uint8_t> frame) override {
    return WriteBuffer(handle_, frame.data(), static_cast<int32_t>(frame.size())) != 0;
  }
  // Sleeps on the calling thread. The panel's handlers call from the GUI thread, so the window
  // does not react until the wait is over.
  bool wait(protocol::ExchangeWait duration) override {
    Clock::real().sleepFor(duration);
    return true;
  }
  // Always reports nothing waiting, whatever the library has buffered; received bytes are seen
  // only through read.
  uint32_t waiting() override { return 0; }
  uint32_t read(std::span<uint8_t> into) override {
    // A negative result counts as no bytes. Without the clamp, -1 would turn into 4294967295 in
    // the unsigned return value.
    return static_cast<uint32_t>(std::max(ReadBuffer(handle_, into.data(), static_cast<int32_t>(into.size())), 0));
  }

 private:
  int32_t handle_;
};

// Checks the group's button for a value read, or says the value is unknown.
void checkButton(std::span<QRadioButton* const> group, std::optional<int> index, const char* unknown) {
  // The index is not checked against the group, so the mapping that produced it must fit the
  // number and order of the buttons. An unknown value leaves the earlier choice checked and only
  // shows the message. Checking a different button raises toggled, which runs that button's
  // handler.
  if (index) {
    group[static_cast<size_t>(*index)]->setChecked(true);
  } else {
    ui::messageBox(unknown, "Warning!");
  }
}

}  // namespace

// Keeps a reference to outside, which must outlive the form because calibration, tools and
// documents are all started through it.
TForm1::TForm1(Outside& outside, QWidget* parent) : QWidget(parent), outside_(outside) {
  setObjectName("Form1");
  setWindowTitle("Qorvix v3.2a");
  QFont font = this->font();
  font.setPointSize(9);
  setFont(font);

  PageControl1 = named(new QTabWidget, "PageControl1");
  PageControl1->setIconSize(QSize(24, 24));
  TabSheet1 = buildGeneralTab();
  TabSheet2 = buildAdvanceTab();
  TabSheet3 = buildEngineerTab();
  TabSheet4 = buildAboutTab();
  PageControl1->addTab(TabSheet1, QIcon(":/panel/tab_general.svg"), "&General");
  PageControl1->addTab(TabSheet2, QIcon(":/panel/tab_advance.svg"), "&Advance");
  PageControl1->addTab(TabSheet3, QIcon(":/panel/tab_engineer.svg"), "&Engineer");
  // The letter after the ampersand becomes the Alt shortcut; "b" is used here because "A" already
  // belongs to Advance.
  PageControl1->addTab(TabSheet4, QIcon(":/panel/tab_about.svg"), "A&bout");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(PageControl1);

  setFixedSize(kClientWidth, kClientHeight);
  centreOnDesktop();
  // Comes last because it reads the controllers and fills the widgets, which by now are built and
  // connected.
  FormCreate();
}

// Either pin dialog may be null and is then not connected. Call this once: a second call with the
// same dialogs would connect them again, and one request would start the calibration twice.
void TForm1::setForms(TForm2* freeDraw, TForm3* fiveWire, TForm4* fourWire) {
  freeDraw_ = freeDraw;
  fiveWire_ = fiveWire;
  fourWire_ = fourWire;
  // A request from a pin dialog takes the same path as the 5-point button, including the delayed
  // free-draw window.
  if (fiveWire_) connect(fiveWire_, &PinDialog::fivePointCalibrationWanted, this, &TForm1::Button4Click);
  if (fourWire_) connect(fourWire_, &PinDialog::fivePointCalibrationWanted, this, &TForm1::Button4Click);
}

void TForm1::centreOnDesktop() {
  // Uses the area left free by taskbars and steps back half the client size. For a free area of
  // 1920 x 1040 at 0,0 the centre is 959,519, and the form goes to 746,315.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(kClientWidth / 2, kClientHeight / 2));
}

// ---- General tab -------------------------------------------------------------------------

QWidget* TForm1::buildGeneralTab() {
  // Widgets are created without a parent. The layouts give them to the page and addTab gives the
  // page to the tab widget, so Qt deletes them together with the form.
  auto* page = named(new QWidget, "TabSheet1");

  Label2 = named(new QLabel("Device :"), "Label2");
  Label2->setFont(bold(Label2->font()));
  ComboBox1 = named(new QComboBox, "ComboBox1");
  // Reserves width for 14 characters, so the box is not narrow when the list is empty or the names
  // are short.
  ComboBox1->setMinimumContentsLength(14);
  Label18 = named(new QLabel("Interface"), "Label18");
  Image1 = picture("Image1", ":/panel/usb.svg", QSize(40, 24));
  Image2 = picture("Image2", ":/panel/serial.svg", QSize(40, 24));
  // Both pictures stay hidden until Refresh has worked out the interface from the controller's
  // name.
  Image1->hide();
  Image2->hide();
  Label19 = named(new QLabel("Monitor"), "Label19");
  Label17 = named(new QLabel("?"), "Label17");
  QFont monitorFont = bold(Label17->font());
  monitorFont.setItalic(true);
  Label17->setFont(monitorFont);
  Label17->setAlignment(Qt::AlignCenter);
  Label17->setFixedSize(28, 22);
  // A label does not paint its palette's window colour by itself; without this the white number
  // would have no blue behind it.
  Label17->setAutoFillBackground(true);
  QPalette whiteOnBlue = Label17->palette();
  whiteOnBlue.setColor(QPalette::Window, QColor(0, 0, 160));
  whiteOnBlue.setColor(QPalette::WindowText, Qt::white);
  Label17->setPalette(whiteOnBlue);

  auto* device = new QHBoxLayout;
  device->addWidget(Label2);
  device->addWidget(ComboBox1, 1);
  device->addSpacing(6);
  device->addWidget(Label18);
  auto* interfacePicture = new QGridLayout;  // both pictures in one place
  interfacePicture->addWidget(Image1, 0, 0);
  interfacePicture->addWidget(Image2, 0, 0);
  auto* pictureHolder = new QWidget;
  // The holder keeps its size even when both pictures are hidden, so the monitor label beside it
  // does not move.
  pictureHolder->setFixedSize(40, 24);
  pictureHolder->setLayout(interfacePicture);
  interfacePicture->setContentsMargins(0, 0, 0, 0);
  device->addWidget(pictureHolder);
  device->addSpacing(6);
  device->addWidget(Label19);
  device->addWidget(Label17);

  GroupBox1 = named(new QGroupBox("Report Mode"), "GroupBox1");
  RadioButton1 = named(new QRadioButton("Desktop Mode"), "RadioButton1");
  RadioButton2 = named(new QRadioButton("Drawing Mode"), "RadioButton2");
  RadioButton3 = named(new QRadioButton("Button Mode"), "RadioButton3");
  // The layout makes the group box the parent of its buttons, and Qt treats radio buttons with one
  // parent as an exclusive set. The sound and rotation buttons rely on the same rule, which is why
  // each set has its own box.
  auto* report = new QVBoxLayout(GroupBox1);
  for (auto* b : {RadioButton1, RadioButton2, RadioButton3}) report->addWidget(b);

  GroupBox4 = named(new QGroupBox("Right Click Mode"), "GroupBox4");
  CheckBox3 = named(new QCheckBox("Auto Right Click"), "CheckBox3");
  CheckBox4 = named(new QCheckBox("Manual Right Click"), "CheckBox4");
  Label34 = named(new LinkLabel("How to Cursor off ?"), "Label34");
  Label34->styleAsLink();
  auto* rightClick = new QVBoxLayout(GroupBox4);
  rightClick->addWidget(CheckBox3);
  rightClick->addWidget(CheckBox4);
  rightClick->addWidget(Label34);

  GroupBox5 = named(new QGroupBox("Sound Mode"), "GroupBox5");
  RadioButton8 = named(new QRadioButton("Buzzer"), "RadioButton8");
  RadioButton9 = named(new QRadioButton("Audio"), "RadioButton9");
  CheckBox1 = named(new QCheckBox("Enable Up Sound"), "CheckBox1");
  CheckBox2 = named(new QCheckBox("Enable Down Sound"), "CheckBox2");
  auto* sound = new QGridLayout(GroupBox5);
  sound->addWidget(RadioButton8, 0, 0);
  sound->addWidget(RadioButton9, 0, 1);
  sound->addWidget(CheckBox1, 1, 0, 1, 2);
  sound->addWidget(CheckBox2, 2, 0, 1, 2);

  GroupBox3 = named(new QGroupBox("Calibration"), "GroupBox3");
  Button1 = named(new QPushButton("3 Pt Calibration"), "Button1");
  Button4 = named(new QPushButton("5 Pt Calibration"), "Button4");
  Button5 = named(new QPushButton("9 Pt Calibration"), "Button5");
  auto* calibration = new QVBoxLayout(GroupBox3);
  for (auto* b : {Button1, Button4, Button5}) calibration->addWidget(b);

  GroupBox6 = named(new QGroupBox("Tools"), "GroupBox6");
  Button3 = named(new QPushButton("FreeDraw"), "Button3");
  Button2 = named(new QPushButton("Scan RS232"), "Button2");
  Button14 = named(new QPushButton("Multi-Montor"), "Button14");
  auto* tools = new QVBoxLayout(GroupBox6);
  for (auto* b : {Button3, Button2, Button14}) tools->addWidget(b);

  auto* left = new QVBoxLayout;
  left->addWidget(GroupBox1);
  left->addWidget(GroupBox4);
  left->addWidget(GroupBox5);
  auto* right = new QVBoxLayout;
  right->addWidget(GroupBox3);
  right->addWidget(GroupBox6);
  right->addStretch();
  auto* columns = new QHBoxLayout;
  columns->addLayout(left, 3);
  columns->addLayout(right, 2);
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(device);
  layout->addLayout(columns);

  // Connected after the widgets are built, so nothing done while building the page reaches a
  // handler.
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TForm1::ComboBox1Change);
  // A radio button or check box set by the program raises its handler, as a click would.
  connect(RadioButton1, &QRadioButton::toggled, this, &TForm1::RadioButton1Click);
  connect(RadioButton2, &QRadioButton::toggled, this, &TForm1::RadioButton2Click);
  connect(RadioButton3, &QRadioButton::toggled, this, &TForm1::RadioButton3Click);
  connect(CheckBox3, &QCheckBox::toggled, this, &TForm1::CheckBox3Click);
  connect(CheckBox4, &QCheckBox::toggled, this, &TForm1::CheckBox4Click);
  connect(Label34, &LinkLabel::clicked, this, &TForm1::Label34Click);
  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
  connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
  connect(RadioButton8, &QRadioButton::toggled, this, &TForm1::RadioButton8Click);
  connect(RadioButton9, &QRadioButton::toggled, this, &TForm1::RadioButton9Click);
  connect(CheckBox1, &QCheckBox::toggled, this, &TForm1::CheckBox1Click);
  connect(CheckBox2, &QCheckBox::toggled, this, &TForm1::CheckBox2Click);
  connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(Button14, &QPushButton::clicked, this, &TForm1::Button14Click);
  return page;
}

// ---- Advance tab -------------------------------------------------------------------------

QWidget* TForm1::buildAdvanceTab() {
  auto* page = named(new QWidget, "TabSheet2");

  auto* versions = new QGridLayout;
  LabeledEdit2 = labeledEdit("LabeledEdit2", "Firmware Versoin :", versions, 0, 0);
  LabeledEdit1 = labeledEdit("LabeledEdit1", "Driver Version :", versions, 0, 1);
  for (auto* edit : {LabeledEdit2, LabeledEdit1}) edit->setReadOnly(true);
  QPalette blueText = LabeledEdit2->palette();
  blueText.setColor(QPalette::Text, Qt::blue);
  LabeledEdit2->setPalette(blueText);
  Button17 = named(new QPushButton("Default"), "Button17");
  // Row 1 is the row of the two edits, below their captions.
  versions->addWidget(Button17, 1, 2);
  versions->setColumnStretch(0, 3);
  versions->setColumnStretch(1, 2);

  // One row per bar: caption, bar, value label; the group's Save button on the right.
  auto addBars = [this](QGroupBox* group, std::initializer_list<Bar> bars, QPushButton* save) {
    // Fills one group box and also records each slider and value label in trackBars and barLabels,
    // where the rest of the form finds them.
    auto* grid = new QGridLayout(group);
    grid->setVerticalSpacing(2);
    int row = 0;
    for (Bar which : bars) {
      const TrackBarDesign& design = trackBar(which);
      // This index ties together the slider, its value label and its entry in the design table;
      // all three lookups must use it.
      const size_t i = barIndex(which);
      auto* slider = named(new QSlider(Qt::Horizontal), design.name);
      slider->setRange(design.min, design.max);
      slider->setTickInterval(design.tick);
      slider->setTickPosition(QSlider::TicksBelow);
      // Arrow keys and page steps both move by one tick, so the keyboard stays on the marked
      // positions.
      slider->setSingleStep(design.tick);
      slider->setPageStep(design.tick);
      // The label needs a text from the start: valueChanged is silent when the value does not
      // change, so a bar that stays at its minimum after the first reading would otherwise show
      // nothing.
      auto* value = named(new QLabel(QString::fromStdString(barLabel(design, design.min))), design.valueLabel);
      value->setMinimumWidth(32);
      value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      grid->addWidget(named(new QLabel(design.caption), (std::string(design.name) + ".Caption").c_str()), row, 0);
      grid->addWidget(slider, row, 1);
      grid->addWidget(value, row, 2);
      trackBars[i] = slider;
      barLabels[i] = value;
      ++row;
    }
    // Locked until TuningHotKey. The bars themselves can still be moved, but that only changes
    // their labels.
    save->setEnabled(false);
    save->setFixedWidth(52);
    // After the loop row equals the number of bars, so the button spans them all: for Touch Click
    // it starts in row 0, covers three rows and is centred on them.
    grid->addWidget(save, 0, 3, row, 1, Qt::AlignVCenter);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(0, 132);  // the longest caption: every group's bars line up
  };

  auto* sensitivity = named(new QGroupBox("Sensitivity"), "GroupBox13");
  Button18 = named(new QPushButton("Save"), "Button18");
  addBars(sensitivity, {Bar::Sensitivity}, Button18);
  auto* touchClick = named(new QGroupBox("Touch Click"), "GroupBox10");
  Button8 = named(new QPushButton("Save"), "Button8");
  addBars(touchClick, {Bar::DoubleClickSpeed, Bar::DoubleClickArea, Bar::RightClickTime}, Button8);
  auto* touchSensor = named(new QGroupBox("Touch Sensor"), "GroupBox11");
  Button13 = named(new QPushButton("Save"), "Button13");  // the sensor values are shown only
  addBars(touchSensor, {Bar::MeasureTime, Bar::MeasureDelay, Bar::InFocus, Bar::OutFocus}, Button13);
  // This button belongs to no bar group, so it is locked separately; TuningHotKey unlocks it with
  // the Save buttons.
  Button17->setEnabled(false);

  auto* layout = new QVBoxLayout(page);
  layout->setSpacing(4);
  layout->addLayout(versions);
  layout->addWidget(sensitivity);
  layout->addWidget(touchClick);
  layout->addWidget(touchSensor);
  layout->addStretch();

  // bar() returns the pointers stored by addBars, so these connections must come after all three
  // groups are made.
  connect(bar(Bar::DoubleClickSpeed), &QSlider::valueChanged, this, &TForm1::TrackBar1Change);
  connect(bar(Bar::DoubleClickArea), &QSlider::valueChanged, this, &TForm1::TrackBar2Change);
  connect(bar(Bar::RightClickTime), &QSlider::valueChanged, this, &TForm1::TrackBar3Change);
  connect(bar(Bar::MeasureTime), &QSlider::valueChanged, this, &TForm1::TrackBar4Change);
  connect(bar(Bar::MeasureDelay), &QSlider::valueChanged, this, &TForm1::TrackBar5Change);
  connect(bar(Bar::InFocus), &QSlider::valueChanged, this, &TForm1::TrackBar6Change);
  connect(bar(Bar::OutFocus), &QSlider::valueChanged, this, &TForm1::TrackBar7Change);
  connect(bar(Bar::Sensitivity), &QSlider::valueChanged, this, &TForm1::TrackBar8Change);
  // The Default button here and Restore to Default on the Engineer tab share one handler and so do
  // exactly the same.
  connect(Button17, &QPushButton::clicked, this, &TForm1::Button12Click);
  connect(Button18, &QPushButton::clicked, this, &TForm1::Button18Click);
  connect(Button8, &QPushButton::clicked, this, &TForm1::Button8Click);
  return page;
}

// ---- Engineer tab ------------------------------------------------------------------------

QWidget* TForm1::buildEngineerTab() {
  auto* page = named(new QWidget, "TabSheet3");

  GroupBox7 = named(new QGroupBox("Command Test"), "GroupBox7");
  auto* command = new QGridLayout(GroupBox7);
  LabeledEdit3 = labeledEdit("LabeledEdit3", "Transmit :", command, 0, 0);
  // Limits the number of characters typed, not bytes; Button10Click therefore checks the length
  // again after the conversion to UTF-8.
  LabeledEdit3->setMaxLength(static_cast<int>(kMaxCommandBytes));
  Button10 = named(new QPushButton("Send"), "Button10");
  Label5 = named(new QLabel("====>"), "Label5");
  Button10->setFixedWidth(48);
  command->addWidget(Button10, 1, 1);
  command->addWidget(Label5, 1, 2);
  LabeledEdit4 = labeledEdit("LabeledEdit4", "Receive :", command, 0, 3);
  LabeledEdit4->setReadOnly(true);
  command->setColumnStretch(0, 2);
  command->setColumnStretch(3, 5);

  GroupBox8 = named(new QGroupBox("RS-232"), "GroupBox8");
  Button6 = named(new QPushButton("Close COM port"), "Button6");
  Button7 = named(new QPushButton("ReOpen COM port"), "Button7");
  auto* port = new QVBoxLayout(GroupBox8);
  port->addWidget(Button6);
  port->addWidget(Button7);

  GroupBox9 = named(new QGroupBox("Controller"), "GroupBox9");
  Button9 = named(new QPushButton("Reset Controller"), "Button9");
  Button12 = named(new QPushButton("Restore to Default"), "Button12");
  auto* controller = new QVBoxLayout(GroupBox9);
  controller->addWidget(Button9);
  controller->addWidget(Button12);

  GroupBox2 = named(new QGroupBox("Rotation"), "GroupBox2");
  RadioButton4 = named(new QRadioButton("0"), "RadioButton4");
  RadioButton5 = named(new QRadioButton("90"), "RadioButton5");
  RadioButton6 = named(new QRadioButton("180"), "RadioButton6");
  RadioButton7 = named(new QRadioButton("270"), "RadioButton7");
  // The indexes passed to rotationClick follow the button numbers: 0 for "0", 1 for "90", 2 for
  // "180" and 3 for "270". Refresh lists the buttons in the same order.
  auto* rotation = new QGridLayout(GroupBox2);
  rotation->addWidget(RadioButton4, 0, 0);
  rotation->addWidget(RadioButton5, 0, 1);
  rotation->addWidget(RadioButton6, 1, 0);
  rotation->addWidget(RadioButton7, 1, 1);

  GroupBox12 = named(new QGroupBox("Pin Assignment"), "GroupBox12");
  Button15 = named(new QPushButton("5 Wire"), "Button15");
  Button16 = named(new QPushButton("4 Wire"), "Button16");
  auto* pins = new QHBoxLayout(GroupBox12);
  for (auto* b : {Button15, Button16}) {
    b->setFont(bold(b->font()));
    pins->addWidget(b);
  }
  CheckBox5 = named(new QCheckBox("Disable Panel"), "CheckBox5");
  Button11 = named(new QPushButton("Close"), "Button11");

  auto* middle = new QHBoxLayout;
  middle->addWidget(GroupBox8);
  middle->addWidget(GroupBox9);
  auto* bottom = new QGridLayout;
  bottom->addWidget(GroupBox2, 0, 0, 2, 1);
  bottom->addWidget(GroupBox12, 0, 1, 1, 2);
  bottom->addWidget(CheckBox5, 1, 1);
  bottom->addWidget(Button11, 1, 2);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(GroupBox7);
  layout->addLayout(middle);
  layout->addLayout(bottom);
  layout->addStretch();

  connect(Button10, &QPushButton::clicked, this, &TForm1::Button10Click);
  // Pressing Enter in the edit sends the command just as the button does.
  connect(LabeledEdit3, &QLineEdit::returnPressed, this, &TForm1::Button10Click);
  connect(Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
  connect(Button7, &QPushButton::clicked, this, &TForm1::Button7Click);
  connect(Button9, &QPushButton::clicked, this, &TForm1::Button9Click);
  connect(Button12, &QPushButton::clicked, this, &TForm1::Button12Click);
  connect(RadioButton4, &QRadioButton::toggled, this, &TForm1::RadioButton4Click);
  connect(RadioButton5, &QRadioButton::toggled, this, &TForm1::RadioButton5Click);
  connect(RadioButton6, &QRadioButton::toggled, this, &TForm1::RadioButton6Click);
  connect(RadioButton7, &QRadioButton::toggled, this, &TForm1::RadioButton7Click);
  connect(Button15, &QPushButton::clicked, this, &TForm1::Button15Click);
  connect(Button16, &QPushButton::clicked, this, &TForm1::Button16Click);
  connect(CheckBox5, &QCheckBox::toggled, this, &TForm1::CheckBox5Click);
  connect(Button11, &QPushButton::clicked, this, &TForm1::Button11Click);
  return page;
}

// ---- About tab ---------------------------------------------------------------------------

QWidget* TForm1::buildAboutTab() {
  // The texts on this page are fixed, so Refresh has nothing to fill here; only the two links have
  // handlers.
  auto* page = named(new QWidget, "TabSheet4");
  auto* title = named(new QLabel("Qorvix Utility"), "Label29");
  QFont titleFont = bold(title->font());
  titleFont.setPointSize(14);
  title->setFont(titleFont);
  auto* version = named(new QLabel("Version 3.2a"), "Label30");
  version->setFont(bold(version->font()));
  auto* build = named(new QLabel("Build 0511"), "Label31");
  auto* product = picture("Image3", ":/panel/product.svg", QSize(160, 140));
  Label32 = named(new LinkLabel("User Guide"), "Label32");
  Label33 = named(new LinkLabel("License"), "Label33");
  Label32->styleAsLink();
  Label33->styleAsLink();

  auto* text = new QVBoxLayout;
  text->addStretch();
  text->addWidget(title);
  text->addWidget(version);
  text->addWidget(build);
  text->addSpacing(16);
  text->addWidget(Label32);
  text->addWidget(Label33);
  text->addStretch();
  auto* layout = new QHBoxLayout(page);
  layout->addSpacing(12);
  layout->addWidget(product);
  layout->addSpacing(20);
  layout->addLayout(text, 1);

  connect(Label32, &LinkLabel::clicked, this, &TForm1::Label32Click);
  connect(Label33, &LinkLabel::clicked, this, &TForm1::Label33Click);
  return page;
}

// ---- Creation and refresh ----------------------------------------------------------------

void TForm1::FormCreate() {
  {
    // Without the blocker, adding the first name would move the current index from -1 to 0 and run
    // ComboBox1Change, opening the controller before the list is complete. Signals return at the
    // end of this block.
    const QSignalBlocker filling(ComboBox1);  // filling the list is no change of the user's
    const unsigned count = GetExistControllers();
    // The library counts controllers from 1 and the combo box from 0, so the entry at index 0 is
    // controller 1. ComboBox1Change relies on this order.
    for (unsigned i = 1; i <= count; ++i) {
      // A fresh zeroed buffer for each controller keeps characters of a longer earlier name out of
      // the next one.
      char name[kNameSize] = {};
      GetControllerName(static_cast<uint8_t>(i), name, kNameSize);
      ComboBox1->addItem(QString::fromStdString(bufferText(name, sizeof name)));
    }
    ComboBox1->setCurrentIndex(0);
  }
  // The combo box was silent while it was filled, so the first controller's name is fetched here
  // for Refresh to open.
  GetControllerName(1, controllerName_, kNameSize);
  Refresh();
  // Hidden only after Refresh, which has already set the rotation buttons on it; the tab keeps its
  // widgets and state while out of sight.
  PageControl1->setTabVisible(PageControl1->indexOf(TabSheet3), false);
  installHotKeys();
}

void TForm1::installHotKeys() {
  // Shortcuts of the whole program: a desktop lets no program grab keys system-wide.
  auto* engineer = new QShortcut(QKeySequence(kEngineerTabKeys), this, this, &TForm1::EngineerHotKey);
  auto* tuning = new QShortcut(QKeySequence(kTuningKeys), this, this, &TForm1::TuningHotKey);
  engineer->setObjectName("EngineerHotKey");
  tuning->setObjectName("TuningHotKey");
  // The default context would answer only while this form is the active window; this one also
  // works from the program's other windows.
  engineer->setContext(Qt::ApplicationShortcut);
  tuning->setContext(Qt::ApplicationShortcut);
}

// Opens the controller named in controllerName_ and loads the widgets from it. A radio button or
// check box whose state changes here runs its click handler, which writes the value just read back
// to the library. So handle_ has to be the new controller's before the first widget is set.
void TForm1::Refresh() {
  handle_ = OpenController(controllerName_);
  // On failure the widgets keep what they showed before, and handle_ stays -1 until a later
  // Refresh succeeds.
  if (handle_ == -1) {
    ui::messageBox("Can't open the controller.", "Warning!");
    return;
  }
  // The two pictures share one cell, so one is hidden before the other is shown.
  switch (interfaceOf(bufferText(controllerName_, sizeof controllerName_))) {
    case Interface::Usb:
      Image2->hide();
      Image1->show();
      break;
    case Interface::Serial:
      Image1->hide();
      Image2->show();
      break;
    case Interface::Unknown: break;
  }
  // The position in the array is the button's index, and it must match the index that each
  // RadioButton click handler passes on.
  const std::array reportButtons{RadioButton1, RadioButton2, RadioButton3};
  checkButton(reportButtons, reportModeButton(GetReportMode(handle_)), "Unknow Report Mode");
  const std::array rotationButtons{RadioButton4, RadioButton5, RadioButton6, RadioButton7};
  checkButton(rotationButtons, rotationButton(GetRotation(handle_)), "Unknow Rotation Mode");
  // Only an answer of exactly 1 ticks the box; any other result shows the setting as off.
  CheckBox3->setChecked(GetRightClickEnabled(handle_) == 1);
  const std::array soundButtons{RadioButton8, RadioButton9};
  // The sound type is read without a handle, unlike the report mode and the rotation.
  checkButton(soundButtons, soundTypeButton(Get_Sound_Type()), "Unknow Sound Type");
  CheckBox1->setChecked(GetUpSoundStatus(handle_) != 0);
  CheckBox2->setChecked(GetDownSoundStatus(handle_) != 0);
  // If this changes the box, CheckBox4Click runs as well: it ends the helper and, when the box is
  // now ticked, starts it again.
  CheckBox4->setChecked(Get_Manual_RightClick_Status() != 0);

  char version[kVersionSize] = {};
  GetDriverVersion(handle_, version, kVersionSize);
  LabeledEdit1->setText(QString::fromStdString(bufferText(version, sizeof version)));

  const auto query = protocol::commandFrame(kFirmwareQuery);
  // The firmware version is asked of the controller itself with a raw command frame, while the
  // driver version above comes from a library call.
  LabeledEdit2->setText(QString::fromStdString(readableReply(exchange(query, kCommandWaitMs))));

  // Moving a bar refreshes its label but writes nothing to the controller; only the Save buttons
  // do that.
  setBar(Bar::DoubleClickSpeed, GetDoubleClickSpeed(handle_));
  setBar(Bar::DoubleClickArea, GetDoubleClickArea(handle_));
  setBar(Bar::RightClickTime, GetRightClickTime(handle_));
  setBar(Bar::MeasureTime, GetMeasureTime(handle_));
  setBar(Bar::MeasureDelay, GetMeasureDelay(handle_));
  setBar(Bar::InFocus, GetInfocus(handle_));
  setBar(Bar::OutFocus, GetOutfocus(handle_));
  Label17->setText(QString::fromStdString(displayText(GetDisplayNumber(handle_))));
  setBar(Bar::Sensitivity, GetTouchSensitivity(handle_));
}

// Sends one frame to the current controller and returns the bytes it answered, which may be none.
// The span points into reply_, so the next call overwrites it: use or copy the result before then.
std::span<const uint8_t> TForm1::exchange(std::span<const uint8_t> frame, int waitMs) {
  HandleLine line(handle_);
  protocol::ControllerExchange exchange(line);
  // One attempt; the window judges the reply itself.
  exchange.run(frame, {.wait = std::chrono::milliseconds(waitMs), .area = kMaxReplyBytes, .count = kMaxReplyBytes},
               [](protocol::Reply) { return true; });
  // The buffer's last byte stays a terminating zero; only the bytes read are shown.
  reply_.fill(0);
  const auto read = exchange.reply();
  // The local exchange object ends with this method, so its reply is copied into the member that
  // the returned span refers to. The copy has no check of its own; the limit of kMaxReplyBytes set
  // above keeps it inside reply_.
  std::copy(read.begin(), read.end(), reply_.begin());
  return std::span<const uint8_t>(reply_.data(), read.size());
}

// ---- General tab handlers ----------------------------------------------------------------

void TForm1::ComboBox1Change(int index) {
  // Qt reports -1 when nothing is selected, and there is no controller to open for that.
  if (index < 0) return;
  GetControllerName(static_cast<uint8_t>(index + 1), controllerName_, kNameSize);
  Refresh();
}

// Changing the choice raises toggled twice, once for the button switched off and once for the one
// switched on. Going from Desktop to Drawing calls this with index 0 unchecked and index 1
// checked, and only the second call writes a mode.
void TForm1::reportModeClick(QRadioButton* button, int index) {
  if (button->isChecked()) SetReportMode(handle_, reportModeOf(index));
}
void TForm1::RadioButton1Click() { reportModeClick(RadioButton1, 0); }
void TForm1::RadioButton2Click() { reportModeClick(RadioButton2, 1); }
void TForm1::RadioButton3Click() { reportModeClick(RadioButton3, 2); }

void TForm1::CheckBox3Click() { EnableRightClick(handle_, CheckBox3->isChecked() ? 1 : 0); }

void TForm1::CheckBox4Click() {
  // Ends a helper that may be running before starting one, so ticking the box begins anew and
  // clearing it only ends.
  Set_MRightClick_App(0);
  if (CheckBox4->isChecked()) Set_MRightClick_App(1);
}

void TForm1::Label34Click() { outside_.openDocument(kCursorOffDocument); }

void TForm1::startCalibration(const Launch& launch) {
  // The delay counts from the launch, not from the end of the tool. The form is the timer's
  // context, so nothing fires if the form is destroyed first.
  outside_.start(launch);
  // The free-draw window waits below the tool's window, for a try of the new calibration.
  QTimer::singleShot(kFreeDrawDelayMs, this, &TForm1::Button3Click);
}

void TForm1::Button1Click() { startCalibration(threePointCalibration(bufferText(controllerName_, kNameSize))); }
// The 5-point and 9-point calibrations differ only in the number of points passed on; the 3-point
// one has its own launch.
void TForm1::Button4Click() { startCalibration(linearityCalibration(5, bufferText(controllerName_, kNameSize))); }
void TForm1::Button5Click() { startCalibration(linearityCalibration(9, bufferText(controllerName_, kNameSize))); }

// Like the report mode, this writes only for the button that was switched on, so one change of
// choice sets the type once.
void TForm1::RadioButton8Click() {
  if (RadioButton8->isChecked()) Set_Sound_Type(soundTypeOf(0));
}
void TForm1::RadioButton9Click() {
  if (RadioButton9->isChecked()) Set_Sound_Type(soundTypeOf(1));
}

void TForm1::CheckBox1Click() { EnableUpSound(handle_, CheckBox1->isChecked() ? 1 : 0); }
void TForm1::CheckBox2Click() { EnableDownSound(handle_, CheckBox2->isChecked() ? 1 : 0); }

void TForm1::Button3Click() {
  // Uses the screen this form is on at the moment of the call, so moving the panel to another
  // display moves the next drawing too.
  if (freeDraw_) freeDraw_->showDrawing(screen());  // on the panel's display
}

void TForm1::Button2Click() { outside_.start(portScanner()); }
void TForm1::Button14Click() { outside_.start(monitorMatching()); }

// ---- Advance tab handlers ----------------------------------------------------------------

QSlider* TForm1::bar(Bar which) const { return trackBars[barIndex(which)]; }

// The reading is first turned into a slider position. QSlider then limits it to the bar's range,
// so an odd reading ends at one of the ends.
void TForm1::setBar(Bar which, int32_t valueRead) { bar(which)->setValue(barPosition(trackBar(which), valueRead)); }

void TForm1::updateBarLabel(Bar which) {
  const size_t i = barIndex(which);
  // The text comes from the slider's position after any limiting, not from the raw reading. The
  // design table and trackBars must be in the same order for the index to fit both.
  barLabels[i]->setText(QString::fromStdString(barLabel(kTrackBars[i], trackBars[i]->value())));
}

void TForm1::TrackBar1Change() { updateBarLabel(Bar::DoubleClickSpeed); }
void TForm1::TrackBar2Change() { updateBarLabel(Bar::DoubleClickArea); }
void TForm1::TrackBar3Change() { updateBarLabel(Bar::RightClickTime); }
void TForm1::TrackBar4Change() { updateBarLabel(Bar::MeasureTime); }
void TForm1::TrackBar5Change() { updateBarLabel(Bar::MeasureDelay); }
void TForm1::TrackBar6Change() { updateBarLabel(Bar::InFocus); }
void TForm1::TrackBar7Change() { updateBarLabel(Bar::OutFocus); }
void TForm1::TrackBar8Change() { updateBarLabel(Bar::Sensitivity); }

// The cast keeps only the low eight bits, so the bar's range must stay within 0 to 255; a position
// of 256 would be sent as 0.
void TForm1::Button18Click() { SetTouchSensitivity(handle_, static_cast<uint8_t>(bar(Bar::Sensitivity)->value())); }

// Writes all three values of the group, including bars that were not moved. The first two are cut
// to a byte and need ranges within 0 to 255, while the right-click time is passed as a full
// integer.
void TForm1::Button8Click() {
  SetDoubleClickSpeed(handle_, static_cast<uint8_t>(bar(Bar::DoubleClickSpeed)->value()));
  SetDoubleClickArea(handle_, static_cast<uint8_t>(bar(Bar::DoubleClickArea)->value()));
  SetRightClickTime(handle_, bar(Bar::RightClickTime)->value());
}

// ---- Engineer tab handlers ---------------------------------------------------------------

void TForm1::Button10Click() {
  // Lengths are counted in UTF-8 bytes from here on: "é" is one character in the edit but two
  // bytes in the frame, so text the edit accepts can still be too long. The array must outlive the
  // view made from it.
  const QByteArray typed = LabeledEdit3->text().toUtf8();
  const auto frame = commandFrame(std::string_view(typed.constData(), static_cast<size_t>(typed.size())));
  if (!frame) {
    ui::messageBox(
        "The command is too long: at most " + std::to_string(kMaxCommandBytes) + " characters fit between SOH and CR.",
        "Message");
    // Nothing was sent, so the Receive edit still shows the answer to the previous command.
    return;
  }
  LabeledEdit4->setText(QString::fromStdString(readableReply(exchange(*frame, kCommandWaitMs))));
}

// This and the reopening below act on the current handle_ and do not run Refresh, so the widgets
// keep their values.
void TForm1::Button6Click() { CloseCOMPort(handle_); }
void TForm1::Button7Click() { ReopenCOMPort(handle_); }

void TForm1::Button9Click() {
  // The frame is a temporary that lives until the end of the statement, which covers both the
  // exchange and the check of its reply.
  const bool ok = replyAcknowledged(exchange(protocol::commandFrame(kResetCommand), kCommandWaitMs));
  ui::messageBox(ok ? "Reset Controller OK!" : "Reset Controller Fail!", "Message");
}

// Restores, reports the result, resets, then reloads the form. The result is kept in a bool first,
// because the reset's exchange overwrites reply_. The reset and Refresh also follow a failed
// restore, so the widgets are read again in either case.
void TForm1::Button12Click() {
  const bool ok = replyAcknowledged(exchange(protocol::commandFrame(kRestoreCommand), kRestoreWaitMs));
  ui::messageBox(ok ? "Restore to Default OK!" : "Restore to Default Fail!", "Message");
  exchange(protocol::commandFrame(kResetCommand), kCommandWaitMs);  // its answer is not looked at
  Refresh();
}

// Works as reportModeClick does: the button being switched off is ignored. Changing from "0" to
// "90" calls this for both buttons, and only index 1 is written.
void TForm1::rotationClick(QRadioButton* button, int index) {
  if (button->isChecked()) SetRotation(handle_, rotationOf(index));
}
void TForm1::RadioButton4Click() { rotationClick(RadioButton4, 0); }
void TForm1::RadioButton5Click() { rotationClick(RadioButton5, 1); }
void TForm1::RadioButton6Click() { rotationClick(RadioButton6, 2); }
void TForm1::RadioButton7Click() { rotationClick(RadioButton7, 3); }

void TForm1::Button15Click() {
  // Shows the dialog and returns at once; a calibration asked for there comes back through the
  // connection made in setForms.
  if (fiveWire_) fiveWire_->show();
}
void TForm1::Button16Click() {
  if (fourWire_) fourWire_->show();
}

// The sense is that of the caption: a ticked box passes 1, which disables touch reports, and
// clearing it passes 0.
void TForm1::CheckBox5Click() { DisableTouchReport(handle_, CheckBox5->isChecked() ? 1 : 0); }

// Closes only the Engineer tab, not the program; EngineerHotKey brings it back with its contents
// unchanged.
void TForm1::Button11Click() { PageControl1->setTabVisible(PageControl1->indexOf(TabSheet3), false); }

// ---- About tab and hot keys --------------------------------------------------------------

void TForm1::Label32Click() { outside_.openDocument(kUserGuideDocument); }
void TForm1::Label33Click() { outside_.openDocument(kLicenseDocument); }

void TForm1::EngineerHotKey() {
  // The tab must be visible before it is made the current one, because a hidden tab cannot be
  // shown as current.
  PageControl1->setTabVisible(PageControl1->indexOf(TabSheet3), true);
  PageControl1->setCurrentWidget(TabSheet3);
}

// Unlocks the Save buttons and Default on the Advance tab. Refresh does not lock them again, so
// they stay enabled when another controller is chosen.
void TForm1::TuningHotKey() {
  for (auto* b : {Button8, Button13, Button18, Button17}) b->setEnabled(true);
}

}  // namespace tpx::panel
