// The settings window on a USB controller: the real USB driver on a simulated USB controller
// (USB_DEVICE0), the window on the offscreen platform. It shows the USB picture, and its
// refresh fills from what the USB controller answers.
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <cstdio>

#include "Unit1.h"
#include "driver_on_simulator.h"
#include "tpx/platform/desktop/message_box.h"
#include "tpx/platform/store/registry.h"
#include "tpx/protocol/registry_paths.h"
#include "tpx/qt/windowed_program.h"
#include "tpxapi.h"

namespace tpx::panel {
namespace {

// Starts nothing: the window's refresh is what is looked at.
class NoOutside final : public Outside {
 public:
  void start(const Launch&) override {}
  void openDocument(std::string_view) override {}
};

}  // namespace

class PanelOnUsbTest : public QObject {
  Q_OBJECT

 public:
  PanelOnUsbTest(testing::DriverOnSimulator& driver, std::vector<std::string>& shown)
      : driver_(driver), shown_(shown) {}

 private slots:
  void initTestCase() {
    reg::Registry registry;  // the touch sounds play as beeps, as a first set-up leaves them
    QVERIFY(reg::setDword(registry, protocol::kTpxAppKey, protocol::kSoundTypeValue, 1) == reg::Result::Success);
  }

  void theUsbPictureShowsAndTheRefreshFillsFromTheUsbController() {
    QCOMPARE(GetExistControllers(), 1);
    const int32_t handle = OpenController("USB_DEVICE0");
    QCOMPARE(handle, 200);
    // Values unlike the defaults, through the USB driver to the controller and back.
    QCOMPARE(SetTouchSensitivity(handle, 3), 1);
    QCOMPARE(SetOutfocus(handle, 70), 1);
    QCOMPARE(SetReportMode(handle, 3), 1);
    CloseController(handle);

    NoOutside outside;
    TForm1 form(outside);
    QCOMPARE(form.ComboBox1->currentText(), QString("USB_DEVICE0"));
    QVERIFY(form.findChild<QLabel*>("Image1")->isVisibleTo(&form));
    QVERIFY(!form.findChild<QLabel*>("Image2")->isVisibleTo(&form));
    QVERIFY(form.findChild<QAbstractButton*>("RadioButton3")->isChecked());
    QCOMPARE(form.findChild<QSlider*>("TrackBar8")->value(), 3);  // the sensitivity
    QCOMPARE(form.findChild<QLabel*>("Label21")->text(), QString("3"));
    QCOMPARE(form.findChild<QLabel*>("Label16")->text(), QString("70"));  // the out-focus
    QCOMPARE(form.findChild<QLineEdit*>("LabeledEdit2")->text(), QString("<SOH>TPX SIM 6.3<CR>"));
    QVERIFY(driver_.simulatorSaw("host: GP9C"));
    QVERIFY2(shown_.empty(), shown_.empty() ? "" : shown_.front().c_str());
  }

 private:
  testing::DriverOnSimulator& driver_;
  std::vector<std::string>& shown_;
};

}  // namespace tpx::panel

int main(int argc, char** argv) {
  tpx::testing::Sandbox sandbox;
  tpx::testing::DriverOnSimulator driver(sandbox, {.controllers = 0, .usbControllers = 1});
  if (!driver.failure().empty()) {
    std::fprintf(stderr, "%s\n", driver.failure().c_str());
    return 1;
  }
  tpx::qt::WindowedProgram program(argc, argv, "panel_usb_test");
  Q_INIT_RESOURCE(panel);
  std::vector<std::string> shown;
  tpx::ui::setMessageBoxHandler([&](std::string_view text, std::string_view caption) {
    shown.push_back(std::string(caption) + ": " + std::string(text));
  });
  tpx::panel::PanelOnUsbTest test(driver, shown);
  return QTest::qExec(&test, argc, argv);
}

#include "panel_usb_test.moc"
