// One device slot of the touch device: its link, decoding and report stage state, the
// response queue its replies go to, and the events its touches set.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "response_queue.h"
#include "shared_state.h"
#include "slot_pipeline.h"
#include "touch_link.h"
#include "tpx/platform/events/clock.h"
#include "tpx/platform/events/event.h"
#include "tpx/platform/thread_annotations.h"
#include "tpx/platform/unique_fd.h"

namespace tpx::driver {

inline constexpr int kSlotCount = 4;

// Lock order: lifeMu, then the slot lock, then at most one of portMu, the queue's lock and
// the shared state's locks.
struct DeviceSlot {
  explicit DeviceSlot(uint8_t n) : number(n) { core.deviceNumber = n; }

  const uint8_t number;  // the device number, 0 to 3
  Mutex lock;            // the slot lock: decoding, report stage and the slot's settings
  SlotCore core TPX_GUARDED_BY(lock);
  ResponseQueue queue;
  UniqueFd downEvent TPX_GUARDED_BY(lock), upEvent TPX_GUARDED_BY(lock);
  // Set by the controller's iT notice, its wake-up (given by the USB feature endpoint).
  UniqueFd wakeupEvent TPX_GUARDED_BY(lock);
  // The processes that handed the events over (pidfds).
  UniqueFd downOwner TPX_GUARDED_BY(lock), upOwner TPX_GUARDED_BY(lock);

  // Open and close of this slot, one at a time, the open's handshake included; held by
  // whoever opens or closes, never by the reader.
  Mutex lifeMu;
  std::string openFailure TPX_GUARDED_BY(lifeMu);  // why the last open failed, as logged
  std::thread reader TPX_GUARDED_BY(lifeMu);       // joined at close, or at the next open or the end
                                                   // when it outlived the close's wait
  Mutex portMu;                                    // what the link is; held only for a moment
  uint32_t comPort TPX_GUARDED_BY(portMu) = 0;
  uint32_t speed TPX_GUARDED_BY(portMu) = 9600;
  std::shared_ptr<TouchLink> link TPX_GUARDED_BY(portMu);  // the reader holds its own reference

  Mutex writeMu;                                     // one frame at a time on the link
  bool lineStalled TPX_GUARDED_BY(writeMu) = false;  // the last frame missed its time
  std::atomic<bool> portOpen{false};
  Latch readerEnded;  // set by the reader as its last act
  Event stop{true, false};
  Event modeRestore{true, false};
};

// Where a slot's results go: records to the mouse class, events set, raw reports and
// replies to its queue. The report stage calls it with the slot lock held.
class SlotSinkImpl final : public SlotSink {
 public:
  SlotSinkImpl(SharedState& shared, DeviceSlot& slot) : shared_(shared), slot_(slot) {}

  void deliver(const PointerRecord& r) override { shared_.deliver(r); }
  void touchSeen(const TouchSeen& t) override { shared_.touchSeen(slot_.number, t); }
  void signalDownEvent() override TPX_REQUIRES(slot_.lock) { setEventFd(slot_.downEvent.get()); }
  void signalUpEvent() override TPX_REQUIRES(slot_.lock) { setEventFd(slot_.upEvent.get()); }
  void signalRightEvent() override { shared_.signalManualRightEvent(); }
  void writeRawReport(const std::array<uint8_t, 5>& bytes) override { slot_.queue.push(bytes); }
  void queueResponseByte(uint8_t b) override { slot_.queue.push(b); }
  void raiseModeRestore() override TPX_REQUIRES(slot_.lock) {
    slot_.modeRestore.set();
    setEventFd(slot_.wakeupEvent.get());
  }

 private:
  SharedState& shared_;
  DeviceSlot& slot_;
};

}  // namespace tpx::driver
