// The helper's window on the offscreen platform: its place and kind, the button's pictures
// in the idle and armed states, and the messages other programs send it.
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <thread>

#include "right_click_window.h"
#include "tpx/platform/desktop/window_directory.h"
#include "tpx/platform/events/event.h"
#include "tpx/protocol/registry_paths.h"
#include "tpx/qt/windowed_program.h"
#include "tpx/testing/sandbox.h"

namespace tpx::sidekey {

// A driver that keeps the last right event and signals it on demand.
class FakeDriver final : public ManualRightDriver {
 public:
  bool reachDriver() override { return true; }
  // The helper hands its event over when built and again at each tap that arms, so this is the
  // handle a test signals to play the right click.
  void setManualRightEvent(int eventHandle) override { event = eventHandle; }
  void setManualRightClick(bool on) override { armed = on; }
  bool armingHeld() override { return true; }  // this driver never restarts
  int event = -1;
  bool armed = false;
};

// In each slot that builds a window, the registry and the driver are declared before it. The
// helper keeps references to both and its destructor still ends it through them, so they must
// outlive the window.
class RightClickWindowTest : public QObject {
  Q_OBJECT

 private:
  // Both this and artwork() convert to ARGB32, so that comparing two images compares their pixels
  // and does not fail on a different storage format.
  static QImage shown(const QPushButton* button) {
    return button->icon().pixmap(QSize(kWindowSize, kWindowSize)).toImage().convertToFormat(QImage::Format_ARGB32);
  }
  static QImage artwork(Picture p) {
    return RightClickWindow::picture(p).toImage().convertToFormat(QImage::Format_ARGB32);
  }
  // Sends a message as another program would, from another thread, and waits for the answer.
  static std::optional<int64_t> send(uint32_t message) {
    // The lookup takes the window's class and title. An empty result from send() means that no
    // window was found or the send failed; an answered message gives the window's number.
    const auto found = win::findWindow(std::string("RightClick"), std::string("RClick"));
    if (!found) return std::nullopt;
    std::atomic<bool> done = false;
    int64_t result = -1;
    win::SendResult sent = win::SendResult::NoWindow;
    // The send waits for an answer that the GUI thread must give. Made from this thread it would
    // block the very event loop that has to answer.
    std::thread sender([&] {
      sent = win::sendMessage(*found, {message, 0, 0}, result, 5000);
      done = true;
    });
    // The GUI thread handles it: keep its events going meanwhile.
    for (int i = 0; i < 500 && !done.load(); ++i) QTest::qWait(10);
    // The loop above gives up after about 500 x 10 ms, the same 5000 ms the send is given. The
    // join must come before sent and result are read: they are plain variables the sender writes,
    // and only done is atomic.
    sender.join();
    if (sent != win::SendResult::Ok) return std::nullopt;
    return result;
  }
  // The helper opens this key but never creates it, so a test that reads ManualRight has to create
  // it first.
  void createAppKey(reg::Registry& registry) {
    reg::KeyPath path;
    reg::parseKeyPath(protocol::kTpxAppKey, path);
    reg::Key key;
    QCOMPARE(reg::Key::create(registry, path, reg::Access::All, key), reg::Result::Success);
  }
  static uint32_t manualRight(reg::Registry& registry) {
    // 99 is neither of the values the helper stores, so a read that leaves the variable alone
    // cannot pass for 0 or 1.
    uint32_t value = 99;
    reg::queryDword(registry, protocol::kTpxAppKey, protocol::kManualRightValue, value);
    return value;
  }

