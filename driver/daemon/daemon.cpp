// TpxRs232: the touch driver daemon. It hosts the touch device with its four device slots,
// serves the serial control device \\.\TpxRs232D and the owner-only admin socket, and
// lives in the foreground until SIGTERM, as a systemd service does.
#include "daemon.h"

#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "admin_codes.h"
#include "device_handlers.h"
#include "pointer_outputs.h"
#include "port_advice.h"
#include "touch_device.h"
#include "touch_monitor_socket.h"
#include "tpx/platform/control/control_device.h"
#include "tpx/platform/control/control_wire.h"
#include "tpx/platform/events/end_signals.h"
#include "tpx/platform/hid/hidraw.h"
#include "tpx/platform/log_priority.h"
#include "tpx/platform/ntstatus.h"
#include "tpx/platform/process/locations.h"
#include "tpx/platform/serial/serial_port.h"
#include "tpx/protocol/touch_monitor.h"
#include "usb_bus.h"
#include "virtual_device_handler.h"

namespace {

using namespace tpx;
using namespace tpx::driver;

constexpr const char* kUsage = R"(Usage: TpxRs232 [options]

The touch driver for serial touch controllers. It opens every device slot whose COMPORT
(HKLM\SYSTEM\CurrentControlSet\Control\Tpx\RS232\Device<n>) is 1 to 15, turns the
controllers' reports into pointer input, and serves the control device \\.\TpxRs232D
($TPX_RUNTIME_DIR/TpxRs232D) for the panel, the tools and the service. It runs in the
foreground until SIGTERM; SIGHUP stops and starts the device again (ports reopened with
their stored settings).

Options:
  --pointer KIND     where pointer input goes:
                       uinput       an absolute pointing device on /dev/uinput
                       xtest        the X server on $DISPLAY (XTest)
                       record:PATH  one text line per pointer record, appended to PATH
                       none         dropped
                     default: uinput when /dev/uinput can be opened for writing, else
                     xtest when $DISPLAY is set, else none. Given more than once,
                     every record goes to each output (xtest and a record file, say).
  --group NAME       group given access to the control device (default tpx; without
                     such a group the device is owner-only)
  --allow-pty        pseudo-terminals may serve as ports (a network serial bridge, the
                     simulator); without it only ttys with a serial device behind them.
                     TPX_ALLOW_PTY=1 in the environment does the same
  --usb              be the USB touch driver instead: serve \\.\TpxUsbMgr
                     ($TPX_RUNTIME_DIR/TpxUsbMgr) for up to four USB controllers, the HID
                     devices whose identifiers "vvvv:pppp" are listed in HidIds
                     (HKLM\SYSTEM\CurrentControlSet\Control\Tpx\USB; none by default),
                     each listed as USB_DEVICE<n> while it is plugged in
  --simulated-hid    with --usb: take the simulated USB controllers too (tpxsim --usb,
                     sockets in $TPX_RUNTIME_DIR/hid)
  --debug            log debug lines too
  --help             this text

Logs go to standard error and to syslog (identity TpxRs232, with --usb TpxUsbMgr).
)";

// The touch device's priorities go to syslog unchanged.
static_assert(kLogError == LOG_ERR && kLogWarning == LOG_WARNING && kLogInfo == LOG_INFO && kLogDebug == LOG_DEBUG);

// What the daemon serves: the serial touch device, or (--usb) the USB one.
struct Role {
  // Also starts each line on standard error and forms the admin socket's file name: the serial
  // role's is TpxRs232.admin.
  const char* name;  // the log's identity, and the control device's name
  const char* controlDevice;
  // A file name inside the runtime directory; run joins the two.
  const char* monitorSocket;
  // Handed to the TouchDevice when it is constructed.
  protocol::TransportKeys keys;
};
constexpr Role kSerialRole{"TpxRs232", "TpxRs232D", protocol::kTouchMonitorSocket, protocol::kSerialKeys};
constexpr Role kUsbRole{"TpxUsbMgr", "TpxUsbMgr", protocol::kUsbTouchMonitorSocket, protocol::kUsbKeys};

// Set while run parses the options, before it creates the device and the servers, so logLine reads
// it without a lock.
bool debug = false;
// Points at one of the two constants above, so comparing addresses tells which role was chosen.
const Role* role = &kSerialRole;
std::mutex logMu;  // one line at a time on the error output

// The lock covers only the standard error line; syslog is thread-safe by itself. Both calls pass
// the text through "%s", so a percent sign in it is printed as it stands.
void logLine(int priority, const std::string& text) {
  if (priority == kLogDebug && !debug) return;
  {
    std::lock_guard lock(logMu);
    std::fprintf(stderr, "%s: %s\n", role->name, text.c_str());
  }
  ::syslog(priority, "%s", text.c_str());
}

// Several outputs at once: every record to each.
class TeeOutput final : public PointerOutput {
 public:
  // Owned here and served in the order of the --pointer options. run uses the tee only for two or
  // more outputs.
  std::vector<std::unique_ptr<PointerOutput>> outputs;
  void deliver(const PointerRecord& r) override {
    for (auto& o : outputs) o->deliver(r);
  }
  void displayTableChanged(const DisplayTable& t) override {
    for (auto& o : outputs) o->displayTableChanged(t);
  }
};

