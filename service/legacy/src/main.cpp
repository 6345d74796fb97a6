// eventhost: the legacy platform's event program. A hidden window titled "Tpx service
// program" takes the sound mode from the API library; a sound thread plays the touch
// sounds and answers the USB controller's wake-up with a space-bar press; a watcher keeps
// RS232_DEVICE0 and USB_DEVICE0 supplied with the events; when the desktop session ends
// the controllers are put to rest.
#include <syslog.h>

#include <QCoreApplication>
#include <atomic>
#include <iostream>
#include <thread>

#include "eventhost_help.h"
#include "exported_event_library.h"
#include "host_dialog.h"
#include "host_window.h"
#include "log_off.h"
#include "slot_watcher.h"
#include "sound_loop.h"
#include "sound_mode.h"
#include "tpx/platform/control/control_device.h"
#include "tpx/platform/control/system_procedures.h"
#include "tpx/platform/desktop/key_tap.h"
#include "tpx/platform/desktop/message_box.h"
#include "tpx/platform/ntstatus.h"
#include "tpx/protocol/control_codes.h"
#include "tpx/protocol/legacy_drivers.h"
#include "tpx/qt/directory_window.h"
#include "tpx/qt/windowed_program.h"

namespace {

using namespace tpx;

constexpr const char* kNoDeviceCaption = "Error!!";
constexpr const char* kNoDeviceText = "Error to open TPX232.VXD.Check if you have installedRS232 Driver.";
constexpr auto kWatchInterval = std::chrono::seconds(1);
constexpr auto kWakeupDelay = std::chrono::milliseconds(500);
constexpr auto kSpaceHold = std::chrono::milliseconds(100);

// Reports on stderr and in the system log; the log call gets the length too, since a string_view
// need not end in a zero.
void note(std::string_view text) {
  std::cerr << "eventhost: " << text << std::endl;
  ::syslog(LOG_USER | LOG_NOTICE, "%.*s", static_cast<int>(text.size()), text.data());
}

// The space bar pressed and released for the active window, half a second after the wake.
void pressSpaceAfterWakeup(Clock& clock) {
  // Only the first failure is reported; later wake-ups that fail the same way stay silent for the
  // rest of the run.
  static std::once_flag saidWhy;
  clock.sleepFor(kWakeupDelay);
  std::string error;
  if (!tapKey(KeyTap::Space, clock, kSpaceHold, &error))
    std::call_once(saidWhy, [&error] { note("the wake-up cannot press the space bar: " + error); });
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = answerHelpOrVersion(argc, argv, kProgramHelp, std::cout)) return *answered;
  ::openlog("eventhost", LOG_PID, LOG_USER);
  qt::WindowedProgram program(argc, argv, "eventhost");
  Clock& clock = Clock::real();
  reg::Registry registry;
  // Written by the window's action and read by the sound thread at each touch, so a new mode holds
  // from the next sound on without a lock. It is loaded before the window is registered, so the
  // stored value cannot overwrite one that a message has just set.
  std::atomic<uint8_t> soundMode{eventhost::loadSoundMode(registry)};

  ControlClient device;
  device.setHasDeviceByte(false);
  // A failed open only shows the box and the program goes on: VirtualSerialEventDevice opens the
  // device anew at each hand-over, and the USB controller does not depend on it.
  if (device.open(protocol::kLegacySerialDevice) != status::kSuccess) ui::messageBox(kNoDeviceText, kNoDeviceCaption);

