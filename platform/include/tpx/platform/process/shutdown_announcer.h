// System shutdown as logind announces it: a "delay" inhibitor that holds the shutdown up
// while it is held, and logind's PrepareForShutdown announcements (true: the shutdown
// starts; false: it was cancelled). The event service decides what to do with them
// (service/src/shutdown_watch.h); tests give it a stand-in.
#pragma once

#include <memory>
#include <string>

namespace tpx::shutdown {

enum class Announcement {
  Starting,   // PrepareForShutdown(true)
  Cancelled,  // PrepareForShutdown(false)
  Stopped,    // stop() was called
  BusGone,    // the bus connection ended
};

class Announcer {
 public:
  virtual ~Announcer() = default;
  // Connects and listens for the announcements; false with the reason ("no system bus
  // (...)", "cannot listen to logind (...)").
  virtual bool connect(std::string& why) = 0;
  // Takes a delay inhibitor for shutdown ("who" names the holder); false with the reason.
  virtual bool inhibit(const std::string& who, std::string& why) = 0;
  virtual bool inhibited() const = 0;
  // Lets the inhibitor go: logind may go on with the shutdown.
  virtual void release() = 0;
  // Waits for the next announcement; without a periodic wake-up. One thread at a time.
  virtual Announcement next() = 0;
  // Ends a next() under way, and every later one, with Stopped; any thread.
  virtual void stop() = 0;
};

// logind on the system bus, or on the bus at `busAddress` (tests run a bus of their own).
std::unique_ptr<Announcer> logindAnnouncer(const std::string& busAddress = {});

}  // namespace tpx::shutdown
