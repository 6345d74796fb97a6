#include "right_click_helper.h"

#include "tpx/protocol/registry_paths.h"

namespace tpx::sidekey {

RightClickHelper::RightClickHelper(ManualRightDriver& driver, reg::Registry& registry, HelperHooks hooks,
                                   int armedCheckMs)
    : driver_(driver), registry_(registry), hooks_(std::move(hooks)), armedCheckMs_(armedCheckMs) {
  driverReached();
  if (rightEvent_.valid()) driver_.setManualRightEvent(rightEvent_.handle());
}

RightClickHelper::~RightClickHelper() { end(); }

void RightClickHelper::markRunning() { storeManualRight(1); }

bool RightClickHelper::tap() {
  if (armed_ || ended_) return false;
  show(Picture::Armed);
  // Nothing is armed without a driver: the button would otherwise stay armed for good.
  if (!driverReached()) {
    show(Picture::Idle);
    return false;
  }
  // The event is handed over again at every tap: the driver keeps one right event, the one
  // it was given last (by another copy of the helper, say), and forgets it when it restarts.
  rightEvent_.reset();
  if (rightEvent_.valid()) driver_.setManualRightEvent(rightEvent_.handle());
  driver_.setManualRightClick(true);
  quitEvent_.reset();
  waiter_ = std::thread([this] {
    int woken;
    while ((woken = waitAny({&rightEvent_, &quitEvent_}, armedCheckMs_)) < 0)
      if (hooks_.postDriverCheck) hooks_.postDriverCheck();
    if (woken == 0 && hooks_.postDriverSignal) hooks_.postDriverSignal();
  });
  armed_ = true;
  return true;
}

void RightClickHelper::driverSignalled() {
  if (!armed_) return;
  becomeIdle();
}

void RightClickHelper::checkDriver() {
  if (!armed_ || driver_.armingHeld()) return;
  if (hooks_.note) hooks_.note("the touch driver restarted while armed: back to idle");
  becomeIdle();
}

void RightClickHelper::becomeIdle() {
  stopWaiting();
  driver_.setManualRightClick(false);
  rightEvent_.reset();
  armed_ = false;
  show(Picture::Idle);
}

void RightClickHelper::end() {
  if (ended_) return;
  ended_ = true;
  if (armed_) {
    stopWaiting();
    driver_.setManualRightClick(false);
    armed_ = false;
  }
  storeManualRight(0);
}

void RightClickHelper::show(Picture picture) {
  picture_ = picture;
  if (hooks_.showPicture) hooks_.showPicture(picture);
}

bool RightClickHelper::driverReached() {
  const bool reached = driver_.reachDriver();
  if (!reached && !notedUnreached_ && hooks_.note) {
    hooks_.note("the touch driver was not reached (no listed controller answers): a tap arms nothing");
    notedUnreached_ = true;
  }
  return reached;
}

// The quit event ends a wait thread that is still waiting; one that saw the right event
// has ended already.
void RightClickHelper::stopWaiting() {
  quitEvent_.set();
  if (waiter_.joinable()) waiter_.join();
  quitEvent_.reset();
}

void RightClickHelper::storeManualRight(uint32_t value) {
  // The key is opened, never created: without it nothing is written.
  reg::Key key;
  if (reg::openKey(registry_, protocol::kTpxAppKey, reg::Access::All, key) == reg::Result::Success)
    key.setDword(protocol::kManualRightValue, value);
}

Placement placementOn(int x0, int y0, int width, int height) {
  return {x0 + width - kWindowSize, y0 + height - height / 25 - kWindowSize};
}

std::optional<std::string> platformForTheCorner(const char* waylandDisplay, const char* x11Display,
                                                const char* chosenPlatform) {
  const auto given = [](const char* v) { return v != nullptr && *v != '\0'; };
  if (given(chosenPlatform) || !given(waylandDisplay) || !given(x11Display)) return std::nullopt;
  return "xcb";
}

}  // namespace tpx::sidekey
