// tpxsim: a touch controller on a serial line, for trying and testing the system without
// the hardware.
#include "tpxsim_command.h"

#include <signal.h>
#include <unistd.h>
#include <vector>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "simulated_controller.h"
#include "tpx/platform/events/end_signals.h"
#include "tpx/platform/hid/hid.h"
#include "tpx/platform/serial/pseudo_terminal.h"
#include "tpx/platform/serial/serial_port.h"
#include "tpx/platform/store/registry.h"

namespace {

// Keep this in step with the option parsing in run: the text is written by hand, and nothing
// checks one against the other.
constexpr const char* kUsage = R"(Usage: tpxsim [options]

A simulated touch controller. It creates a pseudo-terminal (and prints its path),
attaches to a tty, or with --usb plugs in as a USB controller; it answers the command frames the host sends (one line of log for each,
with a time stamp), and sends the touch reports a script asks for.

Options:
  --tty PATH          use this tty instead of a new pseudo-terminal
  --usb               be a USB controller instead: a HID device of the simulated
                      transport (a socket in $TPX_RUNTIME_DIR/hid, which the USB driver
                      TpxRs232 --usb --simulated-hid takes as it appears); ends, or
                      "hangup", unplug it
  --register COM<n>   record the pseudo-terminal as COM<n> in the COM map of the machine
                      store (TPX_REGISTRY), so the driver can open it as that port
  --script FILE       run the actions in FILE (read whole and checked before anything
                      runs); "-" reads them from standard input, each line run as it is
                      typed
  --exit              exit when the script is done (default: keep answering the host
                      until interrupted)
  --id WORD           the 8-character identification word (default TPX-RS01)
  --format NAME       five-byte-high-first (default), five-byte-low-first, ten-byte,
                      five-byte-turned-y
  --log FILE          write the log to FILE instead of standard error
  --quiet             no log
  --help              this text

Script language, one action per line ('#' starts a comment):
  tap X Y [DURATION]           touch at raw (X, Y) (0 to 4095) for DURATION (default 60ms)
  hold X Y DURATION            touch without moving; after the right-click time (parameter
                               02, 1000 ms by default) reports carry the right-click indicator
  drag X1 Y1 X2 Y2 [DURATION]  touch, move in a straight line (default 500ms), lift
  down X Y | move X Y | up     the same in single steps
  wait DURATION                pause ("200ms", "1.5s"; a bare number is milliseconds)
  notice                       send the unasked "iT" notice
  format NAME                  change the report format (see --format)
  id WORD                      change the identification word
  param PP VVVV                set parameter PP to VVVV (hexadecimal)
  rate N                       reports per second while touched (0: as fast as 9600 baud allows)
  reply-delay DURATION         answer commands this much later
  replies on|off               off: answer nothing at all
  split on|off                 on: write each report in several pieces
  garbage N                    send N bytes of line noise
  raw HH HH ...                send these bytes
  say TEXT                     print TEXT in the log
  hangup                       drop the line, as a pulled cable does (--usb: unplug)

A script is text: lines of at most 4096 bytes, no control characters but tab, at most
1 MiB in a file; no number in it is negative. A mistake stops tpxsim with exit status 1
and a message naming the line (from standard input without --exit, the line is skipped).
So does an action that cannot be carried out: bytes the line takes none of for 2 s (no
host reading the pseudo-terminal).

Commands it answers (SOH ... CR): Z (no reply), R, PL, CR, MS, MP, MI, iH1, RD
(acknowledged with SOH 0 CR), GPpp (SOH and four hex digits and CR), SPppvvvv (stored,
acknowledged), OI (version text), Uu (the identification word, '0' and the protocol digit);
anything else is refused with SOH 1 CR.

Example:
  tpxsim --register COM3 --script demo.txt
  tpxsim --usb --script demo.txt
)";

std::mutex logMu;  // one line at a time on the log and the error output
// Not owned. Each call of run points it at the error stream, then at the log file if one is given.
std::ostream* logOut = nullptr;
// Written only while run reads its arguments, before any thread starts, so logLine can read it
// without the lock.
bool quiet = false;

// Passed to the simulated controller as its log function, so it can be called from other threads
// than the main one.
void logLine(const std::string& text) {
  if (quiet) return;
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  // The remainder is the part within the current second: 1700000012345 ms since the epoch gives
  // 345.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  std::lock_guard lock(logMu);
  *logOut << stamp << "  " << text << std::endl;
}

// Returns the status as well as printing, so a caller can report the mistake and leave in one
// statement.
int usageError(std::ostream& err, const std::string& message) {
  err << "tpxsim: " << message << "\nTry tpxsim --help.\n";
  return 2;
}

}  // namespace

