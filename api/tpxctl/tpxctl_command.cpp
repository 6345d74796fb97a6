/*
 * Carries out one tpxctl command line. run() picks the command from the first word and checks the
 * argument count, and the command's own function then prints results to out and complaints to err
 * and returns the exit status. Commands that name a controller share one path: take the listing,
 * open the name as an Opened, and let openNamed() turn either failure into a message before the
 * handle is used. Raw frames, for send and for the linearity table, go through exchangeFrame().
 * watch opens no controller; it reads the drivers' monitor sockets with one thread each until they
 * stop.
 */
#include "tpxctl_command.h"

#include <chrono>
#include <cstdio>
#include <iomanip>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>

#include "command_frames.h"
#include "driver_reach.h"
#include "stored_calibration.h"
#include "tpx/platform/control/message_stream.h"
#include "tpx/platform/desktop/displays.h"
#include "tpx/platform/process/locations.h"
#include "tpx/platform/thread_annotations.h"
#include "tpx/protocol/registry_paths.h"
#include "tpx/protocol/touch_monitor.h"
#include "tpxapi.h"
#include "tpxctl_values.h"
#include "watch_view.h"

namespace tpx::tpxctl {
namespace {

// The text stops at the heading for the keys of set because printUsage() appends them from keys(),
// so a key added to that table shows up here without an edit.
constexpr const char* kUsage = R"(Usage: tpxctl COMMAND [ARGUMENTS]

Looks after the touch controllers of this machine through the touch driver.

Commands:
  list                     every controller with its interface, COM port, report mode,
                           rotation, right click, display, driver version and sounds
  get NAME                 every setting and controller parameter of one controller
  set NAME KEY=VALUE...    change settings; all are checked before any is changed
  calibration NAME         the base point, the three-point calibration, whether the mapping
                           is the plain one a linearity run leaves, and the linearity table
                           in the controller (centre first, then the ring)
  watch [NAME]             each touch report live as the driver maps it: down or up, the raw
                           point, the absolute point, the pixel and the display it lands
                           on, and the buttons; every controller of the serial and the USB
                           driver, or NAME's alone. Ctrl+C ends it. Needs the tpx group, as
                           the control device does
  send NAME FRAME          send a raw command frame, given as its text without SOH and CR
                           (1 to 8 characters, e.g. GP9E or OI); prints the reply as text
                           and in hexadecimal ("Z" is never answered)
  --help                   this text

NAME is a controller as "list" shows it, e.g. RS232_DEVICE0.

Keys of "set":
)";

constexpr int kFailed = 1, kUsageError = 2;
// The limit for a whole reply, not for each piece of it.
constexpr auto kReplyWait = std::chrono::milliseconds(500);
// Tries for each parameter of the linearity table. With kReplyWait, a silent controller costs
// about 3 x 500 ms before calibration gives up at the first parameter it cannot read.
constexpr int kTableAttempts = 3;

int usageError(std::ostream& err, const std::string& message) {
  err << "tpxctl: " << message << "\nTry tpxctl --help.\n";
  return kUsageError;
}

// Controllers are numbered from 1 in the library, hence the loop's start. One whose name cannot be
// read is left out, so the result may be shorter than the count.
std::vector<std::string> controllerNames() {
  std::vector<std::string> names;
  const uint8_t count = GetExistControllers();
  for (uint8_t i = 1; i <= count; ++i) {
    char name[20] = {};
    if (GetControllerName(i, name, sizeof name)) names.emplace_back(name);
  }
  return names;
}

// Serial controllers have the handles 100 to 199; a failed open is negative and so is not serial
// either.
bool isSerial(int32_t handle) { return handle >= 100 && handle < 200; }

// "-" means the controller has no COM port at all, "?" that it is serial but the library gave port
// 0.
std::string portText(int32_t handle) {
  if (!isSerial(handle)) return "-";
  const uint8_t port = CurrentCOMPort(handle);
  return port ? "COM" + std::to_string(port) : "?";
}

// An open controller, closed when it goes.
class Opened {
 public:
  // A failed open does not throw: it leaves a negative handle, which every user of the class has
  // to check before passing it on.
  explicit Opened(const std::string& name) : handle_(OpenController(name.c_str())) {}
  ~Opened() {
    if (handle_ >= 0) CloseController(handle_);
  }
  // Two copies would both close the same handle.
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  int32_t handle() const { return handle_; }

