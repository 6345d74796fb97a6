// The settings window on the offscreen platform, with the library against the real driver
// on the simulated controller: what the refresh shows, what each control sends (read back
// through the library), the engineer's tab, the free-draw window, the pin dialogs, the
// tools and documents started through stand-in programs, and one running copy at a time.
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "driver_on_simulator.h"
#include "tpx/platform/desktop/message_box.h"
#include "tpx/platform/process/named_mutex.h"
#include "tpx/platform/store/registry.h"
#include "tpx/protocol/registry_paths.h"
#include "tpx/qt/windowed_program.h"
#include "tpxapi.h"

namespace tpx::panel {

namespace {

// One message box, as the handler installed in main records it.
struct Shown {
  std::string text, caption;
};

// Remembers what the system's tools would have started.
class RecordingOutside final : public Outside {
 public:
  // Nothing is started, so a test can compare launches at once without waiting for a process.
  void start(const Launch& launch) override { launches.push_back(launch); }
  void openDocument(std::string_view name) override { documents.emplace_back(name); }
  std::vector<Launch> launches;
  std::vector<std::string> documents;
};

}  // namespace

// Qt Test runs the private slots in the order of declaration, with init before each test and a
// slot named with _data supplying the rows of its test. One driver and one simulated controller
// serve the whole run, so settings left by one test are still there in the next. A test therefore
// sets what it depends on before it builds its form, and puts back what would disturb later ones.
class PanelFormsTest : public QObject {
  Q_OBJECT

 public:
  // The three references have to outlive the test object; main creates them before it. The vector
  // is also the one that main's message box handler fills.
  PanelFormsTest(testing::Sandbox& sandbox, testing::DriverOnSimulator& driver, std::vector<Shown>& shown)
      : sandbox_(sandbox), driver_(driver), shown_(shown) {}

 private slots:
  // Runs once before the other tests, so the first form already finds a sound type in the
  // registry.
  void initTestCase() { setSoundType(1); }

  void init() {
    std::filesystem::remove(startedLog());
    shown_.clear();
    GetExistControllers();  // the list the library opens controllers from
    handle_ = OpenController("RS232_DEVICE0");
    // When this check fails in init, Qt Test skips the test function, so no test runs with a
    // handle that was not opened.
    QVERIFY(handle_ == 100);
  }

  void refreshFillsEveryControlFromTheControllerAndTheDriver() {
    // Values unlike the defaults, so each control shows what was read.
    setParameters("param 02 FF00\nparam 99 1407\nparam 9B 0046\nparam 9C 0300\nparam 9D 0028");
    // These calls go through the library and not the window, so what the form shows later must
    // have been read by its refresh.
    QCOMPARE(SetReportMode(handle_, 3), 1);
    QCOMPARE(SetRotation(handle_, 2), 1);
    QCOMPARE(EnableRightClick(handle_, 1), 1);
    QCOMPARE(EnableUpSound(handle_, 1), 1);
    QCOMPARE(EnableDownSound(handle_, 0), 1);
    QCOMPARE(SetDoubleClickSpeed(handle_, 7), 1);
    QCOMPARE(SetDoubleClickArea(handle_, 3), 1);
    setSoundType(2);
    const auto buttonModeFrames = [&] { return QString::fromStdString(driver_.simulatorLog()).count("host: MP"); };
    QTest::qWait(200);  // the simulator's log has caught up with the frames above
    // Counted after the library's own mode change and before the form exists, so the difference is
    // what building the form has sent.
    const qsizetype before = buttonModeFrames();

    RecordingOutside outside;
    TForm1 form(outside);
    // Checking "Button Mode" raised its handler, which told the controller once more.
    QTRY_COMPARE(buttonModeFrames(), before + 1);
    QCOMPARE(form.ComboBox1->count(), 1);
    QCOMPARE(form.ComboBox1->currentText(), QString("RS232_DEVICE0"));
    // The form has not been shown, so isVisible would be false for both pictures. isVisibleTo
    // tells whether a picture would appear with the form; a name starting with R calls for the
    // serial one.
    QVERIFY(form.findChild<QLabel*>("Image2")->isVisibleTo(&form));
    QVERIFY(!form.findChild<QLabel*>("Image1")->isVisibleTo(&form));
    QVERIFY(checked(form, "RadioButton3"));
    QVERIFY(checked(form, "RadioButton6"));  // 180 degrees
    QVERIFY(checked(form, "CheckBox3"));
    QVERIFY(checked(form, "RadioButton9"));
    QVERIFY(checked(form, "CheckBox1"));
    QVERIFY(!checked(form, "CheckBox2"));
    QVERIFY(!checked(form, "CheckBox4"));
    // The version is read again through the library, so the test does not depend on a fixed
    // version text.
    char version[20] = {};
    QCOMPARE(GetDriverVersion(handle_, version, 20), 1);
    QCOMPARE(text(form, "LabeledEdit1"), QString(version));
    QCOMPARE(text(form, "LabeledEdit2"), QString("<SOH>TPX SIM 6.3<CR>"));
    QCOMPARE(form.findChild<QLabel*>("Label17")->text(), QString("1"));
    // Position and label are checked separately because a label can be scaled: TrackBar1 stands at
    // 7 and shows 700 through its factor of 100.
    const struct {
      const char *bar, *label;
      int position;
      const char* shows;
    } bars[] = {
        {"TrackBar1", "Label6", 7, "700"},     {"TrackBar2", "Label7", 3, "3"},
        {"TrackBar3", "Label8", 1200, "1200"},  // 2040 read, clamped
        {"TrackBar4", "Label13", 20, "20"},    {"TrackBar5", "Label14", 40, "40"},
        {"TrackBar6", "Label15", 7, "7"},      {"TrackBar7", "Label16", 70, "70"},
        {"TrackBar8", "Label21", 3, "3"},
    };
    for (const auto& b : bars) {
      QCOMPARE(form.findChild<QSlider*>(b.bar)->value(), b.position);
      QCOMPARE(form.findChild<QLabel*>(b.label)->text(), QString(b.shows));
    }
    // The engineer's tab starts hidden and the tuning buttons start disabled; the hot keys change
    // that.
    QVERIFY(!form.PageControl1->isTabVisible(form.PageControl1->indexOf(form.TabSheet3)));
    for (const char* save : {"Button8", "Button13", "Button18", "Button17"})
      QVERIFY(!form.findChild<QPushButton*>(save)->isEnabled());
    // A refresh that succeeds opens no message box.
    QVERIFY(shown_.empty());
  }

