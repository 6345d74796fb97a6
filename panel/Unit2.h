// The free-draw window: a borderless, maximised surface on which a finger (the pointer with
// a button down) draws red strokes, "Grid" draws the green reference grid, "&Clean" wipes
// everything and "&Exit" hides the window. Strokes and grid are not kept: they live on the
// window's surface until the next full repaint (Clean, a new showing, a change of size).
#pragma once

#include <QImage>
#include <QPen>
#include <QPoint>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

namespace tpx::panel {

class TForm2 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm2(QWidget* parent = nullptr);

  // Shows the window maximised on a display (sized to it also where no window manager
  // maximises), on top of the settings window.
  void showDrawing(const QScreen* display);
  // What the surface shows now (for tests and screenshots).
  const QImage& surface() const { return surface_; }

  QPushButton *Button3, *Button1, *Button2;

 public slots:
  void FormCreate();
  void Button3Click();
  void Button1Click();
  void Button2Click();

 protected:
  void mousePressEvent(QMouseEvent* event) override;    // FormMouseDown
  void mouseMoveEvent(QMouseEvent* event) override;     // FormMouseMove
  void mouseReleaseEvent(QMouseEvent* event) override;  // FormMouseUp
  void paintEvent(QPaintEvent* event) override;         // FormPaint
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void lineTo(QPoint to);
  void wipe();
  // The surface, made anew when the window's size changed.
  QImage& canvas();
  void placeButtons();

  QImage surface_;  // the canvas: background, strokes and grid
  bool drawing_ = false;
  QPoint last_;
};

}  // namespace tpx::panel
