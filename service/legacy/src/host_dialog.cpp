/*
 * Lays out the small about window: an icon beside two lines of text, and a default OK button
 * below. Nothing here shows it; main registers it in the window directory and shows or hides it on
 * command. A click on OK runs the callback from main, which ends the program.
 */
#include "host_dialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "tpx/protocol/legacy_drivers.h"

namespace tpx::eventhost {

HostDialog::HostDialog(std::function<void()> okPressed) {
  setWindowTitle(protocol::kLegacyEventWindowTitle);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  auto* layout = new QGridLayout(this);
  auto* icon = new QLabel(this);
  icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
  layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
  layout->addWidget(new QLabel("TPX Service  Version 1.0", this), 0, 1);
  layout->addWidget(new QLabel("Touch sounds and controller events", this), 1, 1);
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("OK");
  ok->setDefault(true);
  layout->addWidget(ok, 2, 1, Qt::AlignRight);
  connect(ok, &QPushButton::clicked, this, [okPressed = std::move(okPressed)] { okPressed(); });
}

}  // namespace tpx::eventhost