  // The rows count up from 1, the first report mode, so RadioButton3 expects 3.
  void reportModeButtonsSetTheDriversMode_data() { buttonTable({"RadioButton1", "RadioButton2", "RadioButton3"}, 1); }
  void reportModeButtonsSetTheDriversMode() {
    QFETCH(QString, button);
    QFETCH(int, value);
    QCOMPARE(SetReportMode(handle_, value == 1 ? 2 : 1), 1);  // something else first
    RecordingOutside outside;
    TForm1 form(outside);
    form.show();
    clickIndicator(form.findChild<QRadioButton*>(button));
    // The value is read from the driver and not from the button, which proves that the click was
    // sent. The braces make an int of it, as QCOMPARE wants both sides of one type.
    QCOMPARE(int{GetReportMode(handle_)}, value);
  }

  void rotationButtonsSetTheDriversRotation_data() {
    // Rotation counts from 0, so RadioButton4 expects 0 and RadioButton7 expects 3.
    buttonTable({"RadioButton4", "RadioButton5", "RadioButton6", "RadioButton7"}, 0);
  }
  void rotationButtonsSetTheDriversRotation() {
    QFETCH(QString, button);
    QFETCH(int, value);
    // Starts from a rotation other than the one under test; otherwise the final comparison would
    // pass even if the click did nothing.
    QCOMPARE(SetRotation(handle_, value == 0 ? 1 : 0), 1);
    RecordingOutside outside;
    TForm1 form(outside);
    showEngineerTab(form);
    clickIndicator(form.findChild<QRadioButton*>(button));
    QCOMPARE(int{GetRotation(handle_)}, value);
  }

  // The driver crashes and starts again while the window is open: the window's next action
  // reaches the new driver without a restart of the panel.
  void afterTheDriverRestartsTheOpenWindowsNextActionWorks() {
    QCOMPARE(SetRotation(handle_, 0), 1);
    RecordingOutside outside;
    TForm1 form(outside);
    showEngineerTab(form);
    // The restart comes after the form has opened its controller, so both the form's handle and
    // handle_ date from before it and must still work below.
    QVERIFY2(driver_.restartDaemon(), "the driver did not start again");
    clickIndicator(form.findChild<QRadioButton*>("RadioButton6"));
    QCOMPARE(int{GetRotation(handle_)}, 2);
    // Puts back the rotation the test began with, for the tests that follow.
    QCOMPARE(SetRotation(handle_, 0), 1);
  }

  // The number in each row selects the getter in the read lambda of the test.
  void checkBoxesSwitchTheDriversSettings_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("setting");
    QTest::newRow("auto right click") << "CheckBox3" << 0;
    QTest::newRow("up sound") << "CheckBox1" << 1;
    QTest::newRow("down sound") << "CheckBox2" << 2;
    QTest::newRow("disable panel") << "CheckBox5" << 3;
  }
  void checkBoxesSwitchTheDriversSettings() {
    QFETCH(QString, box);
    QFETCH(int, setting);
    auto read = [&] {
      switch (setting) {
        case 0: return GetRightClickEnabled(handle_);
        case 1: return GetUpSoundStatus(handle_);
        case 2: return GetDownSoundStatus(handle_);
        default: return GetReportStatus(handle_);  // 1: reports are off
      }
    };
    RecordingOutside outside;
    TForm1 form(outside);
    showEngineerTab(form);
    auto* check = form.findChild<QCheckBox*>(box);
    // The state after the refresh is the starting point, whatever an earlier test left behind. Two
    // clicks check both directions and end with the setting as it was.
    const bool was = check->isChecked();
    check->click();
    QCOMPARE(read() != 0, !was);
    check->click();
    QCOMPARE(read() != 0, was);
  }

