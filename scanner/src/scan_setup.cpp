/*
 * Derives what a scan starts from: platform facts, port names and program options. startScan ties
 * the registry work together: it classifies the platform, then reads the COM map, then deletes old
 * controller entries, and that last step needs the platform's maximum to know how many to remove.
 * The option and name helpers touch no shared state and can be called at any time.
 */
#include "scan_setup.h"

#include "tpx/platform/serial/serial_port.h"
#include "tpx/protocol/registry_paths.h"

namespace tpx::scanner {

Platform platformOf(const PlatformIdentity& id) {
  int32_t code = 0;
  if (id.family == PlatformFamily::Consumer && id.major == 4) {
    // A minor version outside 0, 10 and 90 leaves the code 0, which ends on the None path.
    code = id.minor == 0 ? 95 : id.minor == 10 ? 98 : id.minor == 90 ? 99 : 0;
  } else if (id.family == PlatformFamily::Nt) {
    if (id.major == 3 && id.minor == 51) code = 351;
    if (id.major == 4 && id.minor == 0) code = 400;
    if (id.major == 5 && id.minor == 0) code = 2000;
    if (id.major == 5 && id.minor == 1) code = 2003;
  }
  // NT 5.1 becomes 2003 and gets four controllers on the Nt path. Codes 351 and 400 match neither
  // test here, so they keep their code but get no driver path and a maximum of 1.
  if (code == 2000 || code == 2003) return {code, DriverPath::Nt, 4};
  if (code == 95 || code == 98 || code == 99) return {code, DriverPath::Legacy, 1};
  return {code, DriverPath::None, 1};
}

std::vector<std::string> listPorts(reg::Registry& registry) {
  std::vector<std::string> ports;
  reg::Key key;
  if (reg::openKey(registry, commap::kKey, reg::Access::Read, key) != reg::Result::Success) return ports;
  // The value names are tty paths, which may be long (/dev/serial/by-id/...) and are not
  // used: no limit on them. A port name takes at most 99 bytes and its terminator; a value
  // whose data is longer is no port name and is passed over, not the end of the list.
  constexpr size_t kDataRoom = 100;
  std::string name;
  reg::Value value;
  // The index advances for skipped values too, so an oversized one cannot stall the loop. The
  // limit counts accepted names only, not values looked at.
  for (uint32_t index = 0; ports.size() < kMaxPorts; ++index) {
    const reg::Result r = key.enumValue(index, name, value, reg::kUnlimited, kDataRoom);
    if (r == reg::Result::MoreData) continue;
    if (r != reg::Result::Success) break;
    std::string data(value.data.begin(), value.data.end());
    // Stored data may include its terminator: "COM3" plus a NUL is five bytes and becomes four
    // characters. Without a NUL, find gives npos and the whole data stays.
    data = data.substr(0, data.find('\0'));
    if (data.size() > 3 && data.starts_with("COM")) ports.push_back(std::move(data));
  }
  return ports;
}

void forgetSerialControllers(reg::Registry& registry, const Platform& platform) {
  reg::Key key;
  if (reg::openKey(registry, protocol::kTpxRootKey, reg::Access::All, key) != reg::Result::Success) return;
  // The result of each deletion is ignored, so an entry that is absent does not keep the later
  // ones from being deleted.
  for (unsigned n = 0; n < platform.maximum; ++n) key.deleteValue(protocol::controllerListValue(n));
}

StartOfScan startScan(reg::Registry& registry, const PlatformIdentity& identity) {
  StartOfScan start{platformOf(identity), listPorts(registry)};
  forgetSerialControllers(registry, start.platform);
  return start;
}

uint32_t portNumber(std::string_view name) {
  const int n = commap::parseComName(name);
  return n > 0 ? static_cast<uint32_t>(n) : 0;
}

Options parseOptions(const std::vector<std::string>& args) {
  Options options;
  std::string rest;
  for (const auto& a : args) {
    if (a == "--text") {
      options.text = true;
    } else if (a == "--allow-pty") {
      options.allowPty = true;
    } else if (a == "--help") {
      options.help = true;
    } else {
      if (!rest.empty()) rest += ' ';
      rest += a;
    }
  }
  // The order of the options does not matter: "--text -u" and "-u --text" both leave "-u". Any
  // further word, as in "-u x", turns auto-close off.
  options.autoClose = rest == "-u";
  return options;
}

bool runsWithoutWindow(const Options& options, const char* display, const char* waylandDisplay) {
  const auto unset = [](const char* v) { return v == nullptr || *v == '\0'; };
  return options.text || (unset(display) && unset(waylandDisplay));
}

}  // namespace tpx::scanner
