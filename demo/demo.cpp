// tpxdemo: the whole touch path on the simulated controller, narrated. A private store and
// runtime folder, the controller on a pseudo-terminal as COM3, the driver daemon, and a
// scripted session of touches; every pointer record the driver produces is shown with the
// screen position it stands for.
#include "demo.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "simulated_controller.h"
#include "tpx/platform/control/control_device.h"
#include "tpx/platform/desktop/displays.h"
#include "tpx/platform/events/event.h"
#include "tpx/platform/ntstatus.h"
#include "tpx/platform/process/child_process.h"
#include "tpx/platform/process/locations.h"
#include "tpx/platform/serial/pseudo_terminal.h"
#include "tpx/platform/serial/serial_port.h"
#include "tpx/platform/store/registry.h"
#include "tpx/protocol/registry_paths.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kUsage = R"(Usage: tpxdemo [--drive-cursor] [--screen WxH] [--keep]

Runs the touch driver on the simulated controller in a private folder (nothing of the
machine's own state is touched) and plays a session of touches: taps, a drag, a press and
hold that the controller turns into a right click, a touch in each report mode, and a
manual right click armed through the control device. Each pointer record the driver
produces is printed with the screen position it stands for.

  --drive-cursor  also move the real cursor on $DISPLAY (XTest)
  --screen WxH    the screen size used to show positions in pixels (default 1920x1080, or
                  with --drive-cursor the size of the first display on $DISPLAY)
  --keep          keep the private folder (its path is printed) for a look afterwards
)";

std::mutex outMu;  // one line at a time on the output
// Shared by the watcher's thread, the controller's callback and run; the endl flushes, so the
// narration keeps pace with the session.
void say(const std::string& text) {
  std::lock_guard lock(outMu);
  std::cout << text << std::endl;
}

struct Screen {
  int width = 1920, height = 1080;
};

// Follows the record file and narrates it; runs of moves are folded into one line.
class RecordWatcher {
 public:
  RecordWatcher(std::string path, Screen screen) : path_(std::move(path)), screen_(screen) {
    thread_ = std::thread([this] { run(); });
  }
  // Setting stop_ does not cut the thread short: run makes one more pass over the file and flushes
  // what it holds, and the join waits for that.
  ~RecordWatcher() {
    stop_ = true;
    thread_.join();
  }
  int records() const { return records_; }

 private:
  // Polls the file about every 10 ms, reopening it each time, so it may appear after the watcher
  // has started; offset remembers the end of the last whole line.
  void run() {
    std::streamoff offset = 0;
    std::string pending;
    while (true) {
      // Read before the file, not after: records written before the stop are then still picked up
      // in this last pass.
      const bool last = stop_;
      std::ifstream in(path_);
      bool fresh = false;
      if (in) {
        in.seekg(offset);
        std::string line;
        while (std::getline(in, line)) {
          if (in.eof()) break;  // a line still being written: read it again later
          // Moved only past whole lines, so a half-written line is read from its start in the next
          // pass.
          offset = in.tellg();
          show(line);
          fresh = true;
        }
      }
      if (last) break;
      // A pause in the records ends a run of moves or of repeated records.
      idlePolls_ = fresh ? 0 : idlePolls_ + 1;
      // Ten empty passes are about 100 ms. The test is for equality, so a long pause flushes once.
      if (idlePolls_ == 10) flushMoves();
      std::this_thread::sleep_for(10ms);
    }
    flushMoves();
  }