 private slots:
  void aSmallToolWindowOnTopInTheLowerRightCorner() {
    reg::Registry registry{reg::InMemory{}};
    FakeDriver driver;
    RightClickWindow window(driver, registry);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), QString("RClick"));
    QVERIFY(window.windowFlags().testFlag(Qt::Tool));
    QVERIFY(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(window.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QCOMPARE(window.size(), QSize(80, 80));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // QRect::right() and bottom() are the last pixel inside, hence the + 1. On a 1024 x 768 screen
    // at 0, 0 this gives x = 1023 + 1 - 80 = 944 and y = 767 + 1 - 30 - 80 = 658.
    QCOMPARE(window.pos(), QPoint(screen.right() + 1 - 80, screen.bottom() + 1 - screen.height() / 25 - 80));
    auto* button = window.findChild<QPushButton*>("Button110");
    QVERIFY(button);
    QCOMPARE(button->geometry(), QRect(0, 0, 78, 78));
  }

  // The idle picture lights the mouse's left button, the armed one its right button.
  void theTwoPicturesLightOneMouseButtonEach_data() {
    QTest::addColumn<int>("picture");
    QTest::addColumn<QPoint>("lit");
    QTest::addColumn<QPoint>("dim");
    // The two points lie 10 pixels either side of the middle, x = 40, and the armed row swaps
    // them.
    QTest::newRow("idle") << int(Picture::Idle) << QPoint(30, 28) << QPoint(50, 28);
    QTest::newRow("armed") << int(Picture::Armed) << QPoint(50, 28) << QPoint(30, 28);
  }
  void theTwoPicturesLightOneMouseButtonEach() {
    QFETCH(int, picture);
    QFETCH(QPoint, lit);
    QFETCH(QPoint, dim);
    const QImage image = artwork(static_cast<Picture>(picture));
    QCOMPARE(image.size(), QSize(80, 80));
    const QColor litColour = image.pixelColor(lit), dimColour = image.pixelColor(dim);
    // Low blue is what tells lit from dim: a white pixel would pass the dim check below but fail
    // this one.
    QVERIFY2(litColour.red() > 200 && litColour.blue() < 100, qPrintable(litColour.name()));
    QVERIFY2(dimColour.blue() > 200, qPrintable(dimColour.name()));
  }

  void aTapShowsTheArmedPictureUntilTheDriversSignal() {
    reg::Registry registry{reg::InMemory{}};
    FakeDriver driver;
    RightClickWindow window(driver, registry);
    window.show();
    auto* button = window.findChild<QPushButton*>("Button110");
    QVERIFY(button);
    QCOMPARE(shown(button), artwork(Picture::Idle));
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(driver.armed);
    QCOMPARE(shown(button), artwork(Picture::Armed));
    QTest::mouseClick(button, Qt::LeftButton);  // armed: nothing changes
    QCOMPARE(shown(button), artwork(Picture::Armed));
    QVERIFY(setEventFd(driver.event));  // the driver made the right click
    // The signal goes through the wait thread and back to the GUI thread, so events must run
    // before it is handled. Disarming and the idle picture happen in one call there, so the
    // picture can be compared right after.
    QTRY_VERIFY_WITH_TIMEOUT(!driver.armed, 5000);
    QCOMPARE(shown(button), artwork(Picture::Idle));
    QVERIFY(!window.helper().armed());
  }

  void otherProgramsFindItAndItsMessagesAreHandled() {
    reg::Registry registry{reg::InMemory{}};
    createAppKey(registry);
    FakeDriver driver;
    RightClickWindow window(driver, registry);
    QSignalSpy ended(&window, &RightClickWindow::ended);
    std::string error;
    QVERIFY2(window.registerWindow(&error), error.c_str());
    // The 1 is stored by registering, before the window is shown.
    QCOMPARE(manualRight(registry), 1u);
    window.show();
    auto* button = window.findChild<QPushButton*>("Button110");

    QCOMPARE(send(1400), std::optional<int64_t>(0));  // unknown: answered, ignored
    QVERIFY(window.isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    // The driver's event was never signalled here: the message alone brings the helper back to
    // idle, and the quit event ends its wait thread.
    QCOMPARE(send(kDriverSignalMessage), std::optional<int64_t>(0));
    QVERIFY(!driver.armed);
    QCOMPARE(shown(button), artwork(Picture::Idle));

    // Ended by another program while armed: disarmed, ManualRight 0, the program told.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(driver.armed);
    QCOMPARE(send(win::kWmDestroy), std::optional<int64_t>(0));
    QVERIFY(!window.isVisible());
    QVERIFY(!driver.armed);
    QCOMPARE(manualRight(registry), 0u);
    QCOMPARE(ended.count(), 1);
  }

  void closingWhileArmedDisarms() {
    reg::Registry registry{reg::InMemory{}};
    createAppKey(registry);
    FakeDriver driver;
    RightClickWindow window(driver, registry);
    // Registering stores ManualRight = 1 first, so the 0 at the end is a real change.
    QVERIFY(window.registerWindow());
    window.show();
    QTest::mouseClick(window.findChild<QPushButton*>("Button110"), Qt::LeftButton);
    QVERIFY(driver.armed);
    window.close();
    // Checked while the window still exists, so it is close() that disarmed and not the helper's
    // destructor.
    QVERIFY(!driver.armed);
    QCOMPARE(manualRight(registry), 0u);
  }
};

}  // namespace tpx::sidekey

int main(int argc, char** argv) {
  tpx::testing::Sandbox sandbox;  // the window directory and the stores
  // Built after the sandbox and before the test's widgets; locals are destroyed in reverse, so the
  // sandbox goes last.
  tpx::qt::WindowedProgram program(argc, argv, "sidekey_window_test");
  tpx::sidekey::RightClickWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "right_click_window_test.moc"