  std::atomic<bool> quitRequested{false};
  const auto quit = [&] {
    // Set before the quit is queued, because the end steps read it: if it were still false there,
    // an ordinary quit would be taken for the end of the session and the controllers put to rest.
    quitRequested = true;
    // Queued, so the application's quit runs from its event loop and not inside the message
    // handler or button click that asked for it.
    QMetaObject::invokeMethod(&program.application(), &QCoreApplication::quit, Qt::QueuedConnection);
  };
  eventhost::HostDialog window(quit);
  const eventhost::WindowActions actions{[&](uint8_t mode) {
                                           // The running mode changes first and does not depend on
                                           // the store: when the key is missing, the new mode
                                           // still holds until the program ends.
                                           soundMode = mode;
                                           eventhost::storeSoundMode(registry, mode);
                                         },
                                         [&](bool shown) {
                                           if (!shown) return window.hide();
                                           window.showNormal();
                                           window.raise();
                                           window.activateWindow();
                                         },
                                         quit};
  std::string error;
  if (!qt::DirectoryWindow::attach(
          &window, eventhost::kDialogClass, protocol::kLegacyEventWindowTitle,
          [&](const win::Message& m) { return eventhost::handleWindowMessage(m, actions); }, &error)) {
    note("cannot register the window: " + error);
    return 0;
  }

  // The three events made with true are those runSoundLoop resets itself after each wait; it never
  // resets quitEvent, since one arrival ends the loop.
  const Event quitEvent(false, false), upEvent(true, false), downEvent(true, false), wakeEvent(true, false);
  const OpenVxDHandleProc openVxDHandle = findOpenVxDHandle(platformIdentity());
  if (!quitEvent.valid() || !upEvent.valid() || !downEvent.valid() || !wakeEvent.valid() || !openVxDHandle) return 0;
  // The serial driver takes ring-0 handles while the USB controller takes the plain ones, so both
  // forms are kept. A zero means no handle, and the program ends before any thread starts.
  const uint32_t upRing0 = openVxDHandle(static_cast<uint32_t>(upEvent.handle()));
  const uint32_t downRing0 = openVxDHandle(static_cast<uint32_t>(downEvent.handle()));
  if (upRing0 == 0 || downRing0 == 0) return 0;

  sound::SdlPlayer player(clock);
  eventhost::ExportedEventLibrary library;
  eventhost::VirtualSerialEventDevice serialDevice;
  Latch stop;
  std::thread soundThread, watcherThread;
  try {
    soundThread = std::thread([&] {
      eventhost::runSoundLoop({quitEvent, downEvent, upEvent, wakeEvent}, player, soundMode,
                              [&clock] { pressSpaceAfterWakeup(clock); });
      // However the sound loop ends, this ends the watcher too: quitEvent stops the loop, the
      // loop's return sets the latch, and the latch stops the passes.
      stop.set();
    });
    watcherThread = std::thread([&] {
      // Created inside the thread, so its slots are used by this thread alone and need no lock.
      eventhost::SlotWatcher watcher(library, serialDevice,
                                     {downEvent.handle(), upEvent.handle(), wakeEvent.handle(), downRing0, upRing0});
      while (!stop.isSet()) {
        watcher.pass();
        // The second counts from the end of a pass, so a slow pass delays the next one instead of
        // overlapping it. Waiting on the latch rather than sleeping lets the end of the program
        // cut the pause short.
        stop.waitUntil(clock, clock.now() + kWatchInterval);
      }
    });
  } catch (const std::system_error& e) {
    note(std::string("cannot start its threads: ") + e.what());
    // The sound thread may already run when the second thread fails to start. It has to be told to
    // quit and joined, because destroying a joinable std::thread terminates the process.
    quitEvent.set();
    stop.set();
    if (soundThread.joinable()) soundThread.join();
    return 0;
  }

  qt::WindowedProgram::setEndSteps([&] {
    // Ended otherwise than by its own window (an end signal, the X connection lost): the
    // desktop session is ending.
    if (!quitRequested) eventhost::putControllersToRest(library, registry, clock);
    device.close();
    // Must come before the joins: the sound thread waits without a time limit, and the watcher
    // stops only after the sound thread has set the latch.
    quitEvent.set();
    soundThread.join();
    watcherThread.join();
  });
  return program.exec();
}
