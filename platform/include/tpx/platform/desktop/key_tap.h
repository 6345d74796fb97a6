// A key pressed and released for the active window, as keybd_event does: XTest key events
// on $DISPLAY. Library `tpx_key_tap` (links libX11 and libXtst).
#pragma once

#include <string>

#include "tpx/platform/events/clock.h"

namespace tpx {

enum class KeyTap { Space };

// Presses the key, holds it for `hold` and releases it. False (and why) when no X display
// takes XTest key events (no $DISPLAY, a Wayland session without XWayland, no XTest).
bool tapKey(KeyTap key, Clock& clock, Clock::Duration hold, std::string* error = nullptr);

}  // namespace tpx