// Null has three meanings, which run tells apart by the kind and the message: "none" is a wish for
// no output, null with a message is a failed open, and null with an empty message is an unknown
// kind, or a default that found nothing to try.
std::unique_ptr<PointerOutput> choosePointer(const std::string& kind, std::string& error) {
  if (kind == "none") return nullptr;
  // Searching backwards from position 0 matches only at the start. The prefix has seven
  // characters, so "record:p.log" opens "p.log".
  if (kind.rfind("record:", 0) == 0) return RecordOutput::open(kind.substr(7), error);
  if (kind == "xtest") return openXtest(logLine, error);
  if (kind == "uinput") {
    auto dev = openUinput("/dev/uinput", error);
    return dev ? std::make_unique<UinputOutput>(std::move(dev)) : nullptr;
  }
  // An unknown kind leaves the message empty, and run then words the error itself.
  if (kind != "default") return nullptr;
  // The default: uinput, else xtest, else none.
  if (::access("/dev/uinput", W_OK) == 0) return choosePointer("uinput", error);
  // Reached only when /dev/uinput is not writable. If it is writable but fails to open, that
  // failure stands and xtest is not tried. An empty DISPLAY counts as unset.
  const char* display = std::getenv("DISPLAY");
  if (display && *display) return choosePointer("xtest", error);
  return nullptr;
}

// The codes are built just as a client of the admin socket builds them; PnP minors take no input
// bytes.
void pnp(TouchDevice& dev, uint8_t minor) { dev.adminRequest(adminCode(kMajorPnp, minor), {}, 0); }

// The USB driver's transports: the hidraw nodes of the listed identifiers, and the
// simulated controllers when they are allowed.
std::vector<std::unique_ptr<hid::Transport>> usbTransports(reg::Registry& registry, bool simulated,
                                                           const std::string& group) {
  std::vector<hid::UsbId> ids;
  std::string bad;
  // A malformed entry is only a warning: the identifiers read before it stay in ids and are used.
  if (!hid::storedUsbIds(registry, ids, bad))
    logLine(kLogWarning, "HidIds: \"" + bad + "\" is no identifier vvvv:pppp; the ones before it are taken");
  if (ids.empty() && !simulated)
    logLine(kLogWarning,
            "no USB controller is listed: set HidIds (see TpxRs232 --help) to the identifiers lsusb shows");
  std::vector<std::unique_ptr<hid::Transport>> transports;
  // Added even when ids is empty, so the bus gets at least one transport.
  transports.push_back(hid::hidrawTransport(std::move(ids)));
  std::string error;
  if (!simulated) return transports;
  // A failure costs only the simulated controllers; the hidraw transport is returned all the same.
  if (auto t = hid::simulatedTransport(hid::simulatedFolder(), group, error))
    transports.push_back(std::move(t));
  else
    logLine(kLogWarning, error + ": no simulated USB controller is seen");
  return transports;
}

}  // namespace

