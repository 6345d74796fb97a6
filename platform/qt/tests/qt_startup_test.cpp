// The Qt start-up on the offscreen platform: the window directory's messages on the GUI
// thread, message boxes from any thread, the double-click time, end signals and end steps.
#include <QAbstractButton>
#include <QMessageBox>
#include <QStyleHints>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <csignal>
#include <thread>

#include "tpx/platform/desktop/double_click.h"
#include "tpx/platform/desktop/message_box.h"
#include "tpx/qt/directory_window.h"
#include "tpx/qt/windowed_program.h"
#include "tpx/testing/sandbox.h"

namespace tpx::qt {

// The slots run in the order they are declared, and that order matters: the flag behind
// endSignalled() is never set back, so the test that expects it to be false must come before any
// other that raises SIGTERM.
class QtStartupTest : public QObject {
  Q_OBJECT

 private slots:
  void doubleClickTimeComesFromTheUserStore() {
    QCOMPARE(QGuiApplication::styleHints()->mouseDoubleClickInterval(), 700);
  }

  // Each row gives the message sent, whether the handler answers it (with 7), the answer the
  // sender should get and whether the widget stays visible. The last row sends a close that the
  // handler takes, so the default close is skipped.
  void messagesAreHandledOnTheGuiThread_data() {
    QTest::addColumn<uint>("message");
    QTest::addColumn<bool>("handledByProgram");
    QTest::addColumn<qint64>("answer");
    QTest::addColumn<bool>("windowStaysOpen");
    QTest::newRow("program's own message") << 1315u << true << qint64{7} << true;
    QTest::newRow("unknown message") << 1400u << false << qint64{0} << true;
    QTest::newRow("close") << uint{win::kWmClose} << false << qint64{0} << false;
    QTest::newRow("destroy") << uint{win::kWmDestroy} << false << qint64{0} << false;
    QTest::newRow("close taken by the program") << uint{win::kWmClose} << true << qint64{7} << true;
  }
  void messagesAreHandledOnTheGuiThread() {
    QFETCH(uint, message);
    QFETCH(bool, handledByProgram);
    QFETCH(qint64, answer);
    QFETCH(bool, windowStaysOpen);

    QWidget window;
    window.show();
    std::atomic<bool> onGuiThread = false;
    auto* entry = DirectoryWindow::attach(&window, "TestClass", "Test Title",
                                          [&](const win::Message& m) -> std::optional<int64_t> {
                                            onGuiThread = QThread::currentThread() == qApp->thread();
                                            if (handledByProgram && m.message == message) return 7;
                                            return std::nullopt;
                                          });
    QVERIFY(entry);

    // Both names differ in letter case from those given to attach(), so the lookup has to ignore
    // case to find the entry.
    const auto found = win::findWindow(std::string("testclass"), std::string("TEST TITLE"));
    QVERIFY(found);
    std::atomic<bool> done = false;
    int64_t result = -1;
    win::SendResult sent = win::SendResult::NoWindow;
    // The send waits for its answer, so it needs a thread of its own while this one handles the
    // message. The plain variables sent and result are read only after join().
    std::thread sender([&] {
      sent = win::sendMessage(*found, {message, 0, 0}, result, 5000);
      done = true;
    });
    // This wait keeps processing events, which lets the notifier fire; a bare join() would hold up
    // the very thread that has to answer.
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 5000);
    sender.join();
    QCOMPARE(sent, win::SendResult::Ok);
    QCOMPARE(result, answer);
    QVERIFY(onGuiThread.load());
    QCOMPARE(window.isVisible(), windowStaysOpen);
  }

  void messageBoxFromAnotherThreadIsShownOnTheGuiThreadWithItsCaption() {
    QString shownTitle, shownText;
    // The timer fires once the wait below processes events. The caller thread stays blocked in
    // messageBox() until the box, opened on this thread, is closed.
    QTimer::singleShot(0, this, [&] { closeBoxWhenShown(shownTitle, shownText); });
    std::atomic<bool> returned = false;
    std::thread caller([&] {
      ui::messageBox("Can't open device", "Message");
      returned = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(returned.load(), 5000);
    caller.join();
    QCOMPARE(shownTitle, QString("Message"));
    QCOMPARE(shownText, QString("Can't open device"));
  }

  // A start-up box (shown before the event loop runs) closes on SIGTERM and the program
  // then knows to end instead of opening its window.
  void anEndSignalDuringAStartUpBoxEndsTheProgram() {
    QVERIFY(!WindowedProgram::endSignalled());
    // Set before the box opens, because messageBox() blocks here; the box's own event loop then
    // runs the timer.
    QTimer::singleShot(0, this, [this] { signalWhenBoxShown(); });
    ui::messageBox("Can't open device", "Message");  // returns once the box has closed
    QVERIFY(WindowedProgram::endSignalled());
  }

  void anEndSignalClosesEveryWindowAndEndStepsRunOnce() {
    int ran = 0;
    // Setting the steps also clears the record that they ran, so the count starts afresh here.
    WindowedProgram::setEndSteps([&] { ++ran; });
    QWidget window;
    window.show();
    ::raise(SIGTERM);
    // The signal only makes a descriptor readable; the window closes when this wait lets the
    // notifier run.
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 5000);
    // The first call takes the steps out and runs them, the second finds them done. The call at
    // exit does too, so the lambda is not run after its captured local is gone.
    WindowedProgram::runEndSteps();
    WindowedProgram::runEndSteps();
    QCOMPARE(ran, 1);
  }

 private:
  void signalWhenBoxShown() {
    // Tries again every 10 ms until the box is up, so that the signal meets an open box.
    if (!qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      QTimer::singleShot(10, this, [this] { signalWhenBoxShown(); });
      return;
    }
    ::raise(SIGTERM);
  }

  // Waits for the box, notes what it shows and presses its OK button.
  void closeBoxWhenShown(QString& title, QString& text) {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
      // The captured references lead to the test's own strings, which must outlive these retries.
      QTimer::singleShot(10, this, [&] { closeBoxWhenShown(title, text); });
      return;
    }
    // Read before the click: that ends exec(), after which the box is destroyed.
    title = box->windowTitle();
    text = box->text();
    box->button(QMessageBox::Ok)->click();
  }
};

}  // namespace tpx::qt

int main(int argc, char** argv) {
  tpx::testing::Sandbox sandbox;
  // Must come before the program is built, as its constructor reads the double-click time and
  // hands it to Qt.
  tpx::dblclick::storeTime(700);
  tpx::qt::WindowedProgram program(argc, argv, "qt_startup_test");
  tpx::qt::QtStartupTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "qt_startup_test.moc"
