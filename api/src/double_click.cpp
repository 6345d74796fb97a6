// The library's double-click operations: steps in and out, the values in the user store
// and the desktop's own setting through the platform's double-click piece.
#include "tpx/platform/desktop/double_click.h"
#include "double_click_values.h"
#include "library.h"

namespace tpx::api {
namespace {

// The displays are those of $DISPLAY; the double-click time goes to the session's desktop.
class SessionDesktop final : public DesktopSettings {
 public:
  std::optional<std::vector<display::DisplayInfo>> displays() override { return display::enumerateDisplays(); }
  void applyDoubleClickTime(int milliseconds) override { dblclick::applyTimeToDesktop(milliseconds); }
  void applyDoubleClickArea(int, int) override {}
};

}  // namespace

DesktopSettings& sessionDesktopSettings() {
  static SessionDesktop desktop;
  return desktop;
}

int32_t Library::setDoubleClickSpeed(uint8_t step) {
  const int ms = speedStepToMs(step);
  if (ms == 0 || !dblclick::storeTime(ms)) return 0;
  desktop_.applyDoubleClickTime(ms);
  return 1;
}

int32_t Library::setDoubleClickArea(uint8_t step) {
  const int pixels = areaStepToPixels(step);
  if (pixels == 0 || !dblclick::storeArea(pixels, pixels)) return 0;
  desktop_.applyDoubleClickArea(pixels, pixels);
  return 1;
}

int32_t Library::getDoubleClickSpeed() { return msToSpeedStep(dblclick::read().timeMs); }

int32_t Library::getDoubleClickArea() {
  const dblclick::Settings settings = dblclick::read();
  return pixelsToAreaStep(settings.width, settings.height);
}

}  // namespace tpx::api