  // Turns one record line into narration; a line of another form is ignored and not counted. On a
  // screen 1920 wide, x=32768 becomes 32768 * 1920 / 65536 = 960.
  void show(const std::string& line) {
    unsigned flags = 0, buttons = 0;
    long x = 0, y = 0;
    if (std::sscanf(line.c_str(), "mouse unit=%*u flags=0x%x buttons=0x%x data=%*u raw=%*u x=%ld y=%ld", &flags,
                    &buttons, &x, &y) != 4)
      return;
    ++records_;
    // 65535 absolute units span the screen; areas of further displays lie beyond it.
    const long px = x * screen_.width / 65536, py = y * screen_.height / 65536;
    const char* what = nullptr;
    // The values are bits, so 0x000A is left up and right up together. A value not listed here
    // leaves what null, and the record is taken as a move.
    switch (buttons) {
      case 0x0001: what = "left button down"; break;
      case 0x0002: what = "left button up  "; break;
      case 0x0004: what = "right button down"; break;
      case 0x0008: what = "right button up  "; break;
      case 0x000A: what = "left and right buttons up"; break;
      default: break;
    }
    char text[160];
    if (!what) {
      ++moves_;
      std::snprintf(text, sizeof text, "(%ld, %ld) px  [x=%ld y=%ld]", px, py, x, y);
      lastMove_ = text;
      return;
    }
    std::snprintf(text, sizeof text, "      %s at (%ld, %ld) px  [record: buttons=0x%04x x=%ld y=%ld]", what, px, py,
                  buttons, x, y);
    if (text == lastButton_ && moves_ == 0) {
      ++repeats_;  // the same record again (right up on every report of a held right click)
      return;
    }
    // Must come before lastButton_ is set, because flushMoves clears it after a run of moves; it
    // also keeps the lines in the order of the records.
    flushMoves();
    lastButton_ = text;
    say(text);
  }

  // Repeats are told first because they are counted only while moves_ is 0, so they came before
  // the moves held now. With no moves lastButton_ stays, and the same record after a pause still
  // counts as a repeat.
  void flushMoves() {
    if (repeats_ > 0) say("      ... the same record " + std::to_string(repeats_) + " more times");
    repeats_ = 0;
    if (moves_ == 0) return;
    say("      cursor moved (" + std::to_string(moves_) + (moves_ == 1 ? " record" : " records") + ") to " + lastMove_);
    moves_ = 0;
    lastButton_.clear();
  }

  std::string path_;
  Screen screen_;
  std::atomic<bool> stop_{false};
  // Atomic because the main thread reads it through records() while the watcher's thread counts;
  // the counters and texts below are used by that thread alone.
  std::atomic<int> records_{0};
  int moves_ = 0;
  int repeats_ = 0;
  int idlePolls_ = 0;
  std::string lastMove_, lastButton_;
  std::thread thread_;
};

// Builds a control code in the Windows layout: device type 0x22 in the upper half, the function
// number from bit 2 up, access and method 0. Function 27 gives 0x22006C.
uint32_t code(uint32_t function) { return 0x220000u + 4u * function; }

bool ioctl(tpx::ControlClient& c, uint32_t function, std::vector<uint8_t> in) {
  uint8_t out[16];
  uint32_t n = 0;
  return c.ioControl(code(function), in, out, n);
}

}  // namespace

