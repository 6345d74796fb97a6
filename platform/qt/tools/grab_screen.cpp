// Saves a picture of the X screen on $DISPLAY as PNG: all of it, or a rectangle enlarged
// by a whole factor. Usage: tpx_grab_screen FILE.png [X Y WIDTH HEIGHT [FACTOR]]
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: tpx_grab_screen FILE.png [X Y WIDTH HEIGHT [FACTOR]]\n");
    return 2;
  }
  const QString file = QString::fromLocal8Bit(argv[1]);
  int rect[4] = {0, 0, -1, -1};
  for (int i = 0; argc >= 6 && i < 4; ++i) rect[i] = std::atoi(argv[2 + i]);
  const int factor = argc == 7 ? std::max(1, std::atoi(argv[6])) : 1;
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  QScreen* screen = QGuiApplication::primaryScreen();
  QPixmap picture = screen ? screen->grabWindow(0, rect[0], rect[1], rect[2], rect[3]) : QPixmap();
  if (factor > 1) picture = picture.scaled(picture.size() * factor, Qt::KeepAspectRatio, Qt::FastTransformation);
  if (picture.isNull() || !picture.save(file, "PNG")) {
    std::fprintf(stderr, "tpx_grab_screen: cannot grab the screen\n");
    return 1;
  }
  return 0;
}