 private:
  int32_t handle_;
};

// Opens NAME after listing, with a clear message when that cannot be done.
std::optional<int32_t> openNamed(Opened& opened, const std::string& name, const std::vector<std::string>& listed,
                                 std::ostream& err) {
  // The handle was already opened by Opened; this only decides which message fits. The listing is
  // checked before the handle, so a mistyped name is answered with the names that exist and not
  // with advice about the driver or the tpx group.
  bool found = false;
  for (const auto& n : listed) found = found || n == name;
  if (!found) {
    err << "tpxctl: no controller " << name << " (";
    if (listed.empty())
      err << "no controller is listed: is the driver running?";
    else {
      err << "listed:";
      for (const auto& n : listed) err << " " << n;
    }
    err << ")\n";
    return std::nullopt;
  }
  if (opened.handle() < 0) {
    err << "tpxctl: cannot open " << name << ": its driver's control device cannot be opened (is the driver running?"
        << " is this user in the tpx group?)\n";
    return std::nullopt;
  }
  // The number is only good while the caller's Opened lives, since that closes it.
  return opened.handle();
}

// The display the controller is tied to, counted from 1 as the display list counts
// (DISPLAY1 is the first); its parameter "9E" holds it counted from 0.
std::string displayText(int32_t h) { return std::to_string(GetDisplayNumber(h) + 1); }

std::string driverVersionText(int32_t h) {
  char version[24];
  // The result is a std::string built before the local buffer goes, so nothing points into version
  // afterwards.
  return GetDriverVersion(h, version, sizeof version) ? version : "unknown";
}

int list(std::ostream& out, std::ostream& err) {
  const auto names = controllerNames();
  // An empty listing has two meanings. If the driver cannot be reached that is a failure with its
  // reason; if it can, there are simply no controllers and the status is 0.
  if (names.empty()) {
    if (const std::string why = whyDriverUnreachable(); !why.empty()) {
      err << "tpxctl: " << why << "\n";
      return kFailed;
    }
    out << "no touch controllers\n";
    return 0;
  }
  // std::left stays in force for the rows below, while each setw holds for the next item only. The
  // widths here and in the row output must therefore be changed together.
  out << std::left << std::setw(15) << "NAME" << std::setw(11) << "INTERFACE" << std::setw(6) << "PORT" << std::setw(13)
      << "REPORT MODE" << std::setw(16) << "ROTATION" << std::setw(13) << "RIGHT CLICK" << std::setw(9) << "DISPLAY"
      << std::setw(10) << "DRIVER"
      << "SOUNDS\n";
  for (const auto& name : names) {
    // Opened inside the loop, so each controller is closed before the next one is opened.
    Opened c(name);
    out << std::setw(15) << name;
    // One controller that cannot be opened gets a note in its row and the others are still listed;
    // the exit status stays 0.
    if (c.handle() < 0) {
      out << "(cannot open its driver's control device)\n";
      continue;
    }
    const int32_t h = c.handle();
    out << std::setw(11) << (isSerial(h) ? "serial" : "USB") << std::setw(6) << portText(h) << std::setw(13)
        << reportModeName(GetReportMode(h)) << std::setw(16) << rotationText(GetRotation(h)) << std::setw(13)
        << onOff(GetRightClickEnabled(h)) << std::setw(9) << displayText(h) << std::setw(10) << driverVersionText(h)
        << "down " << onOff(GetDownSoundStatus(h)) << ", up " << onOff(GetUpSoundStatus(h)) << "\n";
  }
  return 0;
}

// Prints every line even when some parameters go unanswered, and reports the silence once at the
// end with status 1. What could be read is therefore still shown.
int get(const std::string& name, std::ostream& out, std::ostream& err) {
  const auto listed = controllerNames();
  Opened c(name);
  const auto h = openNamed(c, name, listed, err);
  if (!h) return kFailed;
  bool unanswered = false;
  // The longest key, double-click-speed, has 18 characters, so a width of 20 keeps a gap before
  // the value.
  auto line = [&out](const char* key, const std::string& value) {
    out << std::left << std::setw(20) << key << value << "\n";
  };
  // Controller parameters read 0 (255 for the sensitivity) when it does not answer.
  auto parameter = [&](const char* key, int32_t value, bool answered, const char* unit = "") {
    if (!answered) unanswered = true;
    line(key, answered ? std::to_string(value) + unit : "(no answer)");
  };
  out << name << " (" << (isSerial(*h) ? "serial" : "USB") << ", " << portText(*h) << ")\n";
  line("report-mode", reportModeName(GetReportMode(*h)));
  line("rotation", rotationText(GetRotation(*h)));
  line("right-click", onOff(GetRightClickEnabled(*h)));
  line("down-sound", onOff(GetDownSoundStatus(*h)));
  line("up-sound", onOff(GetUpSoundStatus(*h)));
  // The status works the other way round from the flags above: nonzero means the reports are off.
  line("touch-reports", GetReportStatus(*h) ? "off" : "on");
  line("display", displayText(*h));
  line("driver-version", driverVersionText(*h));
  line("double-click-speed", std::to_string(GetDoubleClickSpeed(*h)) + " (x 100 ms)");
  line("double-click-area", std::to_string(GetDoubleClickArea(*h)) + " (x 10 pixels)");
  // 255 can stand for no answer because it lies outside the 0 to 4 that set accepts.
  const uint8_t sensitivity = GetTouchSensitivity(*h);
  parameter("sensitivity", sensitivity, sensitivity != 255);
  // Likewise 0 lies outside the 400 to 1272 ms that set accepts, so it cannot be a time set here.
  const int32_t rightClickTime = GetRightClickTime(*h);
  parameter("right-click-time", rightClickTime, rightClickTime != 0, " ms");
  // The other four have no failure value of their own: a silent controller reads 0.
  for (const auto& [key, value] :
       {std::pair{"measure-time", GetMeasureTime(*h)}, std::pair{"measure-delay", GetMeasureDelay(*h)},
        std::pair{"infocus", GetInfocus(*h)}, std::pair{"outfocus", GetOutfocus(*h)}})
    line(key, std::to_string(value));
  if (unanswered) {
    err << "tpxctl: " << name << " did not answer\n";
    return kFailed;
  }
  return 0;
}

// Passes one checked assignment to the library call for its key and returns that call's result, 0
// meaning refused. It does no range checks of its own and relies on parseAssignment() for them.
int32_t apply(int32_t h, const Assignment& a) {
  // Only for keys whose accepted values fit a byte. The right-click time goes up to 1272, which
  // would be cut to 248 here, so it is passed on whole.
  const auto v8 = static_cast<uint8_t>(a.value);
  switch (a.key) {
    case Key::ReportMode: return SetReportMode(h, v8);
    case Key::Rotation: return SetRotation(h, v8);
    case Key::RightClick: return EnableRightClick(h, v8);
    case Key::DownSound: return EnableDownSound(h, a.value);
    case Key::UpSound: return EnableUpSound(h, a.value);
    // The up sound is not touched when the down sound is refused.
    case Key::Sounds: return EnableDownSound(h, a.value) && EnableUpSound(h, a.value);
    case Key::Sensitivity: return SetTouchSensitivity(h, v8);
    case Key::RightClickTime: return SetRightClickTime(h, a.value);
    case Key::MeasureTime: return SetMeasureTime(h, a.value);
    case Key::MeasureDelay: return SetMeasureDelay(h, a.value);
    case Key::Infocus: return SetInfocus(h, a.value);
    case Key::Outfocus: return SetOutfocus(h, a.value);
    case Key::DoubleClickSpeed: return SetDoubleClickSpeed(h, v8);
    case Key::DoubleClickArea: return SetDoubleClickArea(h, v8);
  }
  // The switch has no default, so a compiler can warn when a new Key is left out; a value that
  // matches no case counts as refused.
  return 0;
}

int set(const std::string& name, const std::vector<std::string>& assignments, std::ostream& out, std::ostream& err) {
  // Everything is parsed before the controller is opened, so a typing error in the last setting
  // changes nothing. The original text is kept beside each value for the messages.
  std::vector<std::pair<std::string, Assignment>> parsed;
  for (const auto& text : assignments) {
    std::string error;
    const auto a = parseAssignment(text, error);
    if (!a) return usageError(err, error);
    parsed.emplace_back(text, *a);
  }
  const auto listed = controllerNames();
  Opened c(name);
  const auto h = openNamed(c, name, listed, err);
  if (!h) return kFailed;
  // Settings are applied in the order given, and the first refusal ends the run. Those before it
  // stay in force, and their lines on out show which they were.
  for (const auto& [text, a] : parsed) {
    if (!apply(*h, a)) {
      err << "tpxctl: " << name << " did not take " << text << "\n";
      return kFailed;
    }
    out << name << ": " << text << "\n";
  }
  return 0;
}

// Sends one frame (its text without SOH and CR) and collects the reply until it ends with
// CR or the controller has had its time; nothing when the frame could not be sent or no
// reply came (err says which).
std::optional<std::vector<uint8_t>> exchangeFrame(int32_t h, const std::string& name, const std::string& frameText,
                                                  std::ostream& err) {
  const std::vector<uint8_t> frame = api::frame(frameText);
  // Bytes still waiting from an earlier exchange would otherwise be taken for the start of this
  // reply.
  FlushReadBuffer(h);
  if (!WriteBuffer(h, frame.data(), static_cast<int32_t>(frame.size()))) {
    err << "tpxctl: the driver did not pass the frame on (is the port of " << name << " closed?)\n";
    return std::nullopt;
  }
  std::vector<uint8_t> reply;
  // Set once before the loop, so a reply that trickles in does not extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + kReplyWait;
  while (std::chrono::steady_clock::now() < deadline && (reply.empty() || reply.back() != api::kCr)) {
    const int32_t waiting = ReadLength(h);
    if (waiting > 0) {
      // At most 512 bytes are taken in one turn; a longer reply is gathered over several.
      std::vector<uint8_t> chunk(static_cast<size_t>(std::min(waiting, 512)));
      const int32_t n = ReadBuffer(h, chunk.data(), static_cast<int32_t>(chunk.size()));
      // A failed read may give a negative count, which would put the end of the range before its
      // beginning; it is counted as no bytes.
      reply.insert(reply.end(), chunk.begin(), chunk.begin() + std::max(n, 0));
    } else {
      // A short pause between polls keeps the wait from using a whole processor.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Only complete silence is a failure. A reply still without its CR at the deadline is returned
  // as it is, so a caller that needs a whole one has to judge it.
  if (reply.empty()) {
    err << "tpxctl: no reply from " << name << " within " << kReplyWait.count() << " ms\n";
    return std::nullopt;
  }
  return reply;
}

int send(const std::string& name, const std::string& frameText, std::ostream& out, std::ostream& err) {
  // Checked before anything is opened, so a bad frame is a usage error whether or not the driver
  // runs.
  if (!isFrameText(frameText)) return usageError(err, "a frame is 1 to 8 printable characters, e.g. GP9E");
  const auto listed = controllerNames();
  Opened c(name);
  const auto h = openNamed(c, name, listed, err);
  if (!h) return kFailed;
  const auto reply = exchangeFrame(*h, name, frameText, err);
  // A frame that draws no reply ends with status 1 even though it was sent.
  if (!reply) return kFailed;
  out << "reply: " << readableBytes(*reply) << "\nhex:   " << hexBytes(*reply) << "\n";
  return 0;
}

// The calibration of a serial controller: base point and three points as its device key
// holds them (what the driver maps with), whether that is the plain mapping a linearity run
// leaves, and the linearity table as the controller holds it (parameters 10 to 21).
int calibration(const std::string& name, std::ostream& out, std::ostream& err) {
  const auto listed = controllerNames();
  Opened c(name);
  const auto h = openNamed(c, name, listed, err);
  if (!h) return kFailed;
  // Needed before the steps below, which read the stored calibration and the parameters of a
  // serial controller.
  if (!isSerial(*h)) {
    err << "tpxctl: " << name << " is no serial controller; its calibration is not shown\n";
    return kFailed;
  }
  // Read by name from the machine store and not from the controller; only the linearity table
  // further down needs exchanges on the line.
  const auto stored = storedCalibration(name);
  if (!stored) {
    err << "tpxctl: the calibration of " << name << " cannot be read from the machine store\n";
    return kFailed;
  }
  auto line = [&out](const char* key, const std::string& value) {
    out << std::left << std::setw(20) << key << value << "\n";
  };
  auto pair = [](int32_t x, int32_t y) { return "(" + std::to_string(x) + ", " + std::to_string(y) + ")"; };
  const StoredCalibration& s = *stored;
  out << name << " (serial, " << portText(*h) << ")\n";
  line("base-point", pair(s.bpx, s.bpy));
  line("three-point",
       "CP1 " + pair(s.cp[0], s.cp[1]) + "  CP2 " + pair(s.cp[2], s.cp[3]) + "  CP3 " + pair(s.cp[4], s.cp[5]));
  line("mapping",
       s.plain() ? "plain (the base point's own): the linearity table does the correcting" : "three-point calibration");
  std::string table;
  // Nine points with two coordinates each make 18 parameters. The number is 0x10 + 2 * slot +
  // axis: slot 0 gives 10 and 11, slot 4 gives 18 and 19, and slot 8 gives 20 and 21, all in
  // hexadecimal.
  for (uint8_t slot = 0; slot < 9; ++slot) {
    int32_t xy[2] = {};
    for (int axis = 0; axis < 2; ++axis) {
      char frame[8];
      std::snprintf(frame, sizeof frame, "GP%02X", 0x10 + 2 * slot + axis);
      // A reply lost on the line (the driver's own exchanges share it) is asked for again.
      std::optional<api::ParameterDigits> digits;
      // Collects the complaints of the attempts instead of err, so a retry that succeeds leaves no
      // message behind.
      std::ostringstream why;
      for (int attempt = 0; attempt < kTableAttempts && !digits; ++attempt) {
        // Emptied before each attempt, so only the last one's reason is printed. It stays empty
        // when that attempt did get a reply but not a usable one.
        why.str("");
        const auto reply = exchangeFrame(*h, name, frame, why);
        // A reply that does not hold the parameter's value leaves digits empty and so leads to
        // another attempt, just as silence does.
        if (reply) digits = api::judgeParameterValue(*reply);
      }
      // A table with gaps is not shown: one missing coordinate ends the command, although the
      // lines above are already printed.
      if (!digits) {
        err << why.str() << "tpxctl: " << name << " did not give its linearity table\n";
        return kFailed;
      }
      const auto& d = *digits;
      // Four hexadecimal digits, high byte first: 0, 2, 0, 0 gives 0x02 << 8 | 0x00, which is 512.
      xy[axis] = api::readHexByte(d[0], d[1]) << 8 | api::readHexByte(d[2], d[3]);
    }
    table += (slot ? " " : "") + pair(xy[0], xy[1]);
  }
  line("linearity-table", table);
  return 0;
}

// A driver's touch monitor: its socket, and the names of the controllers it reports.
struct Monitor {
  const char* socket;
  const char* prefix;
};
constexpr Monitor kMonitors[] = {{protocol::kTouchMonitorSocket, protocol::kSerialControllerPrefix},
                                 {protocol::kUsbTouchMonitorSocket, protocol::kUsbControllerPrefix}};

// Slot n of `m` when `name` is one of its controllers' names.
std::optional<int> slotOf(const Monitor& m, const std::string& name) {
  const std::string prefix = m.prefix;
  // The name must be the prefix and exactly one digit from 0 to 3. With the prefix RS232_DEVICE,
  // RS232_DEVICE2 gives 2, while RS232_DEVICE12 is too long and gives nothing.
  if (name.size() != prefix.size() + 1 || name.compare(0, prefix.size(), prefix) != 0 || name.back() < '0' ||
      name.back() > '3')
    return std::nullopt;
  return name.back() - '0';
}

// A watcher admitted by `m`'s driver, or an invalid descriptor (and why in `why`).
UniqueFd admitWatcher(const Monitor& m, std::string& why) {
  const std::string path = locations::runtimeDir() + "/" + m.socket;
  UniqueFd fd = connectMessageStream(path);
  if (!fd.valid()) {
    why = "the driver's touch monitor " + path + " does not answer";
    return fd;
  }
  // The driver greets a watcher once every report reaches it.
  if (nextMessage(fd.get()) != protocol::kMonitorGreeting) {
    why = "the driver's touch monitor " + path + " turned the watcher away";
    // An empty descriptor and not fd, which is still valid here: the caller tells admission from
    // refusal by valid() alone.
    return UniqueFd();
  }
  return fd;
}

// The touches the drivers map (the serial driver's and the USB driver's, those that run),
// from their touch monitors, until they stop.
int watch(const std::vector<std::string>& names, std::ostream& out, std::ostream& err) {
  // named is the monitor to follow and only the slot on it. Both are set together or, without a
  // name, both stay empty, which means every controller.
  const Monitor* named = nullptr;
  std::optional<int> only;
  if (!names.empty()) {
    for (const Monitor& m : kMonitors)
      if (const auto n = slotOf(m, names.front())) named = &m, only = n;
    if (!named)
      return usageError(err, names.front() + " is no controller (" + protocol::kSerialControllerPrefix + "0 to 3, " +
                                 protocol::kUsbControllerPrefix + "0 to 3)");
  }
  std::vector<std::pair<const Monitor*, UniqueFd>> watched;
  std::string why;
  for (const Monitor& m : kMonitors) {
    if (named && named != &m) continue;
    // Without a name it is enough that one driver admits the watcher. A driver that does not is
    // passed over silently, and why keeps the last reason in case none does.
    if (UniqueFd fd = admitWatcher(m, why); fd.valid()) watched.emplace_back(&m, std::move(fd));
  }
  if (watched.empty()) {
    // The serial driver's control device tells why it cannot be reached; the USB driver's monitor alone says less.
    const bool serialAsked = !named || named->socket == protocol::kTouchMonitorSocket;
    const std::string driver = serialAsked ? whyDriverUnreachable() : "";
    err << "tpxctl: " << (driver.empty() ? why : driver) << "\n";
    return kFailed;
  }
  // Taken once at the start, so the pixels and display names of later touches follow this
  // arrangement even if the displays change meanwhile.
  const auto displays = display::enumerateDisplays();
  out << "watching " << (named ? names.front() : std::string("every controller")) << "; Ctrl+C ends" << std::endl;
  // One reader a monitor; their lines go out whole, one at a time.
  Mutex outMu;
  // Runs in each reader thread until its monitor yields no more messages. Threads share out, which
  // outMu guards, and otherwise only read what they capture.
  const auto follow = [&](const Monitor& m, int fd) {
    // An exception that left the thread function would end the whole program, the other driver's
    // reader included.
    try {
      while (const auto message = nextMessage(fd)) {
        std::string line;
        // "dropped=" has 8 characters, so "dropped=12" yields "12". The note counts for the whole
        // driver and is printed even when one controller was asked for.
        if (message->rfind("dropped=", 0) == 0) {
          line = "(" + message->substr(8) + " touch reports of " + m.prefix + "* missed: the output did not keep up)";
        } else {
          const auto touch = parseMonitorTouch(*message);
          // The monitor reports all of its driver's controllers, so the choice of a single one is
          // made here; a message that is no touch is skipped.
          if (!touch || (only && touch->device != *only)) continue;
          line = watchLine(m.prefix + std::to_string(touch->device), *touch, displays);
        }
        // Held only while printing; the line is already built, so one reader does not hold up the
        // other's formatting.
        MutexLock lock(outMu);
        // std::endl flushes, so a touch appears at once even when the output goes to a pipe.
        out << line << std::endl;
      }
    } catch (const std::exception&) {
      // Out of memory: this reader ends, as when its driver stops.
    }
  };
  std::vector<std::thread> readers;
  // std::thread copies its arguments, hence the reference wrapper; it refers to an entry of
  // kMonitors, which lasts as long as the program. The descriptors stay owned by watched, which
  // must outlive the readers.
  for (auto& [m, fd] : watched) readers.emplace_back(follow, std::cref(*m), fd.get());
  // Waits for every reader, so with two drivers watched the command goes on until both have
  // stopped.
  for (auto& r : readers) r.join();
  err << "tpxctl: the driver stopped\n";
  return kFailed;
}

}  // namespace

void printUsage(std::ostream& out) {
  out << kUsage;
  // A width of 21 leaves room after the longest key, which has 18 characters.
  for (const KeyInfo& k : keys()) out << "  " << std::left << std::setw(21) << k.name << k.values << "\n";
  out << "\nExample:\n  tpxctl set RS232_DEVICE0 rotation=1 sensitivity=3\n";
}

// Each branch checks the argument count before it touches args[1] or later, so the command
// functions can rely on having what they are given.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return usageError(err, "no command");
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    printUsage(out);
    return 0;
  }
  if (command == "calibration") {
    if (args.size() != 2) return usageError(err, "calibration takes one controller name");
    return calibration(args[1], out, err);
  }
  if (command == "watch") {
    if (args.size() > 2) return usageError(err, "watch takes at most one controller name");
    // Passes on what follows the command word: an empty list for all controllers, or one name.
    return watch({args.begin() + 1, args.end()}, out, err);
  }
  if (command == "list") {
    if (args.size() != 1) return usageError(err, "list takes no arguments");
    return list(out, err);
  }
  if (command == "get") {
    if (args.size() != 2) return usageError(err, "get takes one controller name");
    return get(args[1], out, err);
  }
  if (command == "set") {
    // At least three words: the command, the controller and one setting. Any number of settings
    // may follow.
    if (args.size() < 3) return usageError(err, "set takes a controller name and KEY=VALUE settings");
    return set(args[1], {args.begin() + 2, args.end()}, out, err);
  }
  if (command == "send") {
    if (args.size() != 3) return usageError(err, "send takes a controller name and one frame");
    return send(args[1], args[2], out, err);
  }
  return usageError(err, "unknown command \"" + command + "\"");
}

}  // namespace tpx::tpxctl