namespace tpx::sim {

void printUsage(std::ostream& out) { out << kUsage; }

// Goes from what is cheap to undo to what is not: arguments, log, script check, line, COM name,
// and only then the threads. A failure before the threads start can therefore simply return.
int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
  // The log settings are globals and keep their values between calls, so each run sets them
  // afresh.
  logOut = &err;
  quiet = false;
  std::string tty, registerAs, scriptPath, idWord = tpx::sim::kDefaultIdWord, logPath;
  tpx::sim::ReportFormat format = tpx::sim::ReportFormat::FiveByteHighFirst;
  bool exitAfterScript = false;
  bool usb = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument and moves i onto it, so the loop does not read it as an option. With
    // "--id ABCDEFGH" at i = 0 it returns args[1] and the loop goes on at 2. It gives nullopt when
    // the option comes last.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    std::optional<std::string> v;
    if (a == "--help" || a == "-h") {
      printUsage(out);
      return 0;
    } else if (a == "--usb") {
      usb = true;
    } else if (a == "--exit") {
      exitAfterScript = true;
    } else if (a == "--quiet") {
      // An option added to this list needs its own branch below, because the last branch takes
      // whatever is left as the value of --format.
      quiet = true;
    } else if (a == "--tty" || a == "--register" || a == "--script" || a == "--id" || a == "--format" || a == "--log") {
      if (!(v = value())) return usageError(err, a + " needs a value");
      if (a == "--tty")
        tty = *v;
      else if (a == "--register")
        registerAs = *v;
      else if (a == "--script")
        scriptPath = *v;
      else if (a == "--id")
        idWord = *v;
      else if (a == "--log")
        logPath = *v;
      else if (!tpx::sim::parseFormatName(*v, format))
        return usageError(err, "unknown format " + *v);
    } else {
      return usageError(err, "unknown option " + a);
    }
  }
  // The controller model would pad or cut a word of another length without a message, so the
  // length is checked here.
  if (idWord.size() != 8) return usageError(err, "the identification word has 8 characters");
  // 0 means that no registration was asked for, and a negative number that the name could not be
  // parsed.
  const int comNumber = registerAs.empty() ? 0 : tpx::commap::parseComName(registerAs);
  if (comNumber < 0) return usageError(err, "\"" + registerAs + "\" is no COM name");
  if (comNumber > 0 && !tty.empty())
    return usageError(err, "--register names a pseudo-terminal; give --tty or --register");
  if (usb && (comNumber > 0 || !tty.empty()))
    return usageError(err, "--usb takes no serial line; leave out --tty and --register");

  // Declared at this level because logOut points to it for as long as the controller and the
  // script run.
  std::ofstream logFile;
  if (!logPath.empty()) {
    // Append mode keeps the log of earlier runs.
    logFile.open(logPath, std::ios::app);
    if (!logFile) return usageError(err, "cannot write " + logPath);
    logOut = &logFile;
  }

  // A script from a file is read whole first, so a mistake stops it before anything runs.
  std::vector<tpx::sim::Action> fileActions;
  // Standard input is left for the script thread, which runs each line as it arrives and so cannot
  // check the whole first.
  if (!scriptPath.empty() && scriptPath != "-") {
    std::error_code ec;
    // Opening a directory for reading can succeed on Linux, so it is ruled out first. The
    // error_code form does not throw; a missing path gives false and fails at the open below.
    if (std::filesystem::is_directory(scriptPath, ec)) {
      err << "tpxsim: " << scriptPath << " is a directory, not a script\n";
      return 1;
    }
    std::ifstream file(scriptPath, std::ios::binary);
    if (!file) {
      err << "tpxsim: cannot read " << scriptPath << "\n";
      return 1;
    }
    std::string error;
    if (!tpx::sim::parseScript(file, fileActions, error)) {
      err << "tpxsim: " << scriptPath << ", " << error << "\n";
      return 1;
    }
  }

  // Only one of these three is opened. They are declared before the simulator, which works on the
  // descriptor of that one, so they are destroyed after it.
  tpx::PseudoTerminal pty;
  tpx::SerialPort port;
  tpx::hid::SimulatedPort hidPort;
  int line = -1;
  if (usb) {
    std::string error;
    // The process id in the name keeps simulators running side by side apart.
    if (!hidPort.open(tpx::hid::simulatedFolder(), tpx::hid::kSimulatedVendorId, tpx::hid::kSimulatedProductId,
                      "tpxsim" + std::to_string(::getpid()), "tpx", error)) {
      err << "tpxsim: " << error << "\n";
      return 1;
    }
    line = hidPort.line();
  } else if (tty.empty()) {
    if (!pty.open()) {
      err << "tpxsim: cannot create a pseudo-terminal\n";
      return 1;
    }
    // The simulator holds the master end; the host opens the slave end, whose path is printed
    // below.
    line = pty.master.get();
  } else {
    if (port.open(tty, {.allowPty = true}) != 0 || !port.configure(9600)) {
      err << "tpxsim: cannot open " << tty << " as a serial line\n";
      return 1;
    }
    line = port.handle();
  }
  const std::string linePath = usb ? hidPort.path() : tty.empty() ? pty.slavePath : tty;
  // endl flushes, so a program reading this output through a pipe gets the path at once.
  out << "tpxsim: " << (usb ? "USB controller on " : "controller on ") << linePath << std::endl;
  if (comNumber > 0) {
    // Reached only with a new pseudo-terminal, since the checks above refuse --register together
    // with --tty or --usb; slavePath is therefore set.
    tpx::reg::Registry registry;
    const auto r = tpx::commap::assign(registry, pty.slavePath, comNumber);
    if (r != tpx::reg::Result::Success) {
      err << "tpxsim: cannot register " << registerAs << ": " << tpx::reg::describe(r) << "\n";
      return 1;
    }
    out << "tpxsim: registered as COM" << comNumber << std::endl;
  }

  // Signals are taken by the main thread alone.
  tpx::EndSignals signals({SIGINT, SIGTERM});

  tpx::sim::SimulatedController sim(line, tpx::sim::ControllerModel(idWord, format), logLine);
  // Set before start, so a hang-up finds it in place from the first action on. It does not ask
  // which kind of line is in use but ends all three.
  sim.setHangUpHook([&] {
    pty.hangUp();
    port.close();
    hidPort.unplug();
  });
  sim.start();

  // Atomic because the script thread writes these two while the main thread reads them.
  std::atomic<int> exitCode{0};
  std::atomic<bool> scriptDone{false};
  auto report = [&](const std::string& where, const std::string& error) {
    // Takes the same lock as logLine, since the log goes to this very stream unless --log is
    // given.
    std::lock_guard lock(logMu);
    err << "tpxsim: " << where << ", " << error << std::endl;
  };
  // Captures the locals of run by reference, so run must not return while this thread lives: it
  // either joins it or ends the whole process.
  std::thread script([&] {
    if (scriptPath == "-") {
      std::string text;
      // n numbers the lines for the messages, from 1. Blank and faulty lines count too, and an
      // over-long line counts once, as its remainder is read away inside the same pass.
      for (int n = 1;; ++n) {
        const tpx::sim::LineRead r = tpx::sim::readScriptLine(in, text);
        if (r == tpx::sim::LineRead::End) break;
        std::vector<tpx::sim::Action> actions;
        std::string error;
        if (r == tpx::sim::LineRead::TooLong) {
          error = "line " + std::to_string(n) + ": longer than " + std::to_string(tpx::sim::kMaxLineBytes) + " bytes";
          // The rest of that line is no line of its own.
          while (tpx::sim::readScriptLine(in, text) == tpx::sim::LineRead::TooLong) {}
        } else if (tpx::sim::parseScriptLine(text, n, actions, error)) {
          // Runs this line's actions before the next line is read. An empty string means success;
          // a parse error skips the run and leaves its own message in error.
          error = sim.run(actions);
        }
        if (error.empty()) continue;
        report("standard input", error);
        // Without --exit a faulty line is only reported and the next one is read, so a typing
        // mistake does not end a session.
        if (exitAfterScript) {
          exitCode = 1;
          break;
        }
      }
    } else if (const std::string error = sim.run(fileActions); !error.empty()) {
      report(scriptPath, error);
      // A failed action in a script file ends the program even without --exit, through the check
      // of exitCode below.
      exitCode = 1;
    }
    // Must be set before the signal is sent: the main thread looks at it after waking and would
    // otherwise take a finished script for one still running.
    scriptDone = true;
    // Signalling the own process wakes the main thread from its wait, so a finished script and an
    // interrupt from outside leave by the same path.
    if (exitAfterScript || exitCode != 0) ::kill(::getpid(), SIGTERM);
  });

  signals.wait();
  sim.stop();
  hidPort.unplug();  // before a quick exit too: no socket is left behind
  // The script thread may be blocked reading standard input, where a join could wait for ever.
  if (!scriptDone) {
    // A script still running (or waiting for input) is cut short.
    out.flush();
    // _Exit runs no destructors and flushes no streams, which is why the output is flushed and the
    // USB port unplugged beforehand.
    std::_Exit(exitCode);
  }
  // The script has set scriptDone by now and has at most its signal left to send, so this wait is
  // short.
  script.join();
  return exitCode;
}

}  // namespace tpx::sim
