#include "scan_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

namespace tpx::scanner {

namespace {

constexpr QSize kClientSize{250, 200};
constexpr QRect kOutputArea{5, 10, 240, 180};

}  // namespace

ScanWindow::ScanWindow(const ScanPlan& plan)
    : autoClose_(plan.autoClose), scan_(plan, Clock::real(), scanStop_, texts_), output_(new QPlainTextEdit(this)) {
  setObjectName(kWindowClass);
  setWindowTitle(kWindowTitle);
  setCursor(Qt::WaitCursor);
  // The window's background is the colour of highlighted text (white on most desktops).
  QPalette colours = palette();
  colours.setColor(QPalette::Window, colours.color(QPalette::HighlightedText));
  setPalette(colours);
  setAutoFillBackground(true);

  output_->setObjectName("Edit111");
  output_->setReadOnly(true);
  output_->setGeometry(kOutputArea);
  resize(kClientSize);
  placeOnScreen();
}

ScanWindow::~ScanWindow() { stopScan(); }

void ScanWindow::placeOnScreen() {
  // Centred over the desktop, kept inside the work area (the whole screen when that is empty).
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect desktop = screen->geometry();
  QRect work = screen->availableGeometry();
  if (work.isEmpty()) work = desktop;
  QRect placed(QPoint(0, 0), kClientSize);
  placed.moveCenter(desktop.center());
  placed.moveLeft(std::max(work.left(), std::min(placed.left(), work.right() + 1 - placed.width())));
  placed.moveTop(std::max(work.top(), std::min(placed.top(), work.bottom() + 1 - placed.height())));
  move(placed.topLeft());
}

void ScanWindow::start() {
  setText(scan_.firstText());
  show();
  worker_ = std::thread([this] {
    bool finished = false;
    try {
      finished = scan_.run();
    } catch (...) {}
    // Queued after every reason the scan noted, so the check sees them all.
    if (finished && autoClose_)
      QMetaObject::invokeMethod(
          this,
          [this] {
            if (notes_.isEmpty()) close();
          },
          Qt::QueuedConnection);
  });
}

void ScanWindow::stopScan() {
  scanStop_.set();
  if (worker_.joinable()) worker_.join();
}

void ScanWindow::closeEvent(QCloseEvent* event) {
  closing_ = true;
  stopScan();
  event->accept();
}

void ScanWindow::Texts::show(const std::string& text) {
  // Queued, never waited for: the GUI thread may be waiting for this thread to end.
  QMetaObject::invokeMethod(
      &window_, [w = &window_, text] { w->setText(text); }, Qt::QueuedConnection);
}

void ScanWindow::setText(const std::string& text) {
  if (closing_) return;
  text_ = QString::fromStdString(text);
  text_.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  render();
}

void ScanWindow::note(const std::string& reason) {
  QMetaObject::invokeMethod(
      this, [this, reason] { addNote(reason); }, Qt::QueuedConnection);
}

void ScanWindow::addNote(const std::string& reason) {
  const QString line = QString::fromStdString(reason);
  if (closing_ || notes_.contains(line)) return;
  notes_.append(line);
  render();
}

void ScanWindow::render() {
  QString shown = text_;
  if (!notes_.isEmpty()) shown += QStringLiteral("\n") + notes_.join(QStringLiteral("\n")) + QStringLiteral("\n");
  output_->setPlainText(shown);
}

}  // namespace tpx::scanner
