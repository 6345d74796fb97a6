// The settings window: pick a controller and change everything about it (General tab), see
// its versions and tune it (Advance tab), talk to it directly (Engineer tab, shown by an
// engineering hot key), and read about the program (About tab).
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QWidget>
#include <array>
#include <cstdint>
#include <span>

#include "core/command_text.h"
#include "core/outside.h"
#include "core/track_bars.h"
#include "link_label.h"

namespace tpx::panel {

class TForm2;
class TForm3;
class TForm4;

// The library's text buffers of the window: a controller name, the driver version.
inline constexpr uint8_t kNameSize = 20, kVersionSize = 20;

// The engineering hot keys; they act while the program has the focus.
inline constexpr const char* kEngineerTabKeys = "Ctrl+Shift+F12";  // shows the Engineer tab
inline constexpr const char* kTuningKeys = "Ctrl+T";               // enables the tuning buttons

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // Builds the window and runs its creation (controller list, first refresh).
  explicit TForm1(Outside& outside, QWidget* parent = nullptr);
  // The other forms, created after this one.
  void setForms(TForm2* freeDraw, TForm3* fiveWire, TForm4* fourWire);

  int32_t controllerHandle() const { return handle_; }

  QTabWidget* PageControl1;
  QWidget *TabSheet1, *TabSheet2, *TabSheet3, *TabSheet4;
  // General
  QLabel *Label2, *Label18, *Label19, *Label17, *Image1, *Image2;
  QComboBox* ComboBox1;
  QGroupBox *GroupBox1, *GroupBox4, *GroupBox3, *GroupBox5, *GroupBox6;
  QRadioButton *RadioButton1, *RadioButton2, *RadioButton3, *RadioButton8, *RadioButton9;
  QCheckBox *CheckBox3, *CheckBox4, *CheckBox1, *CheckBox2;
  LinkLabel* Label34;
  QPushButton *Button1, *Button4, *Button5, *Button3, *Button2, *Button14;
  // Advance
  QLineEdit *LabeledEdit2, *LabeledEdit1;
  std::array<QSlider*, kTrackBars.size()> trackBars{};  // in the order of kTrackBars
  std::array<QLabel*, kTrackBars.size()> barLabels{};
  QPushButton *Button17, *Button18, *Button8, *Button13;
  // Engineer
  QGroupBox *GroupBox7, *GroupBox8, *GroupBox9, *GroupBox2, *GroupBox12;
  QLineEdit *LabeledEdit3, *LabeledEdit4;
  QLabel* Label5;
  QPushButton *Button10, *Button6, *Button7, *Button9, *Button12, *Button15, *Button16, *Button11;
  QRadioButton *RadioButton4, *RadioButton5, *RadioButton6, *RadioButton7;
  QCheckBox* CheckBox5;
  // About
  LinkLabel *Label32, *Label33;

 public slots:
  void FormCreate();
  // Reads every setting of the selected controller into the controls.
  void Refresh();
  void ComboBox1Change(int index);
  void RadioButton1Click();
  void RadioButton2Click();
  void RadioButton3Click();
  void CheckBox3Click();
  void CheckBox4Click();
  void Label34Click();
  void Button1Click();
  void Button4Click();
  void Button5Click();
  void RadioButton8Click();
  void RadioButton9Click();
  void CheckBox1Click();
  void CheckBox2Click();
  void Button3Click();
  void Button2Click();
  void Button14Click();
  void TrackBar1Change();
  void TrackBar2Change();
  void TrackBar3Change();
  void TrackBar4Change();
  void TrackBar5Change();
  void TrackBar6Change();
  void TrackBar7Change();
  void TrackBar8Change();
  void Button18Click();
  void Button8Click();
  void Button10Click();
  void Button6Click();
  void Button7Click();
  void Button9Click();
  void Button12Click();
  void RadioButton4Click();
  void RadioButton5Click();
  void RadioButton6Click();
  void RadioButton7Click();
  void Button15Click();
  void Button16Click();
  void CheckBox5Click();
  void Button11Click();
  void Label32Click();
  void Label33Click();
  void EngineerHotKey();
  void TuningHotKey();

 private:
  QWidget* buildGeneralTab();
  QWidget* buildAdvanceTab();
  QWidget* buildEngineerTab();
  QWidget* buildAboutTab();
  void installHotKeys();
  void centreOnDesktop();

  QSlider* bar(Bar which) const;
  void setBar(Bar which, int32_t valueRead);
  void updateBarLabel(Bar which);
  void reportModeClick(QRadioButton* button, int index);
  void rotationClick(QRadioButton* button, int index);
  void startCalibration(const Launch& launch);
  // Clears the reply buffer, flushes, sends the frame, waits and reads the reply; the bytes
  // read.
  std::span<const uint8_t> exchange(std::span<const uint8_t> frame, int waitMs);

  Outside& outside_;
  TForm2* freeDraw_ = nullptr;
  TForm3* fiveWire_ = nullptr;
  TForm4* fourWire_ = nullptr;
  char controllerName_[kNameSize] = {};
  int32_t handle_ = -1;
  std::array<uint8_t, kReplyBufferSize> reply_{};
};

}  // namespace tpx::panel
