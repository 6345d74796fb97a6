/*
 * Carries out one command on the COM map kept in the registry. run() matches the verb together
 * with its exact argument count and reads and changes the map through commap. A scan passes the
 * stored map and the discovered devices to planNumbers() and writes only the entries that are new.
 */
#include "tpxserial_command.h"

#include <ostream>

#include "serial_discovery.h"
#include "tpx/platform/printable.h"
#include "tpx/platform/serial/serial_port.h"

namespace tpx::tpxserial {
namespace {

constexpr const char* kUsage = R"(Usage:
  tpxserial list                 show the COM map: each COM name and its tty
  tpxserial add PATH COM<n>      give the tty at PATH the name COM<n>
  tpxserial remove COM<n>        forget COM<n>
  tpxserial scan                 find the serial devices of this machine and give
                                 each one not yet mapped the lowest free COM number

The COM map lives in the machine store (TPX_REGISTRY), under
HKLM\HARDWARE\DEVICEMAP\SERIALCOMM: value name = the tty's path, data = COM<n>.
Programs open COM ports by these names. A device keeps its number across reboots
and replugs when scan finds it under a stable name (/dev/serial/by-id/...).
Entries are never removed by scan, so an unplugged device keeps its number.
Control characters in paths are shown escaped (\n, \r, \t, \xHH).
)";

// Name and path are separated by a tab; since tabs and newlines in a path are escaped, each entry
// stays on one line with two fields.
void print(std::ostream& out, const std::vector<commap::Entry>& entries) {
  for (const auto& e : entries) out << "COM" << e.number << "\t" << printable(e.path) << "\n";
}

// Escapes the whole message, because callers build it from arguments and stored paths.
int fail(std::ostream& err, const std::string& message) {
  err << "tpxserial: " << printable(message) << "\n";
  return 1;
}

}  // namespace

void printUsage(std::ostream& out) { out << kUsage; }

int run(const std::vector<std::string>& args, reg::Registry& registry, const Roots& roots, std::ostream& out,
        std::ostream& err) {
  if (args.empty()) return fail(err, "a command is needed; see tpxserial --help");
  const std::string& verb = args[0];
  if (verb == "--help" || verb == "-h") {
    printUsage(out);
    return 0;
  }
  if (verb == "list" && args.size() == 1) {
    print(out, commap::list(registry));
    return 0;
  }
  if (verb == "add" && args.size() == 3) {
    const std::string& path = args[1];
    // A negative result means that the word is no valid COM name.
    const int n = commap::parseComName(args[2]);
    if (n < 0) return fail(err, "\"" + args[2] + "\" is no COM name (COM1 to COM255)");
    if (path.empty() || path[0] != '/') return fail(err, "the tty must be given by its full path");
    for (const auto& e : commap::list(registry)) {
      // Only a different path on the same number is refused, so add cannot take a number from
      // another tty. Repeating an existing pair passes and is simply assigned again.
      if (e.number == n && e.path != path)
        return fail(err, "COM" + std::to_string(n) + " is already " + e.path + "; remove it first");
    }
    const reg::Result r = commap::assign(registry, path, n);
    if (r != reg::Result::Success) return fail(err, reg::describe(r));
    print(out, {{n, path}});
    return 0;
  }
  if (verb == "remove" && args.size() == 2) {
    const int n = commap::parseComName(args[1]);
    if (n < 0) return fail(err, "\"" + args[1] + "\" is no COM name (COM1 to COM255)");
    const reg::Result r = commap::remove(registry, n);
    // Told apart from other failures so that the message can name the COM port.
    if (r == reg::Result::FileNotFound) return fail(err, args[1] + " is not in the COM map");
    if (r != reg::Result::Success) return fail(err, reg::describe(r));
    return 0;
  }
  if (verb == "scan" && args.size() == 1) {
    // Read before planning and kept, as the loop below compares the plan with it.
    const auto existing = commap::list(registry);
    const auto found = discover(roots.sys, roots.dev);
    // Only a notice: the plan then equals the stored map, which is still printed, and the exit
    // status is 0.
    if (found.empty())
      err << "tpxserial: no serial devices found on this machine (none in " << roots.sys << "/class/tty)\n";
    const auto plan = planNumbers(existing, found);
    for (const auto& e : plan) {
      bool known = false;
      // An entry counts as stored only if path and number both match. With COM3 stored and COM1
      // planned for a new device, only COM1 is written.
      for (const auto& x : existing) known = known || (x.path == e.path && x.number == e.number);
      if (known) continue;
      const reg::Result r = commap::assign(registry, e.path, e.number);
      // The first failure ends the scan; entries assigned before it stay in the map.
      if (r != reg::Result::Success) return fail(err, reg::describe(r));
    }
    print(out, plan);
    return 0;
  }
  // Also reached by a known verb with the wrong number of arguments, such as add with only a path.
  return fail(err, "unknown command or wrong arguments: " + verb + "; see tpxserial --help");
}

}  // namespace tpx::tpxserial
