// The event service: plays the touch sounds as the drivers signal them, keeps every listed
// controller armed for them (the watcher thread), switches between beeps and wave files on
// user controls 222 and 223, and puts the serial controllers to rest at shutdown.
#pragma once

#include <atomic>
#include <thread>

#include "nt_service.h"
#include "tpx/api/touch_library.h"
#include "tpx/platform/store/registry.h"
#include "tpx/protocol/app_services.h"

namespace tpx::service {

inline constexpr const char* kDownSoundFile = "DownSound.wav";
inline constexpr const char* kUpSoundFile = "UpSound.wav";
inline constexpr uint32_t kControlSaveStatus = 128;
// The sound mode before SoundType has ever been read: the wave files.
inline constexpr uint8_t kInitialSoundMode = protocol::kSoundWave;

class TPXService final : public CNTService {
 public:
  TPXService(ServiceContext context, api::TouchLibrary& library, reg::Registry& registry);
  ~TPXService() override;

  void Run() override;
  bool OnInit() override;
  void OnShutdown() override;
  bool OnUserControl(uint32_t code) override;
  void SaveCurrentStatus();
  // The watcher thread's body: a pass about every second until the service stops.
  void WatchControllers();

  uint8_t controllerCount() const { return controllerCount_.load(); }
  int32_t runCounter() const { return runCounter_.load(); }

 private:
  void storeSoundType(uint8_t mode);

  api::TouchLibrary& library_;
  reg::Registry& registry_;
  const int32_t startValue_ = 0, increment_ = 1;
  std::atomic<int32_t> runCounter_{0};  // Run's thread adds, the dispatcher's thread saves
  std::thread watcher_;                 // started and joined by Run
  std::atomic<uint8_t> controllerCount_{0};
};

}  // namespace tpx::service
