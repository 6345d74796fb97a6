/*
 * Keeps the double-click time and area as decimal text in the current user's mouse key of the
 * registry, and can pass the time on to the GNOME desktop. read() replaces each missing or
 * unreadable value with its default, so it has no failure to report. Storing and applying are
 * separate steps: storeTime() leaves the desktop alone and applyTimeToDesktop() leaves the
 * registry alone, so a caller that wants both calls both.
 */
#include "tpx/platform/desktop/double_click.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tpx/platform/store/registry.h"

extern char** environ;

namespace tpx::dblclick {
namespace {

constexpr const char* kTimeValue = "DoubleClickSpeed";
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

bool storeNumbers(std::initializer_list<std::pair<const char*, int>> values) {
  reg::Registry registry;
  reg::Key key;
  if (reg::Key::create(registry, mouseKey(), reg::Access::All, key) != reg::Result::Success) return false;
  // Stops at the first value that cannot be stored; the ones before it stay written.
  for (const auto& [name, number] : values)
    if (key.setString(name, std::to_string(number)) != reg::Result::Success) return false;
  return true;
}

// Runs a short helper program with its output discarded; gives up on it after 2 seconds.
// Waited for on the caller's thread (not proc::startProcess, whose reaper is a thread): the
// API library, which calls this, creates no thread.
void runQuietly(const std::vector<std::string>& args) {
  // The pointers lead into args, which outlives the spawn call; the list has to end with a null
  // pointer.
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
    // Nonzero is either the helper's end or an error, and both leave nothing to wait for. 200
    // rounds of 10 ms make up the 2 seconds.
    if (::waitpid(pid, nullptr, WNOHANG) != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace

// Takes digits with spaces around them and nothing else: " 500 " gives 500, while "-5", "5 0" and
// an empty text give no number.
std::optional<int> parseStoredNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  int value = 0, digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Nine digits at most keep value within int, as 999999999 fits. Leading zeros count as digits
    // too.
    if (++digits > 9) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  while (i < text.size() && text[i] == ' ') ++i;
  if (digits == 0 || i != text.size()) return std::nullopt;
  return value;
}

Settings read() {
  Settings settings;
  reg::Registry registry;
  reg::Key key;
  if (reg::Key::open(registry, mouseKey(), reg::Access::Read, key) != reg::Result::Success) return settings;
  settings.timeMs = storedNumber(key, kTimeValue, kDefaultTimeMs);
  settings.width = storedNumber(key, kWidthValue, kDefaultPixels);
  settings.height = storedNumber(key, kHeightValue, kDefaultPixels);
  return settings;
}

bool storeTime(int milliseconds) { return storeNumbers({{kTimeValue, milliseconds}}); }

bool storeArea(int width, int height) { return storeNumbers({{kWidthValue, width}, {kHeightValue, height}}); }

void applyTimeToDesktop(int milliseconds) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // gsettings reaches the desktop over the session bus, so without its address no helper is run.
  if (!bus || !*bus) return;
  runQuietly({"gsettings", "set", "org.gnome.desktop.peripherals.mouse", "double-click", std::to_string(milliseconds)});
}

}  // namespace tpx::dblclick