namespace tpx::driver {

void printUsage(std::ostream& out) { out << kUsage; }

int run(const std::vector<std::string>& args) {
  std::vector<std::string> pointerKinds;
  std::string group = "tpx";
  // The environment gives the starting value and --allow-pty can only turn it on; no option turns
  // it off.
  SerialOpenOptions portOptions{.allowPty = ptyAllowedByEnvironment()};
  bool simulatedHid = false;
  // Options take effect in the order given: a repeated --group keeps the last name, while each
  // --pointer adds an output. A --pointer or --group at the very end, with no value after it,
  // falls through to the unknown-option branch and exits with 2.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      printUsage(std::cout);
      return 0;
    } else if (a == "--allow-pty") {
      portOptions.allowPty = true;
    } else if (a == "--usb") {
      role = &kUsbRole;
    } else if (a == "--simulated-hid") {
      simulatedHid = true;
    } else if (a == "--debug") {
      debug = true;
    } else if (a == "--pointer" && i + 1 < args.size()) {
      pointerKinds.push_back(args[++i]);
    } else if (a == "--group" && i + 1 < args.size()) {
      group = args[++i];
    } else {
      std::cerr << "TpxRs232: unknown option " << a << "\nTry TpxRs232 --help.\n";
      return 2;
    }
  }
  // Tested after the loop, so --simulated-hid may come before or after --usb.
  const bool usb = role == &kUsbRole;
  if (simulatedHid && !usb) {
    std::cerr << "TpxRs232: --simulated-hid belongs to --usb\nTry TpxRs232 --help.\n";
    return 2;
  }
  ::openlog(role->name, LOG_PID, LOG_DAEMON);

  EndSignals signals;  // before any thread

  std::string error;
  if (pointerKinds.empty()) pointerKinds.push_back("default");
  auto tee = std::make_unique<TeeOutput>();
  for (const auto& kind : pointerKinds) {
    // Cleared for each kind, since an empty message is what marks an unknown kind below.
    error.clear();
    auto output = choosePointer(kind, error);
    if (output) {
      tee->outputs.push_back(std::move(output));
    } else if (kind == "default") {
      logLine(kLogWarning, "no pointer output (" +
                               (error.empty() ? std::string("no /dev/uinput and no $DISPLAY") : error) +
                               "): touches are decoded but pointer records are dropped");
    } else if (kind != "none") {
      logLine(kLogError, error.empty() ? "unknown pointer output " + kind : error);
      return 1;
    }
  }
  // Declared before the device, so it is destroyed after it: connectMouse gets only the raw
  // pointer. It stays null when no output was chosen, and connectMouse is then skipped.
  std::unique_ptr<PointerOutput> pointer;
  if (tee->outputs.size() == 1)
    pointer = std::move(tee->outputs.front());
  else if (!tee->outputs.empty())
    pointer = std::move(tee);

  const std::string dir = locations::runtimeDir();
  // Before the device: it outlives the device's readers, which call it.
  TouchMonitor monitor(dir + "/" + role->monitorSocket, group);
  reg::Registry& registry = reg::Registry::process();
  std::optional<UsbBus> bus;  // stopped before the device goes
  TouchDevice device(registry, logLine, Clock::real(), role->keys);
  // Must be in place before the ports are opened, as it decides whether a pseudo-terminal is
  // accepted.
  device.setPortOptions(portOptions);
  if (usb) bus.emplace(device, usbTransports(registry, simulatedHid, group), logLine, group);

  // Add device and start it, then the mouse class connects and opens the device.
  pnp(device, kStartDevice);
  if (pointer) device.connectMouse(pointer.get());

  // Shared by the admin handler and the signal loop below, which passes each stop-and-start or
  // removal to it as one job.
  ModelQueue model;
  ControlDeviceHandler controlHandler(device);
  AdminHandler adminHandler(device, model);
  const auto warn = [](const std::string& text) { logLine(LOG_WARNING, text); };
  // Mode 0660 lets the group's members in as well as the owner; the admin socket's 0600 keeps it
  // to the owner.
  ControlServer control(dir + "/" + role->controlDevice, controlHandler, {0660, group, warn});
  ControlServer admin(dir + "/" + role->name + ".admin", adminHandler, {0600, "", warn});
  // The legacy platform's virtual device: the serial driver's slot 0 without device-number bytes.
  VirtualDeviceHandler legacyHandler(device);
  // Constructed in both roles but started only in the serial one.
  ControlServer legacy(wire::deviceSocketPath(protocol::kLegacySerialDevice).value_or(""), legacyHandler,
                       {0660, group, warn});
  // The chain stops at the first server that fails, so the message logged is that server's. With
  // --usb the legacy server is left out.
  if (!control.start(error) || !admin.start(error) || (!usb && !legacy.start(error))) {
    logLine(kLogError, error);
    return 1;
  }
  logLine(kLogInfo, std::string("serving \\\\.\\") + role->controlDevice + " on " + control.path());
  // Watching is optional: if the socket cannot start, the device gets no observer and the daemon
  // serves on.
  if (monitor.start(error))
    device.setTouchObserver(&monitor);
  else
    logLine(kLogWarning, error + " (tpxctl watch will not work)");
  // The serial slots open their stored ports; the USB slots take the controllers there are.
  const auto openPorts = [&] { usb ? bus->reopenAll() : device.openConfiguredPorts(); };
  // The bus is started once; its reopenAll is used only by the SIGHUP reload.
  if (usb)
    bus->start();
  else
    openPorts();
  // Looks at the stored values and not at what was opened, so a configured port that failed to
  // open does not bring this advice. The daemon goes on, and a SIGHUP picks up a port set later.
  if (!usb && !anyPortConfigured(registry, kSlotCount)) logLine(kLogWarning, noPortAdvice());

  while (true) {
    const int sig = signals.wait();
    if (sig == SIGHUP) {
      logLine(kLogInfo, "SIGHUP: stopping and starting the touch device");
      // The whole sequence is one job. The stored ports are read again between stop and start,
      // which is how changed settings take effect without a restart.
      model.run([&] {
        pnp(device, kQueryStopDevice);
        pnp(device, kStopDevice);
        // The ports open before the start lets the requests held meanwhile go, so that
        // those that need their port (a write, a reset) find it open.
        openPorts();
        pnp(device, kStartDevice);
      });
      continue;
    }
    // Whatever is not SIGHUP ends the loop, and anything but SIGTERM is logged as SIGINT.
    logLine(kLogInfo, std::string(sig == SIGTERM ? "SIGTERM" : "SIGINT") + ": removing the touch device");
    model.run([&] {
      pnp(device, kQueryRemoveDevice);
      pnp(device, kRemoveDevice);
    });
    break;
  }
  // The servers go first, since their handlers refer to the device, then the bus that feeds it,
  // then the device itself. The pointer output and the monitor are destroyed only on return, after
  // shutdown.
  control.stop();
  admin.stop();
  legacy.stop();
  if (bus) bus->stop();
  device.shutdown();
  logLine(kLogInfo, "stopped");
  return 0;
}

}  // namespace tpx::driver
