/*
 * Turns one command line into calls on the service manager and prints the outcome in fixed
 * columns. run() picks a Session method by the lower-cased verb and the argument count; the method
 * opens the manager, then in most cases one named service, and carries out its operation. Results
 * go to out, while a failing step goes through failed(), which reports it on err and yields the
 * exit status. The manager in Session starts out unopened, so a method must get through open() or
 * service() before using it.
 */
#include "tpxsc_command.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <span>
#include <thread>

#include "tpx/platform/printable.h"
#include "tpx/platform/process/locations.h"
#include "tpx/platform/process/process.h"
#include "tpx/platform/process/services.h"
#include "tpx/platform/store/trust.h"

namespace tpx::tpxsc {
namespace {

using svc::Error;
using svc::State;

// A raw string, printed as it stands: the backslashes of the key path and the quotes need no
// escaping, and the column layout here is the layout on screen.
constexpr const char* kUsage = R"(Usage:
  tpxsc create  NAME binPath= COMMAND [start= demand|auto|disabled] [DisplayName= TEXT]
                     [type= own] [error= normal|ignore|severe|critical]
  tpxsc delete  NAME
  tpxsc start   NAME
  tpxsc stop    NAME
  tpxsc control NAME CODE      send a control: 1 stop, 2 pause, 3 continue, 4 interrogate,
                               5 shutdown, 128 to 255 the service's own controls
  tpxsc query   [NAME]         the service's status (without NAME: every running service)
  tpxsc qc      NAME           the service's configuration

A service is the key HKLM\SYSTEM\CurrentControlSet\Services\NAME of the machine store
(TPX_REGISTRY). Its program (the command of binPath=, ".exe" dropped, looked for beside
tpxsc, in the current folder, then on PATH) starts in $TPX_SYSTEM_DIR with the caller's
environment and TPX_SERVICE_NAME=NAME; controls reach it over
$TPX_RUNTIME_DIR/services/NAME.

For systemd (installed units):
  tpxsc exec NAME              replace this process by the service's program
  tpxsc stop-wait NAME         send stop and wait until the service has stopped
  tpxsc start-auto [--systemd] start every service whose start type is auto
                               (--systemd: as units tpx-service@NAME.service)

Exit status: 0 on success, otherwise the error number modulo 256; the failing step, the
error number and its text go to stderr ("[SC] StartService FAILED 1060: ...").
)";

// An exit status keeps only 8 bits, so the error number is reduced modulo 256: 1060 gives 36. A
// multiple of 256, such as 1024, would come out as 0 and look like success, so it becomes 1.
int exitCode(Error e) {
  const auto code = static_cast<uint32_t>(e) % 256;
  return e == Error::Success ? 0 : code == 0 ? 1 : static_cast<int>(code);
}

// Reports the step and returns its exit status in one go, so a caller can end with "return
// failed(...)". The error number is printed in full here, since the exit status may have lost its
// upper part.
int failed(std::ostream& err, const char* step, Error e) {
  err << "[SC] " << step << " FAILED " << static_cast<uint32_t>(e) << ":\n\n" << svc::describe(e) << "\n\n";
  return exitCode(e);
}

// The switch has no default, so a compiler can warn when a new State is not handled; a number
// outside the enum falls through to UNKNOWN.
const char* stateName(State s) {
  switch (s) {
    case State::Stopped: return "STOPPED";
    case State::StartPending: return "START_PENDING";
    case State::StopPending: return "STOP_PENDING";
    case State::Running: return "RUNNING";
    case State::ContinuePending: return "CONTINUE_PENDING";
    case State::PausePending: return "PAUSE_PENDING";
    case State::Paused: return "PAUSED";
  }
  return "UNKNOWN";
}

// One row of a number-to-word table: nameOf() looks rows up by value for output, valueOf() by word
// for input.
struct Named {
  uint32_t value;
  const char* name;
};
// Words accepted after start=. A start type added here also needs a row in kStartNames, or qc
// shows its number without a name.
constexpr Named kStartTypes[] = {{svc::kBootStart, "boot"},
                                 {svc::kSystemStart, "system"},
                                 {svc::kAutoStart, "auto"},
                                 {svc::kDemandStart, "demand"},
                                 {svc::kDisabled, "disabled"}};
constexpr Named kStartNames[] = {{svc::kBootStart, "BOOT_START"},
                                 {svc::kSystemStart, "SYSTEM_START"},
                                 {svc::kAutoStart, "AUTO_START"},
                                 {svc::kDemandStart, "DEMAND_START"},
                                 {svc::kDisabled, "DISABLED"}};
constexpr Named kErrorControls[] = {{0, "ignore"}, {1, "normal"}, {2, "severe"}, {3, "critical"}};
constexpr Named kErrorNames[] = {{0, "IGNORE"}, {1, "NORMAL"}, {2, "SEVERE"}, {3, "CRITICAL"}};

// A value that is not in the table gives an empty string, never null, so the result can be
// streamed directly.
const char* nameOf(std::span<const Named> table, uint32_t value) {
  for (const auto& n : table)
    if (n.value == value) return n.name;
  return "";
}
// Ignores case, and leaves out untouched when no word matches, so a default already in it
// survives. The comma expression assigns first and then yields true.
bool valueOf(std::span<const Named> table, const std::string& text, uint32_t& out) {
  for (const auto& n : table)
    if (strcasecmp(n.name, text.c_str()) == 0) return out = n.value, true;
  return false;
}

// The longest result, 0xffffffff with its terminator, takes 11 bytes, so the buffer always holds
// it.
std::string hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", v);
  return buf;
}

