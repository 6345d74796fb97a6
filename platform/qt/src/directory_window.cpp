/*
 * Ties an entry in the window directory to a QWidget. attach() creates the entry and watches its
 * descriptor with a notifier; when that turns readable, the GUI thread's event loop calls
 * dispatch(), and messages reach handle().
 */
#include "tpx/qt/directory_window.h"

#include <QSocketNotifier>

namespace tpx::qt {

DirectoryWindow* DirectoryWindow::attach(QWidget* window, std::string_view className, std::string_view title,
                                         Handler handler, std::string* error) {
  auto registered = std::unique_ptr<DirectoryWindow>(new DirectoryWindow(window, std::move(handler)));
  // The entry belongs to the object, so its procedure never outlives it.
  DirectoryWindow* self = registered.get();
  registered->entry_ = win::Window::create(
      className, title, [self](const win::Message& message) { return self->handle(message); }, error);
  if (!registered->entry_) return nullptr;
  registered->notifier_ =
      new QSocketNotifier(static_cast<qintptr>(registered->entry_->notifyFd()), QSocketNotifier::Read, self);
  connect(registered->notifier_, &QSocketNotifier::activated, self, [self] { self->entry_->dispatch(); });
  // The widget becomes the owner only now: on a failed create the unique_ptr still holds the
  // object and deletes it.
  registered->setParent(window);
  return registered.release();
}

DirectoryWindow::DirectoryWindow(QWidget* window, Handler handler) : window_(window), handler_(std::move(handler)) {}

int64_t DirectoryWindow::handle(const win::Message& message) {
  // An answer from the handler, even 0, is final, so a program can take a close message and keep
  // its window open.
  if (handler_)
    if (const auto answer = handler_(message)) return *answer;
  if ((message.message == win::kWmClose || message.message == win::kWmDestroy) && window_) window_->close();
  return 0;
}

}  // namespace tpx::qt