namespace tpx::demo {

void printUsage(std::ostream& out) { out << kUsage; }

// Checks the options, builds the private setup, starts the controller and then the driver, plays
// the steps and stops both. Returns 2 for bad options, 1 when the setup fails or the driver ends
// with a code other than 0, and 0 otherwise.
int run(const std::vector<std::string>& args, proc::ChildStarter& starter) {
  bool driveCursor = false, keep = false, screenGiven = false;
  Screen screen;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      printUsage(std::cout);
      return 0;
    } else if (a == "--drive-cursor") {
      driveCursor = true;
    } else if (a == "--keep") {
      keep = true;
    } else if (a == "--screen" && i + 1 < args.size() &&
               std::sscanf(args[i + 1].c_str(), "%dx%d", &screen.width, &screen.height) == 2 && screen.width > 0 &&
               screen.height > 0) {
      screenGiven = true;
      ++i;
    } else {
      // Also reached by --screen without a usable size after it, such as 1920x or 0x1080.
      std::cerr << "tpxdemo: unknown option " << a << "\nTry tpxdemo --help.\n";
      return 2;
    }
  }
  if (driveCursor && !std::getenv("DISPLAY")) {
    std::cerr << "tpxdemo: --drive-cursor needs $DISPLAY\n";
    return 2;
  }
  // The cursor that is driven lands on the real screen: its pixels are the first display's.
  if (driveCursor && !screenGiven) {
    if (const auto displays = tpx::display::enumerateDisplays(); displays && !displays->empty()) {
      const auto& r = displays->front().rect;
      screen = {r.right - r.left, r.bottom - r.top};
    }
  }

  // A private world: store, runtime folder, record file.
  char templ[] = "/tmp/tpxdemo-XXXXXX";
  if (!::mkdtemp(templ)) return 1;
  const std::string dir = templ;
  // Comes before the registry is opened and the driver started, since registry.db is to lie in
  // this folder.
  tpx::locations::usePrivateRoot(dir);
  const std::string records = dir + "/pointer.log", daemonLog = dir + "/TpxRs232.log";
  const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();

  say("tpx demo: a touch screen on the simulated controller");
  say("  private folder " + dir + " (the machine's own store and devices are not touched)");

  tpx::PseudoTerminal pty;
  if (!pty.open()) {
    std::cerr << "tpxdemo: cannot create a pseudo-terminal\n";
    return 1;
  }
  tpx::reg::Registry registry;
  tpx::commap::assign(registry, pty.slavePath, 3);
  // COMPORT must name the same number as the assignment above, or slot 0 would not lead to the
  // pseudo-terminal.
  tpx::reg::setDword(registry, tpx::protocol::deviceKey(0), "COMPORT", 3);
  say("  controller on " + pty.slavePath + ", registered as COM3; slot 0 set to COM3 (COMPORT = 3)");

  std::atomic<bool> showFrames{true};
  tpx::sim::SimulatedController controller(pty.master.get(), tpx::sim::ControllerModel(), [&](const std::string& line) {
    // Drops the first six characters of the line; one shorter than that would make substr throw.
    if (showFrames) say("      controller <- " + line.substr(6));
  });
  controller.start();

  const std::string daemonProgram = (bin / "TpxRs232").string();
  std::vector<std::string> daemonArgs = {"--allow-pty", "--pointer", "record:" + records};
  if (driveCursor) {
    daemonArgs.push_back("--pointer");
    daemonArgs.push_back("xtest");
  }
  say("  starting the driver: TpxRs232 --allow-pty --pointer record:pointer.log" +
      std::string(driveCursor ? " --pointer xtest" : ""));
  // In the demo's process group, so that Ctrl+C ends both.
  proc::StartOptions options;
  options.callersGroup = true;
  options.errorLog = daemonLog;
  std::string error;
  const auto daemon = starter.start(daemonProgram, daemonArgs, options, error);
  if (!daemon) {
    std::cerr << "tpxdemo: " << error << "\n";
    return 1;
  }
  RecordWatcher watcher(records, screen);

  // The driver opens COM3 and greets the controller.
  const bool greeted = controller.waitForFrames(4, 10000);
  std::this_thread::sleep_for(300ms);
  tpx::ControlClient device;
  if (!greeted || device.open("\\\\.\\TpxRs232D") != tpx::status::kSuccess) {
    std::cerr << "tpxdemo: the driver did not come up; its log:\n";
    std::ifstream log(daemonLog);
    std::cerr << log.rdbuf();
    return 1;  // the driver is killed as it goes
  }
  showFrames = false;
  say("  driver running; \\\\.\\TpxRs232D open\n");

  // The 250 ms pause is longer than the roughly 100 ms after which the watcher flushes, so the
  // moves of one step are told before the next title.
  auto step = [&](const std::string& title) {
    std::this_thread::sleep_for(250ms);
    say("\n> " + title);
  };

  step("Tap in the middle of the screen (drawing mode)");
  controller.tap(2048, 2048, 80);

  step("Drag from the top left to the bottom right");
  controller.drag(400, 400, 3700, 3700, 600);

  step("Press and hold at the top right: after 1 s the controller sets its right-click bit");
  ioctl(device, 27, {0, 1});  // IOCTL_TOUCH_ENABLE_RIGHT_CLICK
  say("    right click enabled for slot 0 (IOCTL_TOUCH_ENABLE_RIGHT_CLICK)");
  say("    the left button stays down under the right click and comes up with it at the lift");
  say("    while the finger stays, the controller keeps reporting: each report after the right-click");
  say("    time carries the bit again, so the right-click record repeats until the lift");
  // Held for 1400 ms, past the 1 s the right click takes, so about 400 ms remain for the repeated
  // records.
  controller.tap(3600, 500, 1400);

  step("Desktop mode: a short touch only moves, a longer one clicks on its 11th report");
  ioctl(device, 17, {0, 1});  // IOCTL_TOUCH_SET_REPORT_MODE 1
  controller.tap(1000, 3000, 30);
  // Again longer than the watcher's 100 ms, so the two touches' moves are not folded into one
  // line.
  std::this_thread::sleep_for(200ms);
  controller.tap(1200, 3000, 150);

  step("Button mode: the controller sends one report per touch, the driver clicks on it");
  // The mode is set on both sides: 3 in the driver, and the command "MP" between 0x01 and 0x0D
  // written to the controller.
  ioctl(device, 17, {0, 3});                     // IOCTL_TOUCH_SET_REPORT_MODE 3
  ioctl(device, 13, {0, 0x01, 'M', 'P', 0x0D});  // IOCTL_TOUCH_WRITE_BUFFER "MP"
  std::this_thread::sleep_for(100ms);
  controller.tap(3000, 3000, 300);

  step("Manual right click: armed through the control device, the next touch is a right click");
  // Leaves the button mode on both sides: 2 replaces 3 in the driver, "MS" replaces "MP" at the
  // controller.
  ioctl(device, 17, {0, 2});
  ioctl(device, 13, {0, 0x01, 'M', 'S', 0x0D});
  tpx::Event rightEvent(true, false);
  std::vector<uint8_t> handle(4);
  // The handle goes out low byte first: 0x1234 becomes 34 12 00 00.
  for (int i = 0; i < 4; ++i) handle[static_cast<size_t>(i)] = static_cast<uint8_t>(rightEvent.handle() >> (8 * i));
  // The event is handed over before the arming, and both before the touch, so the click cannot
  // happen without it.
  ioctl(device, 41, handle);  // IOCTL_TOUCH_SET_MANUAL_RIGHT_EVENT
  ioctl(device, 40, {1});     // IOCTL_TOUCH_SET_MANUAL_RIGHT_CLICK
  say("    armed (IOCTL_TOUCH_SET_MANUAL_RIGHT_CLICK)");
  controller.tap(2048, 1000, 80);
  // A signal that does not come within the wait is only told; it does not change the exit status.
  const bool signalled = rightEvent.wait(2000);
  std::this_thread::sleep_for(200ms);
  say(std::string("    right event ") + (signalled ? "signalled: the right click has happened" : "not signalled"));

  // Lets the watcher narrate the last records before the driver goes.
  std::this_thread::sleep_for(300ms);
  const int exitCode = daemon->end();
  controller.stop();
  say("\nDriver stopped (exit " + std::to_string(exitCode) + "); " + std::to_string(watcher.records()) +
      " pointer records in all.");
  if (keep)
    say("Kept " + dir + ": pointer.log, TpxRs232.log, registry.db (try TPX_REGISTRY=" + dir +
        "/registry.db tpxreg query " + tpx::protocol::deviceKey(0) + ")");
  else
    fs::remove_all(dir);
  say("\nNext: try the whole system on your desktop (the panel, the right-click helper, touch sounds and\n"
      "live touches on the simulated controller): bash scripts/tryout.sh\n"
      "Every program answers --help; the manual pages are in build-main/man (man -l build-main/man/man8/"
      "TpxRs232.8.gz).");
  return exitCode == 0 ? 0 : 1;
}

}  // namespace tpx::demo
