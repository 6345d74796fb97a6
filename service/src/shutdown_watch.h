// System shutdown from logind: holds a "delay" inhibitor for shutdown while the service
// runs, and when logind announces the shutdown calls onShutdown and then releases the
// inhibitor, so the machine waits for the controllers to be put to rest. A cancelled
// shutdown takes a new inhibitor. No system bus or no logind is not an error: it is said
// once in the log and shutdown then arrives only as control 5.
//
// Its own thread waits for the announcements (tpx/platform/process/shutdown_announcer.h), with no
// periodic wake-ups; the announcer is that thread's own after start().
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "tpx/platform/process/shutdown_announcer.h"
#include "tracer.h"

namespace tpx::service {

class ShutdownWatch {
 public:
  ShutdownWatch(std::unique_ptr<shutdown::Announcer> announcer, std::function<void()> onShutdown, const Tracer& trace);
  ~ShutdownWatch();  // ends the thread and releases the inhibitor
  ShutdownWatch(const ShutdownWatch&) = delete;
  ShutdownWatch& operator=(const ShutdownWatch&) = delete;

  // Connects, takes the inhibitor and starts the thread; false (said in the log) when there
  // is no bus or no logind to listen to.
  bool start();

 private:
  void run();

  std::unique_ptr<shutdown::Announcer> announcer_;
  std::function<void()> onShutdown_;
  const Tracer& trace_;
  std::thread thread_;
};

}  // namespace tpx::service