void printStatus(std::ostream& out, const std::string& name, const svc::Status& s) {
  out << "\nSERVICE_NAME: " << printable(name) << "\n";
  // std::hex stays in force on the stream, so std::dec has to follow the type; without it the
  // numbers below would print in hex too. A type of 16 shows as 10.
  out << "        TYPE               : " << std::hex << s.serviceType << std::dec << "  WIN32_OWN_PROCESS\n";
  out << "        STATE              : " << static_cast<uint32_t>(s.currentState) << "  " << stateName(s.currentState)
      << "\n";
  // The accepted controls, like the PID at the end, are shown only for a service that is not
  // stopped.
  if (s.currentState != State::Stopped)
    out << "                                ("
        << ((s.controlsAccepted & svc::kAcceptStop) ? "STOPPABLE" : "NOT_STOPPABLE") << ", "
        << ((s.controlsAccepted & svc::kAcceptPauseContinue) ? "PAUSABLE" : "NOT_PAUSABLE") << ", "
        << ((s.controlsAccepted & svc::kAcceptShutdown) ? "ACCEPTS_SHUTDOWN" : "IGNORES_SHUTDOWN") << ")\n";
  out << "        WIN32_EXIT_CODE    : " << s.win32ExitCode << "  (" << hex(s.win32ExitCode) << ")\n";
  out << "        SERVICE_EXIT_CODE  : " << s.serviceSpecificExitCode << "  (" << hex(s.serviceSpecificExitCode)
      << ")\n";
  out << "        CHECKPOINT         : " << hex(s.checkPoint) << "\n";
  out << "        WAIT_HINT          : " << hex(s.waitHint) << "\n";
  if (s.currentState != State::Stopped) out << "        PID                : " << s.processId << "\n";
}

// What one command line works with. The registry and streams are references and must outlive the
// session; run() fills the fields by position, so their order matters.
struct Session {
  reg::Registry& registry;
  std::ostream& out;
  std::ostream& err;
  svc::ServiceManager manager;

  Error open(reg::Access access) { return svc::ServiceManager::open(registry, access, manager); }

