// The service control manager. A service is a registry key
// HKLM\SYSTEM\CurrentControlSet\Services\<name> (ImagePath, Type, Start, ErrorControl,
// DisplayName). The manager side creates, deletes, starts, controls and queries services
// with the Win32 error numbers callers know; the service side (in the service's process)
// runs the dispatcher, registers the control handler and reports its status. The two meet
// on the socket $TPX_RUNTIME_DIR/services/<name mapped by safeFileName>.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tpx/platform/store/registry.h"

namespace tpx::svc {

inline constexpr const char* kServicesKey = "HKLM\\SYSTEM\\CurrentControlSet\\Services";
// Set in a process that the manager starts: the name of its service.
inline constexpr const char* kServiceNameVariable = "TPX_SERVICE_NAME";

// Win32 error numbers, as the service functions report them.
enum class Error : uint32_t {
  Success = 0,
  FileNotFound = 2,              // the service's program does not exist
  AccessDenied = 5,              // the store cannot be written
  InvalidParameter = 87,         // a control code outside 1..255
  InvalidName = 123,             // empty, too long, or with '/' or '\'
  InvalidServiceControl = 1052,  // a control the service does not accept
  RequestTimeout = 1053,         // no answer in time
  AlreadyRunning = 1056,
  ServiceDisabled = 1058,
  DoesNotExist = 1060,
  CannotAcceptControl = 1061,  // starting or stopping: no controls now
  NotActive = 1062,
  FailedControllerConnect = 1063,  // the dispatcher runs in a process the manager did not start
  ProcessAborted = 1067,           // the service's process ended before its dispatcher was up
  ServiceExists = 1073,
};
// The Win32 message text of an error ("The specified service does not exist as an installed service.").
const char* describe(Error e);

enum class State : uint32_t {
  Stopped = 1,
  StartPending = 2,
  StopPending = 3,
  Running = 4,
  ContinuePending = 5,
  PausePending = 6,
  Paused = 7
};

inline constexpr uint32_t kOwnProcess = 0x10;
enum StartType : uint32_t { kBootStart = 0, kSystemStart = 1, kAutoStart = 2, kDemandStart = 3, kDisabled = 4 };
inline constexpr uint32_t kErrorNormal = 1;

inline constexpr uint32_t kControlStop = 1, kControlPause = 2, kControlContinue = 3, kControlInterrogate = 4,
                          kControlShutdown = 5;
inline constexpr uint32_t kAcceptStop = 1, kAcceptPauseContinue = 2, kAcceptShutdown = 4;

struct Status {
  uint32_t serviceType = kOwnProcess;
  State currentState = State::Stopped;
  uint32_t controlsAccepted = 0;
  uint32_t win32ExitCode = 0;
  uint32_t serviceSpecificExitCode = 0;
  uint32_t checkPoint = 0;
  uint32_t waitHint = 0;
  uint32_t processId = 0;  // filled in by the manager side
};

struct Config {
  uint32_t type = kOwnProcess;
  uint32_t start = kDemandStart;
  uint32_t errorControl = kErrorNormal;
  std::string imagePath;    // a command line: the program (".exe" dropped) and its arguments
  std::string displayName;  // empty: the service name
};

// The control socket of a service: $TPX_RUNTIME_DIR/services/<safeFileName(name)>.
std::string controlSocketPath(std::string_view name);

class Service;

// The manager of this machine's services (the store's HKLM hive).
class ServiceManager {
 public:
  // Write access (Access::Write or All) needs a writable store: AccessDenied otherwise.
  static Error open(reg::Registry& registry, reg::Access access, ServiceManager& out);

  Error create(std::string_view name, const Config& config, Service* out = nullptr);
  Error openService(std::string_view name, Service& out);
  // Every installed service's name, in the store's order.
  Error list(std::vector<std::string>& names);

 private:
  reg::Registry* registry_ = nullptr;
  reg::Access access_ = reg::Access::Read;
  friend class Service;
};

class Service {
 public:
  const std::string& name() const { return name_; }  // as the store spells it

  // Starts the service's program in a session of its own, with the caller's environment
  // plus TPX_SERVICE_NAME, in $TPX_SYSTEM_DIR ("/" when that does not exist), standard
  // streams on /dev/null; returns once its dispatcher answers (30 s at most). Only a
  // trusted command starts (trustedCommand; a refusal is logged).
  Error start();
  // The service's command line (ImagePath split, the program found) when it may run: its
  // ImagePath comes from a root-only key and the program file and its folders are root's
  // (trust.h). AccessDenied otherwise, with `why`; FileNotFound when there is no program.
  Error trustedCommand(std::vector<std::string>& argv, std::string* why = nullptr);
  // Sends a control and gives the status the service reports after handling it. The
  // service takes stop (1) and shutdown (5) only from root or its own user (AccessDenied).
  Error control(uint32_t code, Status& status);
  // A service whose process has gone reads as STOPPED.
  Error queryStatus(Status& status);
  Error queryConfig(Config& config);
  // Deletes the service's key; a running service goes on until it stops.
  Error remove();

 private:
  friend class ServiceManager;
  Error openKey(reg::Access access, reg::Key& key) const;
  reg::Registry* registry_ = nullptr;
  reg::Access access_ = reg::Access::Read;
  std::string name_;
};

// The unit instance name systemd gives a service name (systemd-escape's rules), as in
// tpx-service@<instance>.service.
std::string systemdInstanceName(std::string_view name);

// ---- Service side: in the service's own process ----

// Receives the service's controls, one at a time, on the dispatcher's thread.
using ControlHandler = std::function<void(uint32_t control)>;
// The service's main function, run on a thread of its own with the arguments {name}.
using ServiceMain = std::function<void(const std::vector<std::string>& args)>;

// Connects this process to the manager as service `name` and serves its controls until
// the service reports STOPPED (or its main function returns, which counts as stopped).
// FailedControllerConnect when TPX_SERVICE_NAME does not name this service (the program
// was not started by the manager); AlreadyRunning when another process serves it.
Error runServiceDispatcher(std::string_view name, ServiceMain main);

// From the service's main function: the handler of its controls (false when no
// dispatcher of that name runs in this process).
bool registerControlHandler(std::string_view name, ControlHandler handler);
// Reports the service's status to the manager (false without a dispatcher).
bool setServiceStatus(const Status& status);

// Delivers a control to the handler as if the manager had sent it, on the dispatcher's
// thread, and waits for it to be handled. The hook for system shutdown (control 5) from
// the session manager. False without a dispatcher or when the service does not accept it.
bool deliverControl(uint32_t control);

}  // namespace tpx::svc
