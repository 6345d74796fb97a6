/*
 * Opens a COM port as a link and grades what goes wrong: a failed open returns an error and no
 * link, while an unknown speed or refused line settings only add a note to a link that is still
 * handed over.
 */
#include "serial_tty_link.h"

#include "tpx/platform/ntstatus.h"

namespace tpx::driver {

OpenedLink SerialTtyLink::open(reg::Registry& registry, const LinkTarget& target, SerialOpenOptions options) {
  OpenedLink opened;
  const std::string comName = "COM" + std::to_string(target.comPort);
  auto link = std::make_shared<SerialTtyLink>();
  if (link->port_.openCom(registry, static_cast<int>(target.comPort), options) != status::kSuccess) {
    opened.error = "cannot open " + comName + ": " + link->port_.openError();
    return opened;
  }
  if (!SerialPort::knowsSpeed(target.speed))
    opened.notes.push_back(std::to_string(target.speed) + " baud is not supported here; " + comName +
                           " keeps its current speed");
  if (!link->port_.configure(target.speed)) opened.notes.push_back(comName + " refuses its line settings");
  opened.link = std::move(link);
  return opened;
}

LinkOpener serialTtyLinks(reg::Registry& registry, SerialOpenOptions options) {
  // The registry is captured by reference and must outlive the returned opener; options is copied.
  return [&registry, options](const LinkTarget& target) { return SerialTtyLink::open(registry, target, options); };
}

}  // namespace tpx::driver
