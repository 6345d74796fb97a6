// touchsvc: the event service "Halvane Service". Started by the service control manager it
// plays the touch sounds; from a command line it installs, removes, stops and describes
// the service ("-i", "-u", "-s", "-v").
#include <syslog.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "service_command_line.h"
#include "service_host.h"
#include "service_log.h"
#include "shutdown_watch.h"
#include "touchsvc_help.h"
#include "tpx/api/exported_library.h"
#include "tpx/platform/desktop/sound.h"
#include "tpx/platform/process/services.h"
#include "tpx/platform/store/registry.h"
#include "tpx/protocol/app_services.h"
#include "tpx_service.h"

namespace {

int serve(const std::vector<std::string>& args) {
  using namespace tpx::service;
  tpx::reg::Registry& registry = tpx::reg::Registry::process();
  const std::string name = tpx::protocol::kEventServiceName;
  if (auto exitCode = runCommandLine(args, {registry, name, 1, 0, runningProgramPath()})) return *exitCode;

  SyslogServiceLog log;
  PlatformServiceHost host;
  tpx::api::ExportedLibrary library;
  TPXService service(
      {host, log, tpx::Clock::real(), []() -> tpx::sound::Player& { return tpx::sound::systemPlayer(); }}, library,
      registry);
  // Shutdown from logind reaches the service as control 5, as the manager would send it.
  ShutdownWatch shutdownWatch(
      tpx::shutdown::logindAnnouncer(), [] { tpx::svc::deliverControl(tpx::svc::kControlShutdown); }, service.trace());
  if (std::getenv(tpx::svc::kServiceNameVariable)) shutdownWatch.start();
  if (!service.StartService())
    std::fprintf(stderr, "touchsvc: not started by the service manager (start it with: tpxsc start \"%s\")\n",
                 name.c_str());
  return static_cast<int>(service.status().win32ExitCode);
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = tpx::answerHelpOrVersion(argc, argv, kProgramHelp, std::cout)) return *answered;
  ::openlog(tpx::protocol::kEventServiceName, LOG_PID, LOG_DAEMON);
  try {
    return serve(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "touchsvc: %s\n", e.what());
    return 1;
  }
}