  // The options start at index 2, after the verb and the name. The whole line is parsed before the
  // manager is opened, so a syntax error leaves the store unchanged. Options not given keep the
  // defaults of svc::Config, and a repeated option takes its last value.
  int create(const std::vector<std::string>& args) {
    svc::Config config;
    bool hasPath = false;
    // sc.exe's "option= value" pairs; "option=value" in one word is taken too.
    for (size_t i = 2; i < args.size(); ++i) {
      std::string option = args[i], value;
      // Only the first equals sign splits the word, so "binPath=prog --x=1" keeps "prog --x=1" as
      // its value.
      const auto eq = option.find('=');
      if (eq == std::string::npos) return usageError("expected option= value, got \"" + option + "\"");
      // The value has to be copied out before resize() cuts the word down to the option's name.
      value = option.substr(eq + 1);
      option.resize(eq);
      // "start= auto" arrives as two words: the first leaves the value empty, so the next word is
      // taken and i moves past it. "start=auto" already has its value and uses up one word. The
      // next word is taken as it stands, even if it looks like an option itself.
      if (value.empty()) {
        if (++i >= args.size()) return usageError("no value for " + option + "=");
        value = args[i];
      }
      // Cleared both by an unknown option and by a bad value, so one message below serves the two
      // cases.
      bool ok = true;
      if (strcasecmp(option.c_str(), "binPath") == 0) {
        config.imagePath = value;
        hasPath = true;
      } else if (strcasecmp(option.c_str(), "DisplayName") == 0) {
        config.displayName = value;
      } else if (strcasecmp(option.c_str(), "start") == 0) {
        ok = valueOf(kStartTypes, value, config.start);
      } else if (strcasecmp(option.c_str(), "error") == 0) {
        ok = valueOf(kErrorControls, value, config.errorControl);
      } else if (strcasecmp(option.c_str(), "type") == 0) {
        // The word is only checked, not stored: config.type keeps its default.
        ok = strcasecmp(value.c_str(), "own") == 0;
      } else {
        ok = false;
      }
      if (!ok) return usageError("unknown option or value: " + option + "= " + value);
    }
    if (!hasPath) return usageError("binPath= is required");
    if (const auto e = open(reg::Access::All); e != Error::Success) return failed(err, "OpenSCManager", e);
    if (const auto e = manager.create(args[1], config); e != Error::Success) return failed(err, "CreateService", e);
    out << "[SC] CreateService SUCCESS\n";
    return 0;
  }

  // Opens the manager and the named service; on failure reports it and returns false.
  bool service(const std::string& name, reg::Access access, svc::Service& s, int& code) {
    // The manager must be open before it can open a service. The comma expression stores the exit
    // status in code and then returns false; the report is already written, so callers just return
    // code.
    if (const auto e = open(access); e != Error::Success) return code = failed(err, "OpenSCManager", e), false;
    if (const auto e = manager.openService(name, s); e != Error::Success)
      return code = failed(err, "OpenService", e), false;
    return true;
  }

  int remove(const std::string& name) {
    svc::Service s;
    int code = 0;
    if (!service(name, reg::Access::All, s, code)) return code;
    if (const auto e = s.remove(); e != Error::Success) return failed(err, "DeleteService", e);
    out << "[SC] DeleteService SUCCESS\n";
    return 0;
  }

  int start(const std::string& name) {
    svc::Service s;
    int code = 0;
    if (!service(name, reg::Access::All, s, code)) return code;
    // A service that is already running counts as a failure here, whereas startAuto() lets that
    // same error pass.
    if (const auto e = s.start(); e != Error::Success) return failed(err, "StartService", e);
    // The status is read once, straight after the start, with no wait for the service to reach
    // RUNNING.
    svc::Status status;
    s.queryStatus(status);
    printStatus(out, s.name(), status);
    return 0;
  }

