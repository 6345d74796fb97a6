// System shutdown from logind: holds a "delay" inhibitor for shutdown while the service
// runs, and when logind announces the shutdown (PrepareForShutdown true) calls onShutdown
// and then releases the inhibitor, so the machine waits for the controllers to be put to
// rest. A cancelled shutdown (false) takes a new inhibitor. No system bus or no logind is
// not an error: it is said once in the log and shutdown then arrives only as control 5.
//
// Its own thread talks to the bus; it sleeps in poll() between messages (no periodic
// wake-ups). The connection and the inhibitor's fd are that thread's own after start().
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tracer.h"

namespace tpx::service {

class ShutdownWatch {
 public:
  // busAddress empty: the system bus.
  ShutdownWatch(std::function<void()> onShutdown, const Tracer& trace, std::string busAddress = {});
  ~ShutdownWatch();  // ends the thread and releases the inhibitor
  ShutdownWatch(const ShutdownWatch&) = delete;
  ShutdownWatch& operator=(const ShutdownWatch&) = delete;

  // Connects, takes the inhibitor and starts the thread; false (said in the log) when there
  // is no bus or no logind to listen to.
  bool start();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tpx::service
