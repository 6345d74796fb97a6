// The program's main window: the small "about" dialog, made hidden. Its OK button is
// command 1, handed to the window's message handling as other programs' commands are.
#pragma once

#include <QWidget>
#include <functional>

namespace tpx::eventhost {

class HostDialog final : public QWidget {
 public:
  explicit HostDialog(std::function<void()> okPressed);
};

}  // namespace tpx::eventhost
