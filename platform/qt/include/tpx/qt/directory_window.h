// A top-level widget registered in the window directory under a class and a title, so that
// other programs find it and send it messages. Messages are handled on the GUI thread.
// WM_CLOSE and WM_DESTROY close the widget unless the program's handler answers them; a
// message nobody knows is answered 0 and otherwise ignored.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tpx/platform/desktop/window_directory.h"

class QSocketNotifier;

namespace tpx::qt {

class DirectoryWindow : public QObject {
  Q_OBJECT

 public:
  // The handler's answer to a message, or nothing when it does not handle it.
  using Handler = std::function<std::optional<int64_t>(const win::Message&)>;

  // Registers `window` (which becomes the parent of the returned object, so they go
  // together); null and an error text when the directory cannot take it.
  static DirectoryWindow* attach(QWidget* window, std::string_view className, std::string_view title,
                                 Handler handler = {}, std::string* error = nullptr);

 private:
  DirectoryWindow(QWidget* window, Handler handler);
  int64_t handle(const win::Message& message);

  QPointer<QWidget> window_;
  Handler handler_;
  std::unique_ptr<win::Window> entry_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace tpx::qt
