/*
 * Gives the right-click helper its face: a fixed square that stays on top, filled by one button,
 * with the decisions left to RightClickHelper. Clicks, the directory's driver message and the wait
 * thread's signals all end in calls on helper_, and the helper answers through hooks that change
 * the button's icon. The hooks use button_, so the button is built before the helper, and the
 * helper exists before the first picture is shown.
 */
#include "right_click_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSvgRenderer>

#include "tpx/protocol/app_services.h"
#include "tpx/qt/directory_window.h"

namespace tpx::sidekey {
namespace {

constexpr int kButtonSize = kWindowSize - 2;

}  // namespace

RightClickWindow::RightClickWindow(ManualRightDriver& driver, reg::Registry& registry,
                                   std::function<void(std::string_view)> note) {
  setObjectName(protocol::kRightClickHelperClass);
  setWindowTitle(protocol::kRightClickHelperTitle);
  // A small tool caption with a close box, above every other window.
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(kWindowSize, kWindowSize);
  setWindowIcon(QIcon(picture(Picture::Idle)));

  button_ = new QPushButton(this);
  button_->setObjectName("Button110");
  button_->setGeometry(0, 0, kButtonSize, kButtonSize);
  button_->setIconSize(QSize(kButtonSize - 6, kButtonSize - 6));
  button_->setFocusPolicy(Qt::NoFocus);
  connect(button_, &QPushButton::clicked, this, &RightClickWindow::Button110Click);

  // With no screen there is nothing to place against, and the window keeps its default position.
  // The full geometry is used, so space reserved by a taskbar counts as usable.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    const Placement at = placementOn(area.x(), area.y(), area.width(), area.height());
    move(at.x, at.y);
  }

  HelperHooks hooks;
  hooks.showPicture = [this](Picture p) { showPicture(p); };
  // From the wait thread: the message is handled later on the GUI thread (queued, so the
  // wait thread never waits for the handler that joins it).
  hooks.postDriverSignal = [this] {
    // The window is the context object, so Qt drops a call still queued when the window is
    // destroyed.
    QMetaObject::invokeMethod(
        this, [this] { helper_->driverSignalled(); }, Qt::QueuedConnection);
  };
  hooks.postDriverCheck = [this] {
    QMetaObject::invokeMethod(
        this, [this] { helper_->checkDriver(); }, Qt::QueuedConnection);
  };
  hooks.note = std::move(note);
  helper_ = std::make_unique<RightClickHelper>(driver, registry, std::move(hooks));
  showPicture(Picture::Idle);
}

// The helper goes first: its wait thread ends before the window it posts to.
RightClickWindow::~RightClickWindow() { helper_.reset(); }

bool RightClickWindow::registerWindow(std::string* error) {
  auto* entry = qt::DirectoryWindow::attach(
      this, protocol::kRightClickHelperClass, protocol::kRightClickHelperTitle,
      [this](const win::Message& m) -> std::optional<int64_t> {
        // Any other message is returned unanswered; 0 marks this one as handled.
        if (m.message != kDriverSignalMessage) return std::nullopt;
        helper_->driverSignalled();
        return 0;
      },
      error);
  if (!entry) return false;
  // Reached only after attaching, so the helper is not marked as running while nobody can find its
  // window.
  helper_->markRunning();
  return true;
}

QPixmap RightClickWindow::picture(Picture picture) {
  QSvgRenderer svg(QString(picture == Picture::Armed ? ":/sidekey/armed.svg" : ":/sidekey/idle.svg"));
  QPixmap pixmap(kWindowSize, kWindowSize);
  // A new pixmap holds undefined pixels, so it is cleared before the drawing goes on top.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  svg.render(&painter);
  return pixmap;
}

void RightClickWindow::Button110Click() { helper_->tap(); }

void RightClickWindow::closeEvent(QCloseEvent* event) {
  // The end steps come before the signal, so a listener to ended() finds them done.
  helper_->end();
  event->accept();
  emit ended();
}

void RightClickWindow::showPicture(Picture p) {
  button_->setIcon(QIcon(picture(p)));
  button_->setProperty("picture", p == Picture::Armed ? "armed" : "idle");
  button_->repaint();
}

}  // namespace tpx::sidekey