  // Shared by stop, control and stop-wait. Without waitStopped the loop is skipped and the status
  // printed is the one passed to control(); with it, the status is polled first.
  int control(const std::string& name, uint32_t controlCode, bool waitStopped = false) {
    svc::Service s;
    int code = 0;
    if (!service(name, reg::Access::All, s, code)) return code;
    svc::Status status;
    if (const auto e = s.control(controlCode, status); e != Error::Success) {
      // Stopping a service that is not running is what a unit's stop wants anyway.
      if (waitStopped && e == Error::NotActive) return 0;
      return failed(err, "ControlService", e);
    }
    // The steady clock is not moved by changes to the system time, so these neither shorten nor
    // stretch the 60 seconds. The polling sleeps 50 ms between reads to avoid a busy loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitStopped && status.currentState != State::Stopped && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      s.queryStatus(status);
    }
    printStatus(out, s.name(), status);
    return 0;
  }

  // With a name, a failure is reported and a stopped service is shown too. Without one, only
  // services that are not stopped are printed, and one that cannot be opened or read is passed
  // over, so a service deleted after list() does not end the listing.
  int query(const std::vector<std::string>& args) {
    if (args.size() >= 2) {
      svc::Service s;
      int code = 0;
      if (!service(args[1], reg::Access::Read, s, code)) return code;
      svc::Status status;
      if (const auto e = s.queryStatus(status); e != Error::Success) return failed(err, "QueryServiceStatus", e);
      printStatus(out, s.name(), status);
      return 0;
    }
    if (const auto e = open(reg::Access::Read); e != Error::Success) return failed(err, "OpenSCManager", e);
    std::vector<std::string> names;
    manager.list(names);
    for (const auto& name : names) {
      svc::Service s;
      svc::Status status;
      if (manager.openService(name, s) == Error::Success && s.queryStatus(status) == Error::Success &&
          status.currentState != State::Stopped)
        printStatus(out, s.name(), status);
    }
    return 0;
  }

  int queryConfig(const std::string& name) {
    svc::Service s;
    int code = 0;
    if (!service(name, reg::Access::Read, s, code)) return code;
    svc::Config c;
    if (const auto e = s.queryConfig(c); e != Error::Success) return failed(err, "QueryServiceConfig", e);
    out << "[SC] QueryServiceConfig SUCCESS\n\n";
    // Names and paths come from the store: escaped, they cannot drive the terminal.
    out << "SERVICE_NAME: " << printable(s.name()) << "\n";
    out << "        TYPE               : " << std::hex << c.type << std::dec << "  WIN32_OWN_PROCESS\n";
    out << "        START_TYPE         : " << c.start << "   " << nameOf(kStartNames, c.start) << "\n";
    out << "        ERROR_CONTROL      : " << c.errorControl << "   " << nameOf(kErrorNames, c.errorControl) << "\n";
    out << "        BINARY_PATH_NAME   : " << printable(c.imagePath) << "\n";
    // Group, tag, dependencies and start name are fixed text here, not read from the
    // configuration.
    out << "        LOAD_ORDER_GROUP   : \n";
    out << "        TAG                : 0\n";
    out << "        DISPLAY_NAME       : " << printable(c.displayName) << "\n";
    out << "        DEPENDENCIES       : \n";
    out << "        SERVICE_START_NAME : LocalSystem\n";
    return 0;
  }

  // Becomes the service's program, as a systemd unit runs it (supervised by systemd).
  int exec(const std::string& name) {
    // Only reading is needed, since nothing in the store is changed. On success this method does
    // not return: execv() replaces the process and keeps its PID, which is what lets systemd go on
    // supervising it.
    svc::Service s;
    int code = 0;
    if (!service(name, reg::Access::Read, s, code)) return code;
    // Run as root by the service unit: only a command that only root can have written.
    std::vector<std::string> argv;
    std::string why;
    if (const auto e = s.trustedCommand(argv, &why); e != Error::Success) {
      // Only a refusal of the command is logged, with its reason; other errors, such as a bad
      // configuration, are just reported below.
      if (e == Error::AccessDenied) trust::logRefusal("tpxsc exec " + printable(s.name()), why);
      return failed(err, "StartService", e);
    }
    // The first element is both the file to run and the program's own argv[0], so a successful
    // trustedCommand() must have given at least one element.
    const std::string* program = &argv[0];
    std::error_code ec;
    // With an error_code, is_directory() returns false instead of throwing, so a system directory
    // that is missing or cannot be examined falls back to the root.
    const std::string dir = std::filesystem::is_directory(locations::systemDir(), ec) ? locations::systemDir() : "/";
    // Both steps must come before execv(), because the new program inherits the working directory
    // and the environment. The final 1 makes setenv() replace a service name already set by the
    // caller.
    if (::chdir(dir.c_str()) != 0 || ::setenv(svc::kServiceNameVariable, s.name().c_str(), 1) != 0)
      return failed(err, "StartService", Error::AccessDenied);
    std::vector<char*> cargs;
    // execv() wants char* elements but does not change the strings, hence the casts. The pointers
    // lead into argv, which must stay unchanged until the call. A command of two words gives three
    // entries, the last being the null that ends the list.
    cargs.push_back(const_cast<char*>(program->c_str()));
    for (size_t i = 1; i < argv.size(); ++i) cargs.push_back(const_cast<char*>(argv[i].c_str()));
    cargs.push_back(nullptr);
    ::execv(program->c_str(), cargs.data());
    // Reached only when execv() has failed, as a successful call never comes back.
    err << "tpxsc: cannot run " << *program << ": " << std::strerror(errno) << "\n";
    // The exit status is the one for FileNotFound whatever the cause was; the text above tells
    // causes apart.
    return failed(err, "StartService", Error::FileNotFound);
  }

  // Goes through the listed services and keeps those with start type auto. The direct way starts
  // each in turn and carries on after a failure; the systemd way only collects unit names here and
  // starts them all with one systemctl call at the end.
  int startAuto(bool viaSystemd) {
    if (const auto e = open(reg::Access::Read); e != Error::Success) return failed(err, "OpenSCManager", e);
    std::vector<std::string> names, units;
    manager.list(names);
    int result = 0;
    for (const auto& name : names) {
      svc::Service s;
      svc::Config c;
      // The tests run from left to right, so c.start is looked at only after the configuration was
      // read. Services that cannot be opened or read are skipped without a message.
      if (manager.openService(name, s) != Error::Success || s.queryConfig(c) != Error::Success ||
          c.start != svc::kAutoStart)
        continue;
      if (viaSystemd) {
        units.push_back("tpx-service@" + svc::systemdInstanceName(s.name()) + ".service");
      } else if (const auto e = s.start(); e != Error::Success && e != Error::AlreadyRunning) {
        // The report from failed() does not say which service it is about, so the name goes in
        // front.
        err << s.name() << ": ";
        // A later failure replaces an earlier one: the exit status is that of the last service
        // that failed, and 0 if none did.
        result = failed(err, "StartService", e);
      }
    }
    // The direct way is finished at this point. With no units there is nothing to pass to
    // systemctl, so it is not run.
    if (!viaSystemd || units.empty()) return result;
    // With --no-block systemctl queues the start jobs and returns without waiting for the units to
    // come up.
    std::vector<std::string> args = {"start", "--no-block"};
    args.insert(args.end(), units.begin(), units.end());
    const auto systemctl = proc::findSystemProgram("systemctl");
    // The lookup can come back empty, so it is tested before it is dereferenced. Success here
    // means that systemctl was launched; how the units fare is not part of this exit status.
    if (!systemctl || proc::startProcess(*systemctl, args) < 0) {
      err << "tpxsc: cannot run systemctl\n";
      return 1;
    }
    return 0;
  }

  // Syntax errors have no service error number, so they return a plain 1 and point to the help.
  int usageError(const std::string& what) {
    err << "ERROR: Invalid syntax. " << what << ". Type \"tpxsc --help\" for usage.\n";
    return 1;
  }
};

}  // namespace

