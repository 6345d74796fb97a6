// Saves what an X display shows as a PNG (for the tour of the settings window on Xvfb).
// Usage: tpx_grab_screen OUTPUT.png   (on $DISPLAY)
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tpx_grab_screen OUTPUT.png\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen || !screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "tpx_grab_screen: cannot grab the screen into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
