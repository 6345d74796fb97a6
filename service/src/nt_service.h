// The service base class: a service under the service control manager, with its status,
// its entry points (the dispatcher, ServiceMain, Handler), traces and event-log entries.
// Subclasses override Run, OnInit and the control operations.
//
// Threads: the dispatcher's thread (the one that called StartService) runs Handler and so
// every On* control operation; ServiceMain runs Initialize and Run on a thread of its own.
// `status_` is guarded by `statusMu_`; `running_` and `soundMode_` are atomic words, written
// by one thread and read by the others; the events are created by OnInit before any other
// thread uses them and live as long as the object.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "service_host.h"
#include "tpx/platform/desktop/sound.h"
#include "tpx/platform/events/clock.h"
#include "tpx/platform/events/event.h"
#include "tpx/platform/thread_annotations.h"
#include "tracer.h"

namespace tpx::service {

// What a service works with: every outside piece, passed in.
struct ServiceContext {
  ServiceHost& host;
  ServiceLog& log;
  Clock& clock;
  // The sound output, opened at its first use (when the service starts).
  std::function<sound::Player&()> player;
};

inline constexpr uint32_t kEventSetStatus = 107, kEventStopped = 108;
// Every control the service takes: stop, pause and continue, shutdown.
inline constexpr uint32_t kControlsAccepted = svc::kAcceptStop | svc::kAcceptPauseContinue | svc::kAcceptShutdown;

class CNTService {
 public:
  CNTService(std::string_view serviceName, ServiceContext context);
  virtual ~CNTService();
  CNTService(const CNTService&) = delete;
  CNTService& operator=(const CNTService&) = delete;

  // Hands this thread to the dispatcher until the service stops; false when the program
  // was not started by the service control manager.
  bool StartService();
  void ServiceMain();
  void Handler(uint32_t control);
  bool Initialize();
  void SetStatus(svc::State state);
  void ReportServiceEvent(uint32_t eventId, std::vector<std::string> texts);

  virtual void Run();
  virtual bool OnInit();
  virtual void OnStop();
  virtual void OnInterrogate();
  virtual void OnPause();
  virtual void OnContinue();
  virtual void OnShutdown();
  virtual bool OnUserControl(uint32_t code);

  const std::string& serviceName() const { return serviceName_; }
  int majorVersion() const { return majorVersion_; }
  int minorVersion() const { return minorVersion_; }
  svc::Status status() const TPX_EXCLUDES(statusMu_);
  bool running() const { return running_.load(); }
  uint8_t soundMode() const { return soundMode_.load(); }
  const Tracer& trace() const { return trace_; }
  // The events' handles, once OnInit made them (what the watcher hands to the drivers).
  int downEventHandle() const { return downEvent_.handle(); }
  int upEventHandle() const { return upEvent_.handle(); }

 protected:
  sound::Player& player();

  const std::string serviceName_;
  ServiceContext context_;
  Tracer trace_;
  std::string downSoundFile_, upSoundFile_;
  const int majorVersion_ = 1, minorVersion_ = 0;
  std::atomic<bool> running_{false};
  // Manual-reset events: the driver sets the down and up events, Run resets them; the stop
  // event (and its latch, for waits on the clock) is set once and never reset.
  Event downEvent_, upEvent_, stopEvent_;
  Latch stopLatch_;
  std::atomic<uint8_t> soundMode_{0};

 private:
  void report() TPX_EXCLUDES(statusMu_);

  mutable Mutex statusMu_;
  svc::Status status_ TPX_GUARDED_BY(statusMu_);
  uint32_t statusHandle_ = 0;        // 1 once the handler is registered (ServiceMain's thread, before any control)
  sound::Player* player_ = nullptr;  // ServiceMain's thread, from OnInit on
};

}  // namespace tpx::service