  void savesSendTheBarsPositions() {
    setParameters("param 02 FF00");
    RecordingOutside outside;
    TForm1 form(outside);
    QCOMPARE(form.findChild<QSlider*>("TrackBar3")->value(), 1200);
    // The save buttons start disabled, and click() on a disabled button does nothing, so without
    // this call no value would be sent.
    form.TuningHotKey();
    form.findChild<QSlider*>("TrackBar1")->setValue(10);
    QCOMPARE(form.findChild<QLabel*>("Label6")->text(), QString("1000"));
    form.findChild<QSlider*>("TrackBar2")->setValue(4);
    // Button8 sends double click speed, double click area and right-click time together. That is
    // why TrackBar3, which the test has not moved, also reaches the controller with its clamped
    // 1200.
    form.findChild<QPushButton*>("Button8")->click();
    QCOMPARE(GetDoubleClickSpeed(handle_), 10);
    QCOMPARE(GetDoubleClickArea(handle_), 4);
    QCOMPARE(GetRightClickTime(handle_), 1200);  // the clamped position was sent

    form.findChild<QSlider*>("TrackBar8")->setValue(4);
    form.findChild<QPushButton*>("Button18")->click();
    QCOMPARE(int{GetTouchSensitivity(handle_)}, 4);

    // A right-click time below what the controller takes is refused: it keeps its value.
    form.findChild<QSlider*>("TrackBar3")->setValue(300);
    // 300 lies inside the bar's own range of 0 to 1200, so the bar does not clamp it and the
    // unchanged 1200 below shows the refusal.
    form.findChild<QPushButton*>("Button8")->click();
    QCOMPARE(GetRightClickTime(handle_), 1200);
  }

  void theCommandTestSendsTheTypedFrameAndShowsTheReply() {
    RecordingOutside outside;
    TForm1 form(outside);
    // The typed text gets its framing bytes in the window: "OI" goes out as 0x01, O, I, 0x0D, and
    // the simulator's log shows it without them.
    QTest::keyClicks(form.LabeledEdit3, "OI");
    form.Button10->click();
    QVERIFY(driver_.simulatorSaw("host: OI"));
    QCOMPARE(form.LabeledEdit4->text(), QString("<SOH>TPX SIM 6.3<CR>"));

    // The edit takes at most what the command buffer holds...
    form.LabeledEdit3->setText(QString(40, 'A'));
    // Forty characters are set and 28 remain, because QLineEdit cuts a text set by program to its
    // maximum length too.
    QCOMPARE(form.LabeledEdit3->text().size(), 28);
    // ...and characters of several bytes are counted in bytes: too long, nothing is sent.
    form.LabeledEdit3->setText(QString(20, QChar(0xE9)));
    // Twenty characters pass the limit of 28, but U+00E9 takes two bytes in UTF-8, which makes 40
    // bytes. The old reply is cleared first, so that an empty field afterwards proves that no new
    // one was written.
    form.LabeledEdit4->clear();
    form.Button10->click();
    QCOMPARE(shown_.size(), size_t{1});
    QVERIFY(QString::fromStdString(shown_[0].text).contains("too long"));
    QVERIFY(form.LabeledEdit4->text().isEmpty());
  }

  void resetAndRestoreAnswerWithTheirMessages() {
    setParameters("param 02 FF00");
    RecordingOutside outside;
    TForm1 form(outside);
    // Makes sure the bar is away from the default before the restore, so that the 1000 found later
    // must come from a new refresh.
    QCOMPARE(form.findChild<QSlider*>("TrackBar3")->value(), 1200);

    form.Button9->click();
    QCOMPARE(messages(), QStringList{"Message: Reset Controller OK!"});
    // Drops the reset's message, so the next comparison sees the restore's message alone.
    shown_.clear();

    form.TuningHotKey();
    form.findChild<QPushButton*>("Button17")->click();  // "Default" is "Restore to Default"
    QCOMPARE(messages(), QStringList{"Message: Restore to Default OK!"});
    QCOMPARE(form.findChild<QSlider*>("TrackBar3")->value(), 1000);  // refreshed
    QCOMPARE(form.findChild<QLabel*>("Label8")->text(), QString("1000"));
  }

