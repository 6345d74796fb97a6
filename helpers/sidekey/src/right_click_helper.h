// The right-click helper's logic without its window: idle and armed, the right event handed
// to the driver, the wait thread, and "ManualRight" while the helper runs.
//
// Threads: everything here runs on the GUI thread except the wait thread, which exists
// while armed, waits for the right event or the quit event, and on the right event calls
// the postDriverSignal hook (which must only hand the signal to the GUI thread). Every
// check interval without either it calls the postDriverCheck hook (the same kind of hand-
// over), so the GUI thread looks whether the driver that was armed is still there. The
// wait thread touches nothing else; the events are the only things both threads use.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "tpx/platform/events/event.h"
#include "tpx/platform/store/registry.h"

namespace tpx::sidekey {

enum class Picture { Idle, Armed };

// The message that brings the helper back to idle once the driver has made the right click.
inline constexpr uint32_t kDriverSignalMessage = 1315;

// The driver, as the helper reaches it through the API library.
class ManualRightDriver {
 public:
  virtual ~ManualRightDriver() = default;
  // Refreshes the library's controller list; true when a listed controller's driver answers.
  virtual bool reachDriver() = 0;
  virtual void setManualRightEvent(int eventHandle) = 0;
  virtual void setManualRightClick(bool on) = 0;
  // False once the driver the manual right click was armed on has gone (ended, restarted):
  // a driver that started since knows nothing of the arming. True when it cannot tell.
  virtual bool armingHeld() = 0;
};

struct HelperHooks {
  std::function<void(Picture)> showPicture;    // GUI thread
  std::function<void()> postDriverSignal;      // wait thread: hands the driver's signal on
  std::function<void()> postDriverCheck;       // wait thread: asks the GUI thread to check
  std::function<void(std::string_view)> note;  // a line for the program's log
};

// How often an armed helper looks whether its driver is still there.
inline constexpr int kArmedCheckMs = 2000;

class RightClickHelper {
 public:
  // Lists the controllers, creates the right and quit events and hands the right event to
  // the driver.
  RightClickHelper(ManualRightDriver& driver, reg::Registry& registry, HelperHooks hooks,
                   int armedCheckMs = kArmedCheckMs);
  // Ends the helper (end()) if that has not happened yet.
  ~RightClickHelper();
  RightClickHelper(const RightClickHelper&) = delete;
  RightClickHelper& operator=(const RightClickHelper&) = delete;

  // The window is up: "ManualRight" = 1.
  void markRunning();
  // A tap on the button: arms the driver's manual right click unless armed already or the
  // driver is not reached. True when it armed.
  bool tap();
  // The driver has produced the right click (message 1315): back to idle. Ignored while idle.
  void driverSignalled();
  // The wait thread's check while armed: back to idle when the driver that was armed has
  // gone, so the next tap arms the driver that is there now.
  void checkDriver();
  // The end of the program: disarms when armed (the wait thread ends without a signal) and
  // stores "ManualRight" = 0. Runs once.
  void end();

  bool armed() const { return armed_; }
  Picture picture() const { return picture_; }

 private:
  void show(Picture picture);
  // Back to idle: the wait thread ended, the driver disarmed.
  void becomeIdle();
  bool driverReached();
  void stopWaiting();
  void storeManualRight(uint32_t value);

  ManualRightDriver& driver_;
  reg::Registry& registry_;
  HelperHooks hooks_;
  int armedCheckMs_;
  Event rightEvent_{true, false};
  Event quitEvent_{true, false};
  std::thread waiter_;
  bool armed_ = false;
  bool ended_ = false;
  bool notedUnreached_ = false;
  Picture picture_ = Picture::Idle;
};

// Where the helper's window goes on the primary display (origin x0, y0; size width x
// height): its right edge on the display's, raised by a 25th of the height above the bottom.
struct Placement {
  int x, y;
};
inline constexpr int kWindowSize = 80;
Placement placementOn(int x0, int y0, int width, int height);

// A Wayland compositor does not let a window place itself or stay on top; through XWayland
// it can. The Qt platform to ask for: "xcb" in a Wayland session that also offers an X
// display, when nobody chose one; none otherwise.
std::optional<std::string> platformForTheCorner(const char* waylandDisplay, const char* x11Display,
                                                const char* chosenPlatform);

}  // namespace tpx::sidekey
