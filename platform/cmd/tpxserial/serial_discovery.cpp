/*
 * Finds usable serial ttys through sysfs and plans the COM number of each. discover() collects the
 * devices, replaces their stable paths where a by-id link exists and sorts them; planNumbers()
 * hands out numbers in the order of that list. Neither writes anything: storing the plan is up to
 * the caller.
 */
#include "serial_discovery.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "tpx/platform/serial/serial_admission.h"

namespace tpx::tpxserial {
namespace fs = std::filesystem;

std::vector<SerialDevice> discover(const std::string& sysRoot, const std::string& devRoot) {
  std::vector<SerialDevice> out;
  // Passing ec makes a directory that cannot be opened iterate as empty instead of throwing.
  std::error_code ec;
  const fs::path ttyClass = fs::path(sysRoot) / "class" / "tty";
  const auto consoles = serial_admission::activeConsoles(sysRoot);
  for (const auto& entry : fs::directory_iterator(ttyClass, ec)) {
    const std::string name = entry.path().filename().string();
    // Only ttys the driver would open: a device behind them (no virtual console, no
    // pseudo-terminal) and not the kernel console.
    serial_admission::DeviceFacts facts;
    facts.ttyClass = true;
    facts.deviceBacked = fs::exists(entry.path() / "device", ec);
    facts.kernelConsole = std::find(consoles.begin(), consoles.end(), name) != consoles.end();
    char colon = 0;
    // The file holds major:minor, so "4:64" is read as 4, the colon and 64.
    std::ifstream(entry.path() / "dev") >> facts.major >> colon >> facts.minor;
    if (!serial_admission::refusal(facts, false).empty()) continue;
    std::ifstream type(entry.path() / "type");
    int uart = -1;
    if (type >> uart && uart == 0) continue;  // a legacy port with no UART behind it
    out.push_back({(fs::path(devRoot) / name).string(), (fs::path(devRoot) / name).string()});
  }
  // Stable names: /dev/serial/by-id links that lead to one of the devices.
  for (const auto& link : fs::directory_iterator(fs::path(devRoot) / "serial" / "by-id", ec)) {
    const fs::path target = fs::weakly_canonical(link.path(), ec);
    for (auto& d : out)
      if (!ec && target == fs::weakly_canonical(d.devicePath, ec)) d.stablePath = link.path().string();
  }
  // Directory order is unspecified; sorting makes the numbering repeatable. It compares text, so
  // ttyS10 comes before ttyS2.
  std::sort(out.begin(), out.end(),
            [](const SerialDevice& a, const SerialDevice& b) { return a.devicePath < b.devicePath; });
  return out;
}

std::vector<commap::Entry> planNumbers(const std::vector<commap::Entry>& existing,
                                       const std::vector<SerialDevice>& devices) {
  std::vector<commap::Entry> plan = existing;
  std::set<int> used;
  std::set<std::string> mapped;
  for (const auto& e : existing) {
    used.insert(e.number);
    mapped.insert(e.path);
  }
  // With 1 and 3 in use, two new devices get 2 and 4.
  int next = 1;
  for (const auto& d : devices) {
    // Either path counts, so a device mapped under its plain path gets no second number.
    if (mapped.count(d.stablePath) || mapped.count(d.devicePath)) continue;
    while (used.count(next)) ++next;
    // The numbers end at 255; devices left over get no entry.
    if (next > 255) break;
    plan.push_back({next, d.stablePath});
    used.insert(next);
    mapped.insert(d.stablePath);
  }
  std::sort(plan.begin(), plan.end(),
            [](const commap::Entry& a, const commap::Entry& b) { return a.number < b.number; });
  return plan;
}

}  // namespace tpx::tpxserial
