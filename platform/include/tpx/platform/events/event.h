// Kernel event objects on eventfd: set, reset, wait for one or for the first of several.
// An event's handle is its fd number in the process that holds it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "tpx/platform/unique_fd.h"

namespace tpx {

class Event {
 public:
  Event() = default;
  // Creates a new event; check valid() (it fails only when the process is out of fds).
  Event(bool manualReset, bool initiallySet);
  // Takes an existing eventfd (from another process, say) as a manual-reset event.
  static Event adopt(UniqueFd fd);

  bool valid() const { return fd_.valid(); }
  int handle() const { return fd_.get(); }
  bool manualReset() const { return manualReset_; }

  bool set() const;
  bool reset() const;
  bool isSet() const;
  // Waits until the event is set; an automatic-reset event is reset by the wait that sees
  // it. timeoutMs < 0 waits without limit. True when the event was set.
  bool wait(int timeoutMs) const;

 private:
  UniqueFd fd_;
  bool manualReset_ = true;
};

// Waits for the first of several events; when several are set at once, the earliest in
// the list wins (and only it is reset, when it is an automatic-reset event). Returns its
// index, or -1 on time-out.
int waitAny(std::span<const Event* const> events, int timeoutMs);
inline int waitAny(std::initializer_list<const Event*> events, int timeoutMs) {
  return waitAny(std::span<const Event* const>(events.begin(), events.size()), timeoutMs);
}

// Sets an eventfd by its descriptor (what a driver does with an event handed to it).
bool setEventFd(int fd);
// True when fd is open and is an eventfd.
bool isEventFd(int fd);

}  // namespace tpx
