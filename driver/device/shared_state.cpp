/*
 * Passes pointer records and display table changes to one connected output, and guards the display
 * query and right-click event the slots share.
 */
#include "shared_state.h"

#include "tpx/platform/events/event.h"

namespace tpx::driver {

bool SharedState::connectMouse(PointerOutput* output) {
  MutexLock lock(deliveryMu_);
  if (mouse_) return false;
  // Kept as a bare pointer that nothing here clears, so the output must outlive all later
  // deliveries.
  mouse_ = output;
  MutexLock dl(displayMu_);
  if (mouse_) mouse_->displayTableChanged(displays_);
  return true;
}

void SharedState::deliver(const PointerRecord& record) {
  MutexLock lock(deliveryMu_);
  if (mouse_) mouse_->deliver(record);
}

DisplayTable SharedState::displays() {
  MutexLock lock(displayMu_);
  return displays_;
}

void SharedState::setDisplayEntry(size_t index, const DisplayArea& area) {
  DisplayTable copy;
  {
    MutexLock lock(displayMu_);
    displays_[index] = area;
    copy = displays_;
  }
  // displayMu_ is released first: connectMouse takes it while holding deliveryMu_, so nesting them
  // the other way round here could deadlock.
  MutexLock lock(deliveryMu_);
  if (mouse_) mouse_->displayTableChanged(copy);
}

SlotInputs SharedState::slotInputs() {
  SlotInputs in;
  in.manualRightArmed = manualRightArmed_.load();
  MutexLock lock(displayMu_);
  in.displays = displays_;
  return in;
}

void SharedState::apply(const StageEffects& effects, uint8_t deviceNumber) {
  if (effects.disarmManualRight) manualRightArmed_ = false;
  // Only a report with a lift goes on to answer the display query.
  if (!effects.liftSeen) return;
  MutexLock lock(queryMu_);
  answerDisplayQuery(query_, deviceNumber);
}

void SharedState::askDisplay(uint8_t echoes) {
  MutexLock lock(queryMu_);
  driver::askDisplay(query_, echoes);
}

std::array<uint8_t, 4> SharedState::queryDisplay() {
  MutexLock lock(queryMu_);
  return driver::queryDisplay(query_);
}

void SharedState::setManualRightEvent(UniqueFd fd) {
  MutexLock lock(rightMu_);
  // The lock keeps a signal from using the old fd while it is replaced.
  rightEvent_ = std::move(fd);
}

void SharedState::signalManualRightEvent() {
  MutexLock lock(rightMu_);
  setEventFd(rightEvent_.get());
}

}  // namespace tpx::driver
