/*
 * Carries a service from start to stop under the host. StartService blocks in the dispatcher,
 * which calls ServiceMain; that registers Handler, runs Initialize and Run, and reports Stopped at
 * the end. Each state change goes through SetStatus, which writes status_ under statusMu_ and then
 * reports a copy. Controls reach Handler on the dispatcher's thread, and a stop ends Run through
 * OnStop and running_.
 */
#include "nt_service.h"

#include <cerrno>

namespace tpx::service {

// The name is cut to 63 characters. trace_ takes context_.log, not the parameter's, because
// context has been moved from by then; this needs context_ and serviceName_ declared before
// trace_.
CNTService::CNTService(std::string_view serviceName, ServiceContext context)
    : serviceName_(serviceName.substr(0, 63)), context_(std::move(context)), trace_(context_.log, serviceName_) {
  MutexLock lock(statusMu_);
  status_.serviceType = svc::kOwnProcess;
  status_.currentState = svc::State::Stopped;
  status_.controlsAccepted = svc::kAcceptStop;
}

CNTService::~CNTService() {
  running_ = false;
  trace_("TPXService::~TPXService()");
}

bool CNTService::StartService() {
  trace_("Calling StartServiceCtrlDispatcher()");
  // The lambdas given to the host hold this, so the object has to outlive the dispatcher call.
  const svc::Error error = context_.host.runDispatcher(serviceName_, [this] { ServiceMain(); });
  trace_("Returned from StartServiceCtrlDispatcher()");
  return error == svc::Error::Success;
}

void CNTService::ServiceMain() {
  trace_("Entering TPXService::ServiceMain()");
  {
    MutexLock lock(statusMu_);
    status_.currentState = svc::State::StartPending;
    status_.controlsAccepted = kControlsAccepted;
  }
  if (!context_.host.registerHandler(serviceName_, [this](uint32_t control) { Handler(control); })) return;
  statusHandle_ = 1;
  if (Initialize()) {
    running_ = true;
    {
      MutexLock lock(statusMu_);
      status_.win32ExitCode = 0;
      status_.checkPoint = 0;
      status_.waitHint = 0;
    }
    Run();
  }
  SetStatus(svc::State::Stopped);
  trace_("Leaving CNTService::ServiceMain()");
}

bool CNTService::Initialize() {
  trace_("Entering TPXService::Initialize()");
  SetStatus(svc::State::StartPending);
  player_ = &context_.player();  // the sound output opens with the service
  // Cleared so that a code found after a failed OnInit was set during OnInit and is not left over
  // from an earlier call.
  errno = 0;
  const bool ok = OnInit();
  {
    MutexLock lock(statusMu_);
    // errno is no thread's "last error" after a success: only a failure leaves its code.
    status_.win32ExitCode = ok ? 0 : static_cast<uint32_t>(errno);
    status_.checkPoint = 0;
    status_.waitHint = 0;
  }
  if (!ok) {
    // The exit code is stored before this call because the report sends the whole status, code
    // included.
    SetStatus(svc::State::Stopped);
    trace_("OnInit() is FALSE");
    return false;
  }
  SetStatus(svc::State::Running);
  trace_("Leaving TPXService::Initialize()");
  return true;
}

void CNTService::SetStatus(svc::State state) {
  trace_("CNTService::SetStatus(%lu, %lu)", static_cast<unsigned long>(statusHandle_),
         static_cast<unsigned long>(state));
  {
    MutexLock lock(statusMu_);
    status_.currentState = state;
  }
  // Called after the lock is released: report() takes statusMu_ itself through status().
  report();
}

svc::Status CNTService::status() const {
  MutexLock lock(statusMu_);
  return status_;
}

void CNTService::report() {
  const svc::Status s = status();
  context_.host.setStatus(s);
}

void CNTService::Handler(uint32_t control) {
  trace_("TPXService::Handler(%lu)", static_cast<unsigned long>(control));
  switch (control) {
    case svc::kControlStop:
      ReportServiceEvent(kEventSetStatus, {"Start SetStatus"});
      // StopPending goes out before OnStop wakes Run. The other way round, ServiceMain could
      // report Stopped first and this would overwrite it.
      SetStatus(svc::State::StopPending);
      ReportServiceEvent(kEventSetStatus, {"End SetStatus"});
      OnStop();
      running_ = false;
      ReportServiceEvent(kEventStopped, {"Stoped ", serviceName_});
      break;
    case svc::kControlPause: OnPause(); break;
    case svc::kControlContinue: OnContinue(); break;
    case svc::kControlInterrogate: OnInterrogate(); break;
    case svc::kControlShutdown: OnShutdown(); break;
    default:
      // Codes below 128 without a case of their own are ignored: 127 does nothing, 128 goes to the
      // subclass.
      if (control >= 128) OnUserControl(control);
      break;
  }
  trace_("Updating status (%lu, %lu)", static_cast<unsigned long>(statusHandle_),
         static_cast<unsigned long>(status().currentState));
  // Every control is answered with a report, ignored ones too; a hook that sets no state sends the
  // current one again.
  report();
}

void CNTService::ReportServiceEvent(uint32_t eventId, std::vector<std::string> texts) {
  context_.log.event(eventId, texts);
}

// Needs Initialize to have run: player_ is null until then and is not checked.
sound::Player& CNTService::player() { return *player_; }

void CNTService::Run() {
  trace_("Entering TPXService::Run()");
  while (running_) {
    trace_("Wait Set Event...");
    player().beep(1000, 10);
  }
  trace_("Leaving TPXService::Run()");
}

bool CNTService::OnInit() {
  trace_("TPXService::OnInit()");
  return true;
}

void CNTService::OnStop() {
  trace_("TPXService::OnStop()");
  stopLatch_.set();
  // The latch ends waits on the clock, the event ends waits on events. The base OnInit creates no
  // event, hence the check.
  if (stopEvent_.valid()) stopEvent_.set();
}

void CNTService::OnInterrogate() { trace_("TPXService::OnInterrogate()"); }
void CNTService::OnPause() { trace_("TPXService::OnPause()"); }
void CNTService::OnContinue() { trace_("TPXService::OnContinue()"); }
void CNTService::OnShutdown() { trace_("TPXService::OnShutdown()"); }

bool CNTService::OnUserControl(uint32_t code) {
  trace_("TPXService::OnUserControl(%8.8lXH)", static_cast<unsigned long>(code));
  // False means the code was not handled; Handler does not use the result.
  return false;
}

}  // namespace tpx::service
