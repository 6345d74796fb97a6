// The scanner's window on the offscreen platform: its shape, "-u", closing it mid-scan, and
// a whole scan on the real driver with simulated controllers.
#include "scan_window.h"

#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <chrono>

#include "scan_testbed.h"
#include "tpx/platform/ntstatus.h"
#include "tpx/platform/serial/pseudo_terminal.h"
#include "tpx/platform/serial/serial_port.h"
#include "tpx/platform/store/registry.h"
#include "tpx/protocol/registry_paths.h"
#include "tpx/qt/windowed_program.h"

namespace tpx::scanner {

// Qt Test runs each private slot as a test, with init() before and cleanup() after it, so every
// test gets its own sandbox, registry and ports. A test first fills the COM map, then builds its
// window from plan(), which reads that map, and then calls start(). Results are awaited with the
// QTRY macros, which keep the event loop running so that the scan's texts can reach the window.
class ScanWindowTest : public QObject {
  Q_OBJECT

 private:
  static std::string closing() { return "\nSelect close(x) to exit the program.\n"; }

 private slots:
  void init() {
    sandbox_ = std::make_unique<testing::Sandbox>();
    registry_ = std::make_unique<reg::Registry>(sandbox_->machineRegistry(), sandbox_->userRegistry());
    // The option admits pseudo-terminals, which stand in for serial ports here.
    ports_ = std::make_unique<SystemPorts>(*registry_, SerialOpenOptions{true});
  }
  void cleanup() {
    // Released in reverse order of creation: the ports were built on the registry, and the
    // registry on the sandbox's paths.
    ports_.reset();
    registry_.reset();
    sandbox_.reset();
  }

