// The free-draw window on an X server with no window manager (Xvfb alone, as in a kiosk):
// nobody maximises a window there, so the window sizes itself to its display.
#include <QApplication>
#include <QScreen>
#include <QtTest>
#include <cstdio>
#include <cstdlib>

#include "Unit2.h"
#include "tpx/testing/sandbox.h"
#include "tpx/testing/x_server.h"

using tpx::panel::TForm2;

class FreeDrawOnX : public QObject {
  Q_OBJECT

 private slots:
  void fillsItsDisplayWithoutAWindowManager() {
    TForm2 form;
    QScreen* display = QGuiApplication::primaryScreen();
    QCOMPARE(display->geometry(), QRect(0, 0, 1024, 768));
    form.showDrawing(display);
    QTRY_COMPARE_WITH_TIMEOUT(form.geometry(), QRect(0, 0, 1024, 768), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(form.surface().size(), QSize(1024, 768), 5000);
  }
};

int main(int argc, char** argv) {
  tpx::testing::Sandbox sandbox;
  const auto x = tpx::testing::XServer::start(sandbox, tpx::testing::XServer::Kind::Xvfb);
  if (!x) {
    std::puts("SKIP: no Xvfb");
    return 0;
  }
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  QApplication app(argc, argv);
  FreeDrawOnX test;
  return QTest::qExec(&test, argc, argv);
}

#include "free_draw_x_test.moc"
