// The double-click settings: kept in the user store under "Control Panel\Mouse" as decimal
// text, and handed to the desktop where it has a setting of its own.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "double_click_values.h"
#include "library.h"
#include "tpx/platform/registry.h"

extern char** environ;

namespace tpx::api {
namespace {

constexpr const char* kSpeedValue = "DoubleClickSpeed";
constexpr const char* kWidthValue = "DoubleClickWidth";
constexpr const char* kHeightValue = "DoubleClickHeight";

const reg::KeyPath& mouseKey() {
  static const reg::KeyPath key{reg::Hive::CurrentUser, {"Control Panel", "Mouse"}};
  return key;
}

int storedNumber(const reg::Key& key, const char* name, int fallback) {
  std::string text;
  if (key.queryString(name, text) != reg::Result::Success) return fallback;
  return parseStoredNumber(text).value_or(fallback);
}

// Writes every value or reports failure; the store keeps them as decimal text.
bool storeNumbers(std::initializer_list<std::pair<const char*, int>> values) {
  reg::Registry registry;
  reg::Key key;
  if (reg::Key::create(registry, mouseKey(), reg::Access::All, key) != reg::Result::Success) return false;
  for (const auto& [name, number] : values)
    if (key.setString(name, std::to_string(number)) != reg::Result::Success) return false;
  return true;
}

// Runs a short helper program with its output discarded; gives up on it after 2 seconds.
void runQuietly(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return;
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// The displays are those of $DISPLAY. GNOME keeps a double-click time (no double-click
// area); it is told through gsettings when the process runs in a desktop session, and
// nothing happens anywhere else.
class SessionDesktop final : public DesktopSettings {
 public:
  std::optional<std::vector<display::DisplayInfo>> displays() override { return display::enumerateDisplays(); }
  void applyDoubleClickTime(int milliseconds) override {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) return;
    runQuietly(
        {"gsettings", "set", "org.gnome.desktop.peripherals.mouse", "double-click", std::to_string(milliseconds)});
  }
  void applyDoubleClickArea(int, int) override {}
};

}  // namespace

DesktopSettings& sessionDesktopSettings() {
  static SessionDesktop desktop;
  return desktop;
}

int32_t Library::setDoubleClickSpeed(uint8_t step) {
  const int ms = speedStepToMs(step);
  if (ms == 0 || !storeNumbers({{kSpeedValue, ms}})) return 0;
  desktop_.applyDoubleClickTime(ms);
  return 1;
}

int32_t Library::setDoubleClickArea(uint8_t step) {
  const int pixels = areaStepToPixels(step);
  if (pixels == 0 || !storeNumbers({{kWidthValue, pixels}, {kHeightValue, pixels}})) return 0;
  desktop_.applyDoubleClickArea(pixels, pixels);
  return 1;
}

int32_t Library::getDoubleClickSpeed() {
  reg::Registry registry;
  reg::Key key;
  const bool open = reg::Key::open(registry, mouseKey(), reg::Access::Read, key) == reg::Result::Success;
  return msToSpeedStep(open ? storedNumber(key, kSpeedValue, kDefaultDoubleClickMs) : kDefaultDoubleClickMs);
}

int32_t Library::getDoubleClickArea() {
  reg::Registry registry;
  reg::Key key;
  const bool open = reg::Key::open(registry, mouseKey(), reg::Access::Read, key) == reg::Result::Success;
  const int width = open ? storedNumber(key, kWidthValue, kDefaultDoubleClickPixels) : kDefaultDoubleClickPixels;
  const int height = open ? storedNumber(key, kHeightValue, kDefaultDoubleClickPixels) : kDefaultDoubleClickPixels;
  return pixelsToAreaStep(width, height);
}

}  // namespace tpx::api