  void looksAsDesignedAndClosesItselfWithDashU() {
    ScanWindow window(plan(true));
    auto* output = window.findChild<QPlainTextEdit*>("Edit111");
    QVERIFY(output);
    QCOMPARE(window.objectName(), QString("PORTSIFT"));
    QCOMPARE(window.windowTitle(), QString("Scan serial port for touch controller"));
    QCOMPARE(window.size(), QSize(250, 200));
    QCOMPARE(window.cursor().shape(), Qt::WaitCursor);
    QCOMPARE(output->geometry(), QRect(5, 10, 240, 180));
    QVERIFY(output->isReadOnly());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // One pixel of tolerance, because halving odd sizes rounds.
    QVERIFY(std::abs(window.geometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(std::abs(window.geometry().center().y() - screen.center().y()) <= 1);

    window.start();
    // No ports: the final text at once, then the window closes itself.
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 5000);
    QCOMPARE(output->toPlainText().toStdString(), "Finished to scan\n" + closing());
  }

  void staysOpenWithoutDashU() {
    ScanWindow window(plan(false));
    window.start();
    auto* output = window.findChild<QPlainTextEdit*>("Edit111");
    QTRY_COMPARE_WITH_TIMEOUT(output->toPlainText().toStdString(), "Finished to scan\n" + closing(), 5000);
    // Leaves time for a window that closes itself too late to be caught by the first check.
    QTest::qWait(200);
    QVERIFY(window.isVisible());
  }

  void closingMidScanStopsItWithThePortClosed() {
    PseudoTerminal empty;
    QVERIFY(empty.open());
    // Has to come before plan(), which takes the list of ports from the COM map at that moment.
    QCOMPARE(commap::assign(*registry_, empty.slavePath, 1), reg::Result::Success);
    ScanWindow window(plan(false));
    window.start();
    QTest::qWait(300);  // in the probe of COM1, which takes nearly two seconds

    const auto before = std::chrono::steady_clock::now();
    QVERIFY(window.close());
    const auto took = std::chrono::steady_clock::now() - before;

    QVERIFY(took < std::chrono::milliseconds(1200));  // the probe had about 1.5 s to go
    SerialPort port;
    // Opened straight after close() returns, with no wait between, so the scan must have let go of
    // the port by then.
    QCOMPARE(port.open(empty.slavePath, {true}), status::kSuccess);  // no longer held
    // Lets events still queued be handled, so a text arriving after the close would show up in the
    // comparison.
    QTest::qWait(100);
    QCOMPARE(window.findChild<QPlainTextEdit*>("Edit111")->toPlainText(), QString("COM1: detecting...\n"));
  }

  // A port refused as a pseudo-terminal: the reason shows in the window, below the scan's
  // own texts, and the window stays open for it though "-u" was given.
  void aRefusedPortsReasonShowsInTheWindowWhichStaysOpen() {
    PseudoTerminal pty;
    QVERIFY(pty.open());
    QCOMPARE(commap::assign(*registry_, pty.slavePath, 1), reg::Result::Success);
    // The ports must exist before the window that uses them, yet their callback writes to that
    // window. The pointer joins the two: it is captured by reference, stays null until the window
    // exists, and reasons given before then are dropped.
    ScanWindow* shown = nullptr;
    SystemPorts refusing(*registry_, SerialOpenOptions{false}, [&shown](const std::string& why) {
      if (shown) shown->note(why);
    });
    // Done by hand instead of through plan(), which would pass the fixture's ports, and those
    // admit pseudo-terminals.
    start_ = startScan(*registry_, platformIdentity(nullptr));
    ScanWindow window({*registry_, start_.platform, start_.ports, refusing, driver_, true});
    shown = &window;
    window.start();
    auto* output = window.findChild<QPlainTextEdit*>("Edit111");
    const std::string reason = "cannot open COM1: " + pty.slavePath + " is a pseudo-terminal";
    QTRY_VERIFY_WITH_TIMEOUT(output->toPlainText().toStdString().starts_with("COM1: no device.\nFinished to scan\n" +
                                                                             closing() + "\n" + reason),
                             5000);
    QTest::qWait(300);
    QVERIFY(window.isVisible());
    QVERIFY(window.close());
  }

  void findsTheControllersAndHandsThemToTheDriver() {
    testing::ScanTestbed bed(
        *sandbox_, {{.com = 1}, {.com = 2, .controller = true, .heldOnSlot = 0}, {.com = 3, .controller = true}});
    QCOMPARE(bed.failure(), std::string());
    ScanWindow window(plan(false));
    window.start();
    auto* output = window.findChild<QPlainTextEdit*>("Edit111");
    // Checked without running the event loop, so start() itself must have put the first text in
    // place.
    QCOMPARE(output->toPlainText(), QString("COM1: detecting...\nCOM2:\nCOM3:\n"));
    QTRY_COMPARE_WITH_TIMEOUT(
        output->toPlainText().toStdString(),
        "COM1: no device.\nCOM2: found a device.\nCOM3: found a device.\nFinished to scan\n" + closing(), 15000);
    QVERIFY(bed.waitForLastCommands(2, {"MI", "Z", "R", "Z", "R", "Uu", "GP9E", "MS"}));
    QVERIFY(bed.waitForLastCommands(3, {"Z", "R", "Z", "R", "Uu", "GP9E", "MS"}));
    // Slots follow a port's place in the list, not its earlier slot: COM2 was held on slot 0 and
    // ends on slot 1, while slot 0, now COM1's place, is left at 0.
    for (const auto& [slot, port] : {std::pair{0u, 0u}, {1u, 2u}, {2u, 3u}}) {
      uint32_t value = 0xFFFF;
      reg::queryDword(*registry_, protocol::deviceKey(slot), "COMPORT", value);
      QCOMPARE(value, port);
    }
  }

 private:
  ScanPlan plan(bool autoClose) {
    // Read anew at every call and kept in a member, so the result outlives the plan made from it.
    // The null identity selects the default NT platform whatever the environment says.
    start_ = startScan(*registry_, platformIdentity(nullptr));
    return {*registry_, start_.platform, start_.ports, *ports_, driver_, autoClose};
  }

  std::unique_ptr<testing::Sandbox> sandbox_;
  std::unique_ptr<reg::Registry> registry_;
  std::unique_ptr<SystemPorts> ports_;
  SystemDriver driver_;
  StartOfScan start_;
};

}  // namespace tpx::scanner

int main(int argc, char** argv) {
  tpx::testing::Sandbox sandbox;  // before the program reads the user store; each test has its own too
  tpx::qt::WindowedProgram program(argc, argv, "scan_window_test");
  tpx::scanner::ScanWindowTest test;
  // qExec gives the number of failed tests, so the exit code is zero only when all pass.
  return QTest::qExec(&test, argc, argv);
}

#include "scan_window_test.moc"
