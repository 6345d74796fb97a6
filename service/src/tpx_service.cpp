/*
 * Plays a sound for each down or up event and keeps a second thread watching the controllers.
 * OnInit creates the events and picks the sound mode; Run then starts the watcher, waits on the
 * events and joins the watcher before it returns. Both threads share the player, the two touch
 * events and running_. User controls and shutdown arrive on the dispatcher's thread and reach
 * Run's data only through atomics.
 */
#include "tpx_service.h"

#include <exception>
#include <system_error>

#include "controller_watcher.h"
#include "tpx/platform/ntstatus.h"
#include "tpx/protocol/app_services.h"
#include "tpx/protocol/registry_paths.h"

namespace tpx::service {
namespace {

constexpr int kRestAttempts = 10;
constexpr uint8_t kShutdownNameRoom = 20;  // the name buffer the shutdown hands the library
constexpr int kSoundWaitMs = 3000;
constexpr auto kWatchInterval = std::chrono::seconds(1);

}  // namespace

TPXService::TPXService(ServiceContext context, api::TouchLibrary& library, reg::Registry& registry)
    : CNTService(protocol::kEventServiceName, std::move(context)), library_(library), registry_(registry) {
  soundMode_ = kInitialSoundMode;
}

// Run joins the watcher before it returns; nothing of it is left here.
TPXService::~TPXService() = default;

bool TPXService::OnInit() {
  downSoundFile_ = kDownSoundFile;
  upSoundFile_ = kUpSoundFile;
  downEvent_ = Event(true, false);
  upEvent_ = Event(true, false);
  stopEvent_ = Event(true, false);
  // A false here makes Initialize report Stopped, and Run is never entered.
  if (!downEvent_.valid() || !upEvent_.valid() || !stopEvent_.valid()) return false;
  reg::Key key;
  uint32_t soundType = 0;
  // If the key or the value cannot be read, the mode set in the constructor stays. A value other
  // than kSoundBeep counts as wave.
  if (reg::openKey(registry_, protocol::kTpxAppKey, reg::Access::All, key) == reg::Result::Success &&
      key.queryDword(protocol::kSoundTypeValue, soundType) == reg::Result::Success)
    soundMode_ = soundType == protocol::kSoundBeep ? protocol::kSoundBeep : protocol::kSoundWave;
  runCounter_ = startValue_;
  return true;
}

void TPXService::Run() {
  try {
    watcher_ = std::thread([this] { WatchControllers(); });
  } catch (const std::system_error&) {
    // Without a watcher there is no service: ServiceMain goes on to report Stopped.
    return;
  }
  // waitAny answers with a position in this array, so the order must match the case numbers below.
  const Event* waits[] = {&stopEvent_, &downEvent_, &upEvent_};
  while (running_) {
    // With no event the wait ends after 3000 ms in the default case, which lets the loop look at
    // running_ again.
    switch (waitAny(waits, kSoundWaitMs)) {
      case 0:
        running_ = false;
        player().beep(20000, 300);
        trace_("TPX service is stoped");
        break;
      case 1:
        if (soundMode_ == protocol::kSoundWave)
          player().playFile(downSoundFile_);
        else
          player().beep(2000, 10);
        // Reset only after the sound was asked for: a down signal set again before this line gives
        // no second sound.
        downEvent_.reset();
        break;
      case 2:
        if (soundMode_ == protocol::kSoundWave)
          player().playFile(upSoundFile_);
        else
          player().beep(1000, 10);
        upEvent_.reset();
        break;
      default: break;
    }
    // Counts passes of the loop, not touches: two time-outs and one touch add 3.
    runCounter_ += increment_;
  }
  // The watcher uses members of this object and must end first. It does so because running_ is
  // false and OnStop has set stopLatch_, which cuts its wait short. A thread left unjoined would
  // terminate the program when watcher_ is destroyed.
  watcher_.join();
}

void TPXService::WatchControllers() {
  // An exception that left the thread's function would terminate the program; here it ends only
  // the watching, and the sounds go on.
  try {
    ControllerWatcher watcher({library_, trace_, player(), downEvent_, upEvent_, {context_.clock, &stopLatch_}});
    while (running_) {
      controllerCount_ = watcher.pass();
      // The second is counted from the end of the pass: passes of 0.3 s start 1.3 s apart.
      context_.clock.waitUntil(stopLatch_, context_.clock.now() + kWatchInterval);
    }
  } catch (const std::exception& e) {
    trace_("The controller watcher ended: %s", e.what());
  }
}

void TPXService::OnShutdown() {
  const uint8_t count = library_.existControllers();
  trace_("ShutDown: Device Number:%d", count);
  ControlClient device;
  // The counter is wider than count on purpose: with 255 controllers a uint8_t would wrap to 0 and
  // the loop would not end. Names are numbered from 1.
  for (unsigned i = 1; i <= count; ++i) {
    const std::string name = library_.controllerName(static_cast<uint8_t>(i), kShutdownNameRoom);
    trace_("ShutDown: Device Name:%s", name.c_str());
    const auto listed = parseControllerName(name);
    // USB controllers, unreadable names and serial numbers out of range get no command.
    if (!listed || listed->kind != ControllerKind::Serial || listed->number >= kSerialNumbers) continue;
    // The device opens at the first serial controller and serves the others; a failed
    // open is tried again at the next one.
    if (!device.isOpen() && device.open(controlDeviceName(ControllerKind::Serial)) != ::tpx::status::kSuccess) continue;
    trace_("Send [MI] command to RS232_DEVICE%u", listed->number);
    // No latch is passed, so a service that is already stopping does not cut the attempts short.
    commandExchange(device, static_cast<uint8_t>(listed->number), "MI", kRestAttempts, {context_.clock, nullptr});
  }
  reg::Key root;
  if (reg::openKey(registry_, protocol::kTpxRootKey, reg::Access::All, root) == reg::Result::Success) {
    // Goes through every possible number, not just the controllers found above; a value that is
    // not there is no matter, as the results are not used.
    for (unsigned n = 0; n < kSerialNumbers; ++n) root.deleteValue(protocol::controllerListValue(n));
    for (unsigned n = 0; n < kUsbNumbers; ++n)
      root.deleteValue(std::string(protocol::kUsbControllerPrefix) + std::to_string(n));
  }
  trace_("TPXUsbService::OnShutdown\n");
}

bool TPXService::OnUserControl(uint32_t code) {
  switch (code) {
    case kControlSaveStatus: SaveCurrentStatus(); return true;
    case protocol::kControlUseBeep: storeSoundType(protocol::kSoundBeep); return true;
    case protocol::kControlUseWave: storeSoundType(protocol::kSoundWave); return true;
    default: return false;
  }
}

void TPXService::storeSoundType(uint8_t mode) {
  // Run reads the mode at its next sound; the stored value is what OnInit finds at the next start.
  soundMode_ = mode;
  reg::Key key;
  // Without the key only the running service changes.
  if (reg::openKey(registry_, protocol::kTpxAppKey, reg::Access::All, key) == reg::Result::Success)
    key.setDword(protocol::kSoundTypeValue, mode);
}

void TPXService::SaveCurrentStatus() {
  trace_("Saving current status");
  // Only its length is used, to leave the first 5 characters out of the trace; the key is still
  // parsed from the full path.
  const std::string hive = "HKLM\\";
  const std::string path = std::string(svc::kServicesKey) + "\\" + serviceName_ + "\\Status";
  trace_("Creating key: %s", path.substr(hive.size()).c_str());
  reg::KeyPath parsed;
  reg::Key key;
  // A path that does not parse becomes InvalidParameter, so both kinds of failure end in the same
  // trace.
  reg::Result result = reg::parseKeyPath(path, parsed) ? reg::Key::create(registry_, parsed, reg::Access::Write, key)
                                                       : reg::Result::InvalidParameter;
  if (result != reg::Result::Success) {
    trace_("Failed to create Status key (%lu)", static_cast<unsigned long>(result));
    return;
  }
  // Read once, so the traced and the stored number agree while Run keeps adding.
  const int32_t counter = runCounter_;
  trace_("Saving 'Current' as %ld", static_cast<long>(counter));
  // The atomic counter wraps to negative past 2147483647; the cast stores the same 32 bits.
  key.setDword("Current", static_cast<uint32_t>(counter));
}

}  // namespace tpx::service
