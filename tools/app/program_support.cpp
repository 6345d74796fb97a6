#include "program_support.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <sstream>

#include "tpx/platform/desktop/message_box.h"
#include "tpx/platform/desktop/window_directory.h"
#include "tpx/platform/regular_file.h"
#include "tpx/platform/store/registry.h"

namespace tpx::tools {

std::string commandLineText(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text;
}

std::optional<Messages> loadMessages(Tool tool) {
  // A FIFO or a device under the file's name must not hang the start: regular files only.
  const auto text = files::readRegularFile(messageFileName(tool), kMaxMessageFileBytes);
  if (!text) return builtInMessages(tool);
  std::istringstream file(*text);
  auto messages = readMessageFile(file);
  if (!messages) ui::messageBox("message.txt format error", "Error");
  return messages;
}

StoredBasePoint readStoredBasePoint(const std::string& keyPath) {
  StoredBasePoint stored;
  reg::Key key;
  if (reg::openKey(reg::Registry::process(), keyPath, reg::Access::Read, key) != reg::Result::Success)
    return stored;  // NoKey: the base point stays (0, 0)
  uint32_t x = 0, y = 0;
  if (key.queryDword("BPX", x) != reg::Result::Success || key.queryDword("BPY", y) != reg::Result::Success) {
    stored.status = StoredBasePoint::Status::NoValue;
    return stored;
  }
  stored.status = StoredBasePoint::Status::Read;
  stored.base = {static_cast<int32_t>(x), static_cast<int32_t>(y)};
  return stored;
}

namespace {
// When a window of this class is registered, has it restore and raise itself; true if so.
bool raiseRunningInstance(std::string_view className) {
  const auto window = win::findWindow(std::string(className), std::nullopt);
  if (!window) return false;
  int64_t result = 0;
  constexpr int kAnswerWithinMs = 5000;
  win::sendMessage(*window, {kWmSysCommand, kScRestore, 0}, result, kAnswerWithinMs);
  return true;
}
}  // namespace

bool claimSingleInstance(std::string_view className, std::unique_ptr<NamedMutex>& claim) {
  NamedMutex::Result result = NamedMutex::Result::Failed;
  claim = NamedMutex::acquire(className, result);
  switch (result) {
    case NamedMutex::Result::Acquired: return true;
    case NamedMutex::Result::AlreadyHeld: raiseRunningInstance(className); return false;
    case NamedMutex::Result::Failed: break;
  }
  return !raiseRunningInstance(className);
}

// Answers the restore message of a second start: back from minimised, to the front.
qt::DirectoryWindow::Handler restoreHandler(QWidget& window) {
  return [&window](const win::Message& m) -> std::optional<int64_t> {
    if (m.message != kWmSysCommand || m.wParam != kScRestore) return std::nullopt;
    if (window.isMinimized()) window.showNormal();
    window.raise();
    window.activateWindow();
    return 0;
  };
}

void showOverDisplay(QWidget& window, const Rect& rect) {
  const QRect geometry(rect.left, rect.top, rect.width(), rect.height());
  if (QGuiApplication::platformName().startsWith("wayland")) {
    for (QScreen* screen : QGuiApplication::screens()) {
      if (screen->geometry() != geometry) continue;
      window.setScreen(screen);
      break;
    }
    window.showFullScreen();
    return;
  }
  window.setGeometry(geometry);
  window.show();
  window.setGeometry(geometry);  // again, once the window exists: some window managers move it
  // Without a window manager nothing gives a new window the keyboard (Esc would go to
  // whatever lies under the pointer): Qt sets the input focus itself once it is mapped.
  window.activateWindow();
}

void untitledWindows() {
  // Qt names a window without a title after the program; an empty display name is put in
  // its place instead (message boxes keep their titles).
  QGuiApplication::setApplicationDisplayName(QStringLiteral(""));
}

}  // namespace tpx::tools
