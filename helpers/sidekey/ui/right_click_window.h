// The right-click helper's window: an 80 x 80 tool window that stays on top in the lower
// right corner of the primary display, all button (Button110), showing the idle or the
// armed picture. The logic is RightClickHelper's; this is its face on the GUI thread.
#pragma once

#include <QPixmap>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "right_click_helper.h"

class QPushButton;

namespace tpx::sidekey {

class RightClickWindow : public QWidget {
  Q_OBJECT

 public:
  // The window and its button, placed and with the idle picture; not yet shown or registered.
  RightClickWindow(ManualRightDriver& driver, reg::Registry& registry, std::function<void(std::string_view)> note = {});
  ~RightClickWindow() override;

  // Registers the window in the window directory under its class and title, where message
  // 1315 and WM_DESTROY reach it; then stores "ManualRight" = 1. False (and why) when it
  // cannot be registered: other programs could neither find nor end it.
  bool registerWindow(std::string* error = nullptr);

  RightClickHelper& helper() { return *helper_; }

  // The artwork, 80 x 80.
  static QPixmap picture(Picture picture);

 public slots:
  void Button110Click();

 signals:
  // The window has closed and the end steps have run.
  void ended();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void showPicture(Picture picture);

  QPushButton* button_ = nullptr;
  std::unique_ptr<RightClickHelper> helper_;
};

}  // namespace tpx::sidekey