  void theComPortClosesAndReopens() {
    RecordingOutside outside;
    TForm1 form(outside);
    form.Button6->click();
    form.LabeledEdit3->setText("OI");
    form.Button10->click();
    // With the port closed the command still runs to its end and leaves an empty reply, not the
    // text of an earlier one.
    QCOMPARE(form.LabeledEdit4->text(), QString(""));  // the port is closed: no reply
    form.Button7->click();
    // The port may take a moment to answer again, so the command is part of the condition: each
    // retry clicks Button10 once more and looks at the new reply, for up to five seconds.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          form.Button10->click();
          return form.LabeledEdit4->text() == "<SOH>TPX SIM 6.3<CR>";
        }(),
        5000);
  }

  void hotKeysShowTheEngineerTabAndEnableTheTuningButtons() {
    RecordingOutside outside;
    TForm1 form(outside);
    form.show();
    QApplication::setActiveWindow(&form);
    // The key events are meant for an active window, so the test waits for activation before it
    // sends the first hot key.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    const int engineer = form.PageControl1->indexOf(form.TabSheet3);
    QVERIFY(!form.PageControl1->isTabVisible(engineer));
    QTest::keyClick(&form, Qt::Key_F12, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(form.PageControl1->isTabVisible(engineer));
    // Button11 hides the tab again, and the second key press shows that the hot key works more
    // than once.
    form.Button11->click();
    QVERIFY(!form.PageControl1->isTabVisible(engineer));
    QTest::keyClick(&form, Qt::Key_F12, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(form.PageControl1->isTabVisible(engineer));

    // Showing the engineer's tab does not enable the tuning buttons; they need their own key,
    // Ctrl+T.
    for (const char* b : {"Button8", "Button13", "Button18", "Button17"})
      QVERIFY(!form.findChild<QPushButton*>(b)->isEnabled());
    QTest::keyClick(&form, Qt::Key_T, Qt::ControlModifier);
    for (const char* b : {"Button8", "Button13", "Button18", "Button17"})
      QVERIFY(form.findChild<QPushButton*>(b)->isEnabled());
  }

  // No driver for the chosen controller: the message, then nothing harmful, whatever is
  // clicked; the calibration tool is still started with the controller's name.
  void aControllerThatCannotBeOpenedAndTheNinePointCalibration() {
    // Adds a name to the list in the registry with no driver behind it, which gives the window a
    // second entry that it can offer but not open.
    addListedController("USB_DEVICE1");
    TForm2 freeDraw;
    SystemOutside outside;
    TForm1 form(outside);
    TForm3 five(outside, &form);
    TForm4 four(outside, &form);
    form.setForms(&freeDraw, &five, &four);
    QCOMPARE(form.ComboBox1->count(), 2);
    shown_.clear();
    // Changing the selection makes the window open the new controller at once. The failure leaves
    // the handle at -1, and the steps below run in that state.
    form.ComboBox1->setCurrentIndex(1);
    QCOMPARE(messages(), QStringList{"Warning!: Can't open the controller."});
    QCOMPARE(form.controllerHandle(), -1);

    form.Button5->click();
    QTRY_COMPARE_WITH_TIMEOUT(startedLines(), QStringList{"Linear -9 USB_DEVICE1"}, 5000);
    // The free-draw window comes with a delay: it is still hidden when the tool has noted its
    // start, and has to appear within three seconds.
    QVERIFY(!freeDraw.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(freeDraw.isVisible(), 3000);

    shown_.clear();
    // Both hot keys come before the loop because click() has no effect on a disabled button, and
    // the tuning buttons would otherwise go untested.
    form.EngineerHotKey();
    form.TuningHotKey();
    for (QAbstractButton* b : form.findChildren<QAbstractButton*>()) {
      // The skipped buttons start programs or open windows. The rest are clicked with the handle
      // at -1 and have to cope with it.
      if (b == form.Button5 || b == form.Button1 || b == form.Button4 || b == form.Button2 || b == form.Button14 ||
          b == form.Button15 || b == form.Button16 || b == form.Button3)
        continue;  // starts, shows: seen elsewhere
      b->click();
    }
    QCOMPARE(form.LabeledEdit4->text(), QString(""));
    QVERIFY(messages().contains("Message: Reset Controller Fail!"));
    QVERIFY(messages().contains("Message: Restore to Default Fail!"));
    // The list outlives this test, so the extra name is taken out again; other tests expect a
    // single controller.
    removeListedController("USB_DEVICE1");
  }

  void withNoControllerTheWindowOpensEmptyAfterOneMessage() {
    removeListedController("RS232_DEVICE0");
    RecordingOutside outside;
    TForm1 form(outside);
    // Listed again right after the form has read the empty list and before the first check. A
    // failing QCOMPARE returns from the test at once, and later tests would then find no
    // controller.
    addListedController("RS232_DEVICE0");
    QCOMPARE(messages(), QStringList{"Warning!: Can't open the controller."});
    QCOMPARE(form.ComboBox1->count(), 0);
    QCOMPARE(form.controllerHandle(), -1);
    QVERIFY(!form.RadioButton1->isChecked() && !form.RadioButton2->isChecked() && !form.RadioButton3->isChecked());
    QCOMPARE(form.LabeledEdit2->text(), QString());
    // The question mark stands where no display number could be read.
    QCOMPARE(form.Label17->text(), QString("?"));
    form.Button5->click();  // no name: the tool gets none
    // An empty name still leaves the space after the option, so the parameters are "-9 " and not
    // "-9".
    QCOMPARE(outside.launches, (std::vector<Launch>{{"Linear.exe", "-9 "}}));
  }

  void manualRightClickStartsTheHelperOnceAndUncheckingStartsNothing() {
    reg::Registry registry;
    const std::string helper = standIns() + "/Sidekey";
    // The key is kept in a member, so the same open key sets the helper's path here and removes it
    // at the end.
    QVERIFY(reg::Key::create(registry, appKeyPath(), reg::Access::All, appKey_) == reg::Result::Success);
    QVERIFY(appKey_.setString(protocol::kSidekeyPathValue, helper) == reg::Result::Success);
    RecordingOutside outside;
    TForm1 form(outside);
    QVERIFY(!form.CheckBox4->isChecked());
    form.CheckBox4->click();
    QTRY_COMPARE_WITH_TIMEOUT(startedLines(), QStringList{"Sidekey "}, 5000);
    QCOMPARE(Get_Manual_RightClick_Status(), 1);
    form.CheckBox4->click();  // unchecking starts nothing (no helper window here to stop)
    // An unwanted start would reach the log a little later, so the test waits before it compares
    // the log a second time.
    QTest::qWait(300);
    QCOMPARE(startedLines(), QStringList{"Sidekey "});
    // The helper's window never came, so it is still registered as on: set it back.
    appKey_.deleteValue(protocol::kSidekeyPathValue);
    appKey_.setDword(protocol::kManualRightValue, 0);
  }

  void toolsAreStartedByName_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("started");
    QTest::newRow("3 point") << "Button1"
                             << "Anchora RS232_DEVICE0";
    QTest::newRow("5 point") << "Button4"
                             << "Linear -5 RS232_DEVICE0";
    QTest::newRow("scan") << "Button2"
                          << "Portsift ";
    QTest::newRow("multi-monitor") << "Button14"
                                   << "Screenpair ";  // no arguments
  }
  void toolsAreStartedByName() {
    QFETCH(QString, button);
    QFETCH(QString, started);
    // The real implementation is used here, so the test covers the way from the button through the
    // search on PATH to a running process.
    SystemOutside outside;
    TForm1 form(outside);
    form.findChild<QPushButton*>(button)->click();
    QTRY_COMPARE_WITH_TIMEOUT(startedLines(), QStringList{started}, 5000);
  }

  void documentsOpenFromTheCurrentDirectoryThenTheInstalledData() {
    SystemOutside outside;
    TForm1 form(outside);
    // A Qt signal is an ordinary public function, so calling it emits the click without a mouse
    // event.
    form.Label33->clicked();
    QTRY_COMPARE_WITH_TIMEOUT(startedLines().size(), qsizetype{1}, 5000);
    const QString installed = startedLines().front();
    QVERIFY2(installed.startsWith("xdg-open /") && installed.endsWith("/share/tpx/panel/License.txt"),
             qPrintable(installed));
    // "xdg-open " has nine characters, so mid(9) leaves the path that was passed.
    QVERIFY(QFile::exists(installed.mid(9)));
    std::filesystem::remove(startedLog());

    // main has made this directory the current one, so this copy is found before the installed
    // one. The temporary stream closes at the end of the statement, and the file is complete
    // before the click.
    std::ofstream(standIns() + "/Cursoroff.txt") << "here";
    form.Label34->clicked();
    QTRY_COMPARE_WITH_TIMEOUT(startedLines(),
                              QStringList{"xdg-open " + QString::fromStdString(standIns()) + "/Cursoroff.txt"}, 5000);
    std::filesystem::remove(standIns() + "/Cursoroff.txt");
    std::filesystem::remove(startedLog());

    form.Label32->clicked();  // the user guide rendered at build time
    QTRY_COMPARE_WITH_TIMEOUT(startedLines().size(), qsizetype{1}, 5000);
    QVERIFY(startedLines().front().endsWith("/share/tpx/panel/User Guide.pdf"));
    QFile guide(startedLines().front().mid(9));
    QVERIFY(guide.open(QIODevice::ReadOnly));
    // Reads the first five bytes, the signature a PDF begins with, so an empty or foreign file
    // under that name would fail.
    QVERIFY(guide.read(5) == "%PDF-");
  }

  // Column 5 lies left of the first vertical line at 31, and row 5 lies above the first horizontal
  // line at 23. Scanning them therefore meets each crossing line once and gives its position.
  void freeDrawGridLinesOnA1024By768Form() {
    TForm2 form;
    form.show();
    form.resize(1024, 768);
    QCOMPARE(form.surface().size(), QSize(1024, 768));
    form.Button3->click();
    const QRgb green = qRgb(0, 255, 0);
    QList<int> rows, columns;
    for (int y = 0; y < 768; ++y)
      if (form.surface().pixel(5, y) == green) rows << y;
    for (int x = 0; x < 1024; ++x)
      if (form.surface().pixel(x, 5) == green) columns << x;
    QCOMPARE(rows, (QList<int>{23, 203, 383, 563, 743}));
    QCOMPARE(columns, (QList<int>{31, 271, 511, 751, 991}));
    // The buttons along the right edge.
    QCOMPARE(form.Button3->pos(), QPoint(924, 468));
    QCOMPARE(form.Button1->pos(), QPoint(924, 518));
    QCOMPARE(form.Button2->pos(), QPoint(924, 568));

    form.Button1->click();  // Clean takes the grid too
    // (5, 23) lay on the first horizontal line, so this pixel shows whether the grid has gone.
    QVERIFY(form.surface().pixel(5, 23) != green);
    form.Button2->click();
    QVERIFY(!form.isVisible());
  }

  void freeDrawStrokesFollowThePointerWhileAButtonIsDown() {
    TForm2 form;
    form.show();
    form.resize(640, 480);
    const QRgb red = qRgb(255, 0, 0);
    QTest::mouseMove(&form, QPoint(100, 100));
    QTest::mouseMove(&form, QPoint(200, 100));
    // The point halfway between the two moves would be red if moving alone drew a line.
    QVERIFY(form.surface().pixel(150, 100) != red);  // no button: nothing drawn
    QTest::mousePress(&form, Qt::LeftButton, {}, QPoint(100, 200));
    QTest::mouseMove(&form, QPoint(200, 200));
    // The release lies 100 pixels below the last move. The pixel at (200, 250) has to be red, so
    // the stroke must run on to the point of release.
    QTest::mouseRelease(&form, Qt::LeftButton, {}, QPoint(200, 300));
    QCOMPARE(form.surface().pixel(150, 200), red);
    QCOMPARE(form.surface().pixel(200, 250), red);
    form.hide();
    form.show();  // a new showing: a repaint wipes the strokes
    QVERIFY(form.surface().pixel(150, 200) != red);
  }

  // The clicks name labels, which count from 1, while PinMarks counts from 0. X- is Label1 in both
  // dialogs; X+ is Label5 on five wires and Label3 on four. In the row "4 wire, clicked again"
  // Label1 takes 1, 2 and 3, Label3 takes 4, and the sum 7 gives "-W5".
  void pinDialogsSumTheXElectrodes_data() {
    QTest::addColumn<bool>("fiveWire");
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<QString>("wiring");  // empty: fails
    QTest::newRow("5 wire, in order") << true << QList<int>{1, 2, 3, 4, 5} << "-W1";
    QTest::newRow("5 wire, X- not numbered") << true << QList<int>{2, 3, 4, 5} << "";
    QTest::newRow("5 wire, X+ first") << true << QList<int>{5, 1} << "-W2";
    QTest::newRow("5 wire, sum 4") << true << QList<int>{2, 1, 3} << "";
    QTest::newRow("4 wire, 1 and 4") << false << QList<int>{1, 2, 4, 3} << "-W4";
    QTest::newRow("4 wire, 2 and 3") << false << QList<int>{2, 1, 3} << "-W4";
    QTest::newRow("4 wire, 1 and 2") << false << QList<int>{1, 3} << "-W5";
    QTest::newRow("4 wire, 1 and 3") << false << QList<int>{1, 2, 3} << "-W3";
    QTest::newRow("4 wire, clicked again") << false << QList<int>{1, 1, 1, 3} << "-W5";
    QTest::newRow("4 wire, nothing") << false << QList<int>{} << "";
  }
  void pinDialogsSumTheXElectrodes() {
    QFETCH(bool, fiveWire);
    QFETCH(QList<int>, clicks);
    QFETCH(QString, wiring);
    RecordingOutside outside;
    QWidget owner;
    std::unique_ptr<PinDialog> dialog;
    if (fiveWire)
      dialog = std::make_unique<TForm3>(outside, &owner);
    else
      dialog = std::make_unique<TForm4>(outside, &owner);
    // The spy lives across both rounds and keeps counting, which is why the expected number is
    // round + 1.
    QSignalSpy calibration(dialog.get(), &PinDialog::fivePointCalibrationWanted);
    for (int round = 0; round < 2; ++round) {  // a second showing starts afresh
      shown_.clear();
      outside.launches.clear();
      dialog->show();
      // FormShow runs from a zero timer after show, so its message has to be waited for. Clicking
      // earlier would be lost work, as FormShow resets the numbers and sets the marks back to "?".
      QTRY_COMPARE(messages(), QStringList{"Message: Disconnect the cable of touch sensor."});
      for (auto* mark : dialog->marks) QCOMPARE(mark->text(), QString("?"));
      for (int label : clicks)
        QTest::mouseClick(dialog->findChild<LinkLabel*>(QString("Label%1").arg(label)), Qt::LeftButton);
      // The mark clicked last carries the count of all clicks, since a repeated click uses up a
      // number too: after 1, 1, 1, 3 Label3 shows 4.
      if (!clicks.isEmpty())
        QCOMPARE(dialog->findChild<LinkLabel*>(QString("Label%1").arg(clicks.back()))->text(),
                 QString::number(clicks.size()));
      dialog->Button1->click();
      QVERIFY(!dialog->isVisible());
      if (wiring.isEmpty()) {
        QCOMPARE(messages().back(), QString("Message: Pin Define Fail!!"));
        QVERIFY(outside.launches.empty());
        // A failed assignment closes the dialog but starts no program and asks for no calibration.
        QCOMPARE(calibration.count(), 0);
      } else {
        QCOMPARE(messages().back(), QString("Message: Pin Define OK!! Please Connect cable."));
        QCOMPARE(outside.launches, (std::vector<Launch>{{"sensor.exe", wiring.toStdString()}}));
        QCOMPARE(calibration.count(), round + 1);
      }
    }
  }

  void aPinDialogsSetStartsTheFivePointCalibration() {
    RecordingOutside outside;
    TForm1 form(outside);
    TForm3 five(outside, &form);
    // setForms joins the dialog's calibration signal to the window; the two forms this test does
    // not need are passed as null.
    form.setForms(nullptr, &five, nullptr);
    five.show();
    for (int k = 1; k <= 5; ++k) five.findChild<LinkLabel*>(QString("Label%1").arg(k))->clicked();
    five.Button1->click();
    // Clicked in order, Label1 takes 1 and Label5 takes 5, and the sum 6 gives "-W1". The order of
    // the list matters: the wiring is applied before the calibration starts.
    QCOMPARE(outside.launches, (std::vector<Launch>{{"sensor.exe", "-W1"}, {"Linear.exe", "-5 RS232_DEVICE0"}}));
  }

  void aSecondStartEndsAtOnceWithMinusOne() {
    // The test process holds the mutex itself, under the same name as in main, and so plays the
    // first copy. The program's -1 arrives as 255 because an exit status keeps eight bits.
    NamedMutex::Result held;
    const auto first = NamedMutex::acquire("Qorvix", held);
    QVERIFY(held == NamedMutex::Result::Acquired);
    const auto second = testing::runProgram(testing::programPath("Qorvix"), {});
    QCOMPARE(second.exitCode, 255);
    QCOMPARE(QString::fromStdString(second.err), QString());
  }

  // Each tab as the user sees it, saved as PNG (to $TPX_PANEL_SCREENSHOTS when set).
  void screenshotsOfEveryTab() {
    RecordingOutside outside;
    TForm1 form(outside);
    // Makes the engineer's tab visible, so that the loop over four tab indices can select it as
    // well.
    form.EngineerHotKey();
    form.LabeledEdit3->setText("OI");
    form.Button10->click();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The window's size is fixed by this check, and each picture below is compared with the same
    // size.
    QCOMPARE(form.size(), QSize(426, 408));
    const QString dir = qEnvironmentVariableIsSet("TPX_PANEL_SCREENSHOTS")
                            ? qEnvironmentVariable("TPX_PANEL_SCREENSHOTS")
                            : QString::fromStdString(sandbox_.path("shots"));
    QDir().mkpath(dir);
    const char* names[] = {"general", "advance", "engineer", "about"};
    for (int tab = 0; tab < 4; ++tab) {
      form.PageControl1->setCurrentIndex(tab);
      const QPixmap shot = form.grab();
      QCOMPARE(shot.size(), QSize(426, 408));
      QVERIFY(shot.save(dir + "/panel-" + names[tab] + ".png"));
    }
    TForm3 five(outside, &form);
    TForm4 four(outside, &form);
    // The element type is spelled out because &five and &four are pointers to different classes,
    // from which no common type would be deduced.
    for (PinDialog* dialog : std::initializer_list<PinDialog*>{&five, &four}) {
      dialog->show();
      QVERIFY(QTest::qWaitForWindowExposed(dialog));
      QVERIFY(dialog->grab().save(dir + "/panel-" + dialog->objectName().toLower() + ".png"));
    }
    TForm2 draw;
    draw.show();
    draw.resize(640, 480);
    draw.Button3->click();
    QVERIFY(draw.grab().save(dir + "/panel-freedraw.png"));
  }

 private:
  // Fills one row per button, with the button's name as the row's name and values counting up from
  // first, so the order of the list has to follow the order of the values.
  static void buttonTable(std::initializer_list<const char*> buttons, int first) {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("value");
    int value = first;
    for (const char* b : buttons) QTest::newRow(b) << QString(b) << value++;
  }

  // The driver's state is set before the form, so its refresh checks another button.
  void setParameters(const std::string& actions) {
    // The counter makes each marker unique, so an older line in the simulator's log cannot be
    // taken for this one. The marker is sent after the actions, and seeing it means that they have
    // been worked through. A failing QVERIFY leaves this helper but not the test that called it.
    const std::string marker = "parameters " + std::to_string(++parameterSets_);
    QVERIFY(driver_.act(actions + "\nsay " + marker));
    QVERIFY(driver_.simulatorSaw(marker));
  }

  static void showEngineerTab(TForm1& form) {
    form.show();
    form.EngineerHotKey();
    // The wait lets the window reach the screen before a test sends mouse clicks to positions in
    // it.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
  }

  // A radio button takes clicks on its circle and text only.
  static void clickIndicator(QAbstractButton* button) {
    // Eight pixels from the left edge and at half the height, which falls on the circle.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
  }

  static bool checked(const QWidget& form, const char* name) {
    // findChild gives null for a name that the form does not have, and the result is used at once,
    // so a renamed control ends the test program here.
    return form.findChild<QAbstractButton*>(name)->isChecked();
  }
  static QString text(const QWidget& form, const char* name) { return form.findChild<QLineEdit*>(name)->text(); }

  QStringList messages() const {
    QStringList list;
    // Joins the two parts as "caption: text", the form in which the tests write the messages they
    // expect.
    for (const auto& s : shown_) list << QString::fromStdString(s.caption + ": " + s.text);
    return list;
  }

  void setSoundType(uint32_t type) {
    reg::Registry registry;
    // Written straight into the registry, not through the library, so a form has to be built
    // afterwards to show it.
    QVERIFY(reg::setDword(registry, protocol::kTpxAppKey, protocol::kSoundTypeValue, type) == reg::Result::Success);
  }
  static reg::KeyPath appKeyPath() {
    reg::KeyPath path;
    reg::parseKeyPath(protocol::kTpxAppKey, path);
    return path;
  }

  void addListedController(const char* name) {
    reg::Registry registry;
    // The controller's name is the name of the value under the root key. init calls
    // GetExistControllers again, so a changed list reaches the library before the next test.
    QVERIFY(reg::setDword(registry, protocol::kTpxRootKey, name, 1) == reg::Result::Success);
  }
  void removeListedController(const char* name) {
    reg::Registry registry;
    reg::KeyPath path;
    reg::Key key;
    QVERIFY(reg::parseKeyPath(protocol::kTpxRootKey, path));
    QVERIFY(reg::Key::open(registry, path, reg::Access::All, key) == reg::Result::Success);
    QVERIFY(key.deleteValue(name) == reg::Result::Success);
  }

 public:
  std::string standIns() const { return sandbox_.path("standins"); }
  std::string startedLog() const { return sandbox_.path("started.log"); }

 private:
  QStringList startedLines() const {
    // Each start ends with a newline, and skipping empty parts drops the empty piece behind the
    // last one.
    QStringList lines = QString::fromStdString(testing::readFile(startedLog())).split('\n', Qt::SkipEmptyParts);
    return lines;
  }

  testing::Sandbox& sandbox_;
  testing::DriverOnSimulator& driver_;
  std::vector<Shown>& shown_;
  int32_t handle_ = -1;
  int parameterSets_ = 0;
  reg::Key appKey_;
};

}  // namespace tpx::panel

