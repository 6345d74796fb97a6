#include "controller_frames.h"

#include <array>

#include "tpx/protocol/command_frame.h"

namespace tpx::tools {

namespace {

constexpr uint8_t kAccepted = '0';

// Up to 10 tries of: flush, write the frame, wait, read `replyBytes` into a cleared buffer;
// true at the first reply whose second byte is '0'.
template <size_t replyBytes>
bool exchange(TouchLibrary& lib, int32_t handle, Clock& clock, const char* text, int waitMs) {
  const auto frame = protocol::commandFrame(text);
  for (int attempt = 0; attempt < kFrameTries; ++attempt) {
    lib.flushReadBuffer(handle);
    lib.writeBuffer(handle, frame);
    clock.sleepFor(std::chrono::milliseconds(waitMs));
    std::array<uint8_t, replyBytes> reply{};
    lib.readBuffer(handle, reply);
    if (reply[1] == kAccepted) return true;
  }
  return false;
}

}  // namespace

void sendWakeFrame(TouchLibrary& lib, int32_t handle, Clock& clock) {
  lib.writeBuffer(handle, protocol::commandFrame("Z"));
  clock.sleepFor(std::chrono::milliseconds(kWakeWaitMs));
}

bool enterCalibrationMode(TouchLibrary& lib, int32_t handle, Clock& clock) {
  return exchange<8>(lib, handle, clock, "CR", kCalibrationModeWaitMs);
}

bool resetController(TouchLibrary& lib, int32_t handle, Clock& clock) {
  return exchange<3>(lib, handle, clock, "R", kResetWaitMs);
}

}  // namespace tpx::tools
