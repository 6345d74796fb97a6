/*
 * Keeps the drawing in an off-screen image as large as the window and copies the damaged parts of
 * it to the screen on each paint. Mouse events add red segments to that image, the grid button
 * adds green lines, and both then ask for a repaint. Wiping replaces the image, so a resize, a new
 * showing or the clean button loses everything drawn.
 */
#include "Unit2.h"

#include <QMouseEvent>
#include <QPainter>

#include "core/grid_lines.h"

namespace tpx::panel {

namespace {

const QColor kBackground(153, 180, 209);  // the active caption's colour of a classic desktop
const QPen kStrokePen(Qt::red, 2);
const QPen kGridPen(QColor(0, 255, 0), 1);
constexpr int kButtonsFromRight = 100;
constexpr int kGridFromBottom = 300, kCleanFromBottom = 250, kExitFromBottom = 200;

}  // namespace

TForm2::TForm2(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
  setObjectName("Form2");
  setWindowTitle("Form2");
  Button3 = new QPushButton("Grid", this);
  Button1 = new QPushButton("&Clean", this);
  Button2 = new QPushButton("&Exit", this);
  Button3->setObjectName("Button3");
  Button1->setObjectName("Button1");
  Button2->setObjectName("Button2");
  connect(Button3, &QPushButton::clicked, this, &TForm2::Button3Click);
  connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm2::Button2Click);
  // Qt does not clear the background before a paint, so paintEvent must cover the whole damaged
  // area itself; the image, always filled by wipe, does that.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_QuitOnClose, false);  // the settings window alone keeps the program
  FormCreate();
}

void TForm2::FormCreate() { resize(640, 480); }

void TForm2::showDrawing(const QScreen* display) {
  // Maximised is a window manager's state: without one (a kiosk) the form would keep its
  // 640 x 480. So it is sized to its display first.
  if (display) setGeometry(display->availableGeometry());
  showMaximized();
  raise();
}

void TForm2::wipe() {
  surface_ = QImage(size(), QImage::Format_RGB32);
  surface_.fill(kBackground);
  update();
}

void TForm2::placeButtons() {
  const int left = width() - kButtonsFromRight;
  Button3->move(left, height() - kGridFromBottom);
  Button1->move(left, height() - kCleanFromBottom);
  Button2->move(left, height() - kExitFromBottom);
}

void TForm2::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeButtons();
  wipe();
}

void TForm2::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Hiding can cut a stroke short before its release arrives; without this the next pointer move
  // could continue it.
  drawing_ = false;
  wipe();
}

void TForm2::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // Source and target are the same rectangle because image and window share one coordinate system.
  painter.drawImage(event->rect(), surface_, event->rect());
}

QImage& TForm2::canvas() {
  if (surface_.size() != size()) wipe();
  return surface_;
}

void TForm2::lineTo(QPoint to) {
  QPainter painter(&canvas());
  painter.setPen(kStrokePen);
  painter.drawLine(last_, to);
  const int margin = kStrokePen.width() + 1;
  // The pen is 2 wide, so margin is 3: a segment from (10,10) to (20,15) repaints x 7 to 23 and y
  // 7 to 18. normalized() is needed for strokes going left or up.
  update(QRect(last_, to).normalized().adjusted(-margin, -margin, margin, margin));
  last_ = to;
}

void TForm2::mousePressEvent(QMouseEvent* event) {
  drawing_ = true;
  last_ = event->position().toPoint();
}

void TForm2::mouseMoveEvent(QMouseEvent* event) {
  if (drawing_) lineTo(event->position().toPoint());
}

void TForm2::mouseReleaseEvent(QMouseEvent* event) {
  if (!drawing_) return;
  drawing_ = false;
  // Draws the last piece up to the release point, which may lie beyond the last move.
  lineTo(event->position().toPoint());
}

void TForm2::Button3Click() {
  const int w = width(), h = height();
  // For a width of 640 the x positions are 19, 169, 319, 469 and 619.
  const GridLines lines = gridLines(w, h);
  QPainter painter(&canvas());
  painter.setPen(kGridPen);
  for (int y : lines.y) painter.drawLine(0, y, w, y);
  for (int x : lines.x) painter.drawLine(x, 0, x, h);
  painter.end();
  update();
}

void TForm2::Button1Click() { wipe(); }

void TForm2::Button2Click() { hide(); }

}  // namespace tpx::panel