int main(int argc, char** argv) {
  tpx::testing::Sandbox sandbox;
  tpx::testing::DriverOnSimulator driver(sandbox);
  if (!driver.failure().empty()) {
    std::fprintf(stderr, "%s\n", driver.failure().c_str());
    return 1;
  }
  tpx::qt::WindowedProgram program(argc, argv, "panel_forms_test");
  Q_INIT_RESOURCE(panel);
  std::vector<tpx::panel::Shown> shown;
  // The handler keeps a reference to shown, which lives until main returns, so messages from each
  // form of the run land in the one vector.
  tpx::ui::setMessageBoxHandler([&](std::string_view text, std::string_view caption) {
    shown.push_back({std::string(text), std::string(caption)});
  });

  tpx::panel::PanelFormsTest test(sandbox, driver, shown);
  // Stand-ins for the tools and the desktop's document opener: each notes its name and
  // arguments. They are found on PATH, as tools and system tools are (never in the current
  // directory, which holds the documents).
  const std::string standIns = test.standIns();
  std::filesystem::create_directories(standIns);
  for (const char* name : {"Anchora", "Linear", "Portsift", "Screenpair", "sensor", "xdg-open", "Sidekey"}) {
    const std::string path = standIns + "/" + name;
    // The line is appended, so several starts in one test stay visible one after another. The
    // log's path stands in single quotes in the script and must not contain one itself.
    std::ofstream(path) << "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> '" << test.startedLog() << "'\n";
    // The owner's execute bit is what lets the script be started as a program.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  const char* path = std::getenv("PATH");
  ::setenv("PATH", (standIns + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
  if (::chdir(standIns.c_str()) != 0) return 1;
  return QTest::qExec(&test, argc, argv);
}

#include "panel_forms_test.moc"
