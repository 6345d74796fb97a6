// What the four slots of the touch device share: the display table their touches are
// scaled into, the display query, the manual right click with its event, and the mouse
// class connection their records go to. Each has its own lock, taken for a moment and
// never while another of them is held, except that a display table change reaches the
// pointer output under the delivery lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "slot_pipeline.h"
#include "tpx/platform/thread_annotations.h"
#include "tpx/platform/unique_fd.h"

namespace tpx::driver {

// The mouse class's service callback: where pointer records go.
class PointerOutput {
 public:
  virtual ~PointerOutput() = default;
  virtual void deliver(const PointerRecord& record) = 0;
  // The display table changed (an absolute device may want to cover its new extent).
  virtual void displayTableChanged(const DisplayTable&) {}
};

// Sees every touch report a slot maps, on the slot's reader with the slot lock held: it
// must return at once and take none of the device's locks.
class TouchObserver {
 public:
  virtual void touchSeen(uint8_t deviceNumber, const TouchSeen& touch) = 0;

 protected:
  ~TouchObserver() = default;
};

class SharedState {
 public:
  // The one observer of the slots' touches (none: null); it must outlive the readers.
  void setTouchObserver(TouchObserver* observer) { observer_ = observer; }
  void touchSeen(uint8_t deviceNumber, const TouchSeen& touch) {
    if (TouchObserver* o = observer_.load(std::memory_order_acquire)) o->touchSeen(deviceNumber, touch);
  }

  // IOCTL_INTERNAL_MOUSE_CONNECT: false when a mouse class is connected already.
  bool connectMouse(PointerOutput* output);
  // A record to the mouse class; dropped while none is connected.
  void deliver(const PointerRecord& record);

  DisplayTable displays();
  void setDisplayEntry(size_t index, const DisplayArea& area);

  // What a slot's reports read from here, and carrying out what they ask of it.
  SlotInputs slotInputs();
  void apply(const StageEffects& effects, uint8_t deviceNumber);

  void askDisplay(uint8_t echoes);
  std::array<uint8_t, 4> queryDisplay();

  void armManualRight(bool armed) { manualRightArmed_ = armed; }
  void setManualRightEvent(UniqueFd fd);
  void signalManualRightEvent();

 private:
  Mutex displayMu_;
  DisplayTable displays_ TPX_GUARDED_BY(displayMu_){};
  Mutex queryMu_;
  DisplayQuery query_ TPX_GUARDED_BY(queryMu_);
  std::atomic<bool> manualRightArmed_{false};
  Mutex rightMu_;
  UniqueFd rightEvent_ TPX_GUARDED_BY(rightMu_);
  std::atomic<TouchObserver*> observer_{nullptr};
  Mutex deliveryMu_;
  PointerOutput* mouse_ TPX_GUARDED_BY(deliveryMu_) = nullptr;
};

}  // namespace tpx::driver