void printUsage(std::ostream& out) { out << kUsage; }

int run(const std::vector<std::string>& args, reg::Registry& registry, std::ostream& out, std::ostream& err) {
  // Must come first, because args[0] is read below. Help that was asked for exits with 0; an empty
  // command line prints the same text but exits with 1.
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "/?") {
    printUsage(out);
    return args.empty() ? 1 : 0;
  }
  Session s{registry, out, err, {}};
  std::string verb = args[0];
  // tolower() is undefined for negative values, which a plain char above 127 can be, hence the
  // cast to unsigned char.
  for (char& c : verb) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // create takes a varying number of options and so needs only a minimum. The other verbs check an
  // exact or highest count, and a known verb with the wrong count falls through to the last line.
  const bool named = args.size() >= 2;
  if (verb == "create" && named) return s.create(args);
  if (verb == "delete" && args.size() == 2) return s.remove(args[1]);
  if (verb == "start" && args.size() == 2) return s.start(args[1]);
  if (verb == "stop" && args.size() == 2) return s.control(args[1], svc::kControlStop);
  // Sends the same control as stop, but waits for the service to end and accepts one that is not
  // active.
  if (verb == "stop-wait" && args.size() == 2) return s.control(args[1], svc::kControlStop, true);
  if (verb == "control" && args.size() == 3) {
    uint32_t code = 0;
    const auto& text = args[2];
    // The whole word must be a number: "12x" parses as 12 but stops before the end and is refused.
    // An empty word, a minus sign or a value above 32 bits sets ec. The range of valid codes is
    // not checked here.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), code);
    if (ec != std::errc() || end != text.data() + text.size()) return s.usageError("CODE must be a number");
    return s.control(args[1], code);
  }
  if (verb == "query" && args.size() <= 2) return s.query(args);
  if (verb == "qc" && args.size() == 2) return s.queryConfig(args[1]);
  if (verb == "exec" && args.size() == 2) return s.exec(args[1]);
  if (verb == "start-auto" && args.size() <= 2) {
    // A second word is accepted only if it is --systemd, so below the count alone tells the two
    // ways apart.
    if (args.size() == 2 && args[1] != "--systemd") return s.usageError("unknown option " + args[1]);
    return s.startAuto(args.size() == 2);
  }
  return s.usageError("unknown operation or wrong number of arguments");
}

}  // namespace tpx::tpxsc
