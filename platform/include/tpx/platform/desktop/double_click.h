// The user's double-click settings: kept in the user store under "Control Panel\Mouse" as
// decimal text (DoubleClickSpeed, DoubleClickWidth, DoubleClickHeight), and handed to the
// desktop session where it has a setting of its own. The library's setters, the
// preference setter and every windowed program go through here.
#pragma once

#include <optional>
#include <string_view>

namespace tpx::dblclick {

inline constexpr int kDefaultTimeMs = 500;
inline constexpr int kDefaultPixels = 4;

struct Settings {
  int timeMs = kDefaultTimeMs;
  int width = kDefaultPixels;
  int height = kDefaultPixels;
};

// A stored decimal number: optional blanks, digits, optional blanks; at most 9 digits.
std::optional<int> parseStoredNumber(std::string_view text);

// What the user store holds; a missing or malformed value reads as its default.
Settings read();

// Each writes its values or reports failure.
bool storeTime(int milliseconds);
bool storeArea(int width, int height);

// Tells the desktop session: GNOME keeps a double-click time (no area), set through
// gsettings when the process runs in a session bus; nothing happens anywhere else.
void applyTimeToDesktop(int milliseconds);

}  // namespace tpx::dblclick
