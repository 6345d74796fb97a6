/*
 * Runs a thread that waits in the announcer's next() and turns each announcement into a callback,
 * a new inhibitor or the end of the loop. start() has to connect and take the inhibitor before the
 * thread exists; the destructor stops the announcer and joins.
 */
#include "shutdown_watch.h"

#include <string>
#include <system_error>

#include "tpx/protocol/app_services.h"

namespace tpx::service {

ShutdownWatch::ShutdownWatch(std::unique_ptr<shutdown::Announcer> announcer, std::function<void()> onShutdown,
                             const Tracer& trace)
    : announcer_(std::move(announcer)), onShutdown_(std::move(onShutdown)), trace_(trace) {}

ShutdownWatch::~ShutdownWatch() {
  // Not joinable when start() failed or was never called. stop() comes before join() because run()
  // returns only on Stopped or BusGone.
  if (thread_.joinable()) {
    announcer_->stop();
    thread_.join();
  }
}

bool ShutdownWatch::start() {
  std::string why;
  // why holds the reason of whichever of the two steps failed; inhibit() is not tried without a
  // connection.
  if (!announcer_->connect(why) || !announcer_->inhibit(protocol::kEventServiceName, why)) {
    trace_("No shutdown from logind, %s: shutdown arrives as control 5 only", why.c_str());
    return false;
  }
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void ShutdownWatch::run() {
  while (true) {
    switch (announcer_->next()) {
      case shutdown::Announcement::Starting:
        onShutdown_();
        announcer_->release();  // logind may go on now
        // The loop goes on after a release, since the shutdown may still be cancelled and
        // announced again later.
        break;
      case shutdown::Announcement::Cancelled:
        // Held up again next time.
        if (std::string why; !announcer_->inhibited() && !announcer_->inhibit(protocol::kEventServiceName, why))
          trace_("No shutdown from logind, %s: shutdown arrives as control 5 only", why.c_str());
        break;
      case shutdown::Announcement::Stopped: return;
      case shutdown::Announcement::BusGone:
        trace_("The system bus went away: shutdown arrives as control 5 only");
        return;
    }
  }
}

}  // namespace tpx::service
