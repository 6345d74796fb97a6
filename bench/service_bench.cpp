// The event service's costs:
//  - latency from the driver setting the down event to the sound's first samples being
//    handed to the audio device (SDL's disk driver, which takes a buffer every 10.7 ms as a
//    device does), for the wave file and for the beep; the service runs in this process
//    with the real player, and the event is set as the driver sets it (a write to its fd);
//  - CPU time and wake-ups per second of touchsvc (started by tpxsc) while nobody touches,
//    with one controller armed on the daemon and the simulated controller, with the disk
//    audio device and with none.
// Usage: service_bench [SECONDS of idle measurement, default 10] [LATENCY SAMPLES, default 200]
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "driver_on_simulator.h"
#include "process_cost.h"
#include "tpx/api/testing/fake_touch_library.h"
#include "tpx/platform/desktop/sound.h"
#include "tpx/platform/process/services.h"
#include "tpx/platform/store/registry.h"
#include "tpx/protocol/app_services.h"
#include "tpx/testing/disk_audio.h"
#include "tpx_service.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace svc = tpx::svc;

struct Percentiles {
  double p50 = 0, p99 = 0, max = 0;
  size_t count = 0;
};
Percentiles percentiles(std::vector<double> v) {
  Percentiles p;
  if (v.empty()) return p;
  std::sort(v.begin(), v.end());
  p.p50 = v[v.size() / 2];
  p.p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
  p.max = v.back();
  p.count = v.size();
  return p;
}

class QuietHost final : public tpx::service::ServiceHost {
 public:
  svc::Error runDispatcher(std::string_view, std::function<void()> main) override {
    main();
    return svc::Error::Success;
  }
  bool registerHandler(std::string_view, std::function<void(uint32_t)> h) override {
    handler = std::move(h);
    return true;
  }
  bool setStatus(const svc::Status&) override { return true; }
  std::function<void(uint32_t)> handler;
};

class NoLog final : public tpx::service::ServiceLog {
  void trace(const std::string&) override {}
  void event(uint32_t, const std::vector<std::string>&) override {}
};

// Down event set -> first samples handed over, in ms, for the sound mode chosen by `control`;
// the sounds `gapMs` apart (up to 20 ms more).
Percentiles measureLatency(tpx::sound::SdlPlayer& player, uint32_t control, int samples, int gapMs = 120) {
  std::mutex mu;
  std::condition_variable cv;
  Clock::time_point handed{};
  player.setStartObserver([&](Clock::time_point t) {
    std::lock_guard lock(mu);
    handed = t;
    cv.notify_all();
  });
  QuietHost host;
  NoLog log;
  tpx::api::testing::FakeTouchLibrary library{std::vector<std::string>{}};  // no controller listed
  tpx::reg::Registry registry;
  tpx::service::TPXService service({host, log, tpx::Clock::real(), [&]() -> tpx::sound::Player& { return player; }},
                                   library, registry);
  std::thread main([&] { service.ServiceMain(); });
  while (service.status().currentState != svc::State::Running) std::this_thread::sleep_for(5ms);
  host.handler(control);
  std::mt19937 random(7);
  std::vector<double> ms;
  for (int i = 0; i < samples; ++i) {
    // Let the last sound end and land anywhere in the device's buffer cycle.
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution(gapMs * 1000, gapMs * 1000 + 20000)(random)));
    std::unique_lock lock(mu);
    handed = {};
    const auto set = Clock::now();
    tpx::setEventFd(service.downEventHandle());
    if (cv.wait_for(lock, 1s, [&] { return handed != Clock::time_point{}; }))
      ms.push_back(std::chrono::duration<double, std::milli>(handed - set).count());
  }
  host.handler(svc::kControlStop);
  main.join();
  player.setStartObserver({});
  return percentiles(ms);
}

struct IdleCost {
  double wakeups = 0, audioWakeups = 0, cpuMs = 0;
  long rssKb = 0;
};

IdleCost measureIdle(tpx::testing::DriverOnSimulator& driver, int seconds) {
  using tpx::testing::programPath;
  using tpx::testing::runProgram;
  const std::string name = tpx::protocol::kEventServiceName;
  runProgram(programPath("tpxsc"), {"start", name});
  // Armed (the mode command and its beep) before the quiet time starts, and the output
  // closed after the beep.
  driver.simulatorSaw("host: MS", 10000);
  std::this_thread::sleep_for(tpx::sound::kIdleClose + 2s);
  tpx::reg::Registry registry;
  svc::ServiceManager manager;
  svc::Service service;
  svc::Status status;
  svc::ServiceManager::open(registry, tpx::reg::Access::Read, manager);
  manager.openService(name, service);
  service.queryStatus(status);
  const auto pid = static_cast<pid_t>(status.processId);
  const auto before = tpx::bench::processCost(pid);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const auto after = tpx::bench::processCost(pid);
  runProgram(programPath("tpxsc"), {"stop", name});
  for (int i = 0;
       i < 250 && service.queryStatus(status) == svc::Error::Success && status.currentState != svc::State::Stopped; ++i)
    std::this_thread::sleep_for(20ms);
  IdleCost c;
  c.wakeups = static_cast<double>(after.switches - before.switches) / seconds;
  for (const auto& [thread, count] : after.switchesByThread)
    if (thread.find("SDLAudio") != std::string::npos)
      c.audioWakeups += static_cast<double>(count - before.switchesByThread.at(thread)) / seconds;
  c.cpuMs =
      1000.0 * static_cast<double>(after.cpuTicks - before.cpuTicks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  c.rssKb = after.rssKb;
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const int samples = argc > 2 ? std::max(10, std::atoi(argv[2])) : 200;
  tpx::testing::Sandbox sandbox;
  std::filesystem::create_directories(sandbox.path("system/sounds"));
  for (const char* f : {"DownSound.wav", "UpSound.wav"})
    std::filesystem::copy_file(std::string(TPX_SOUNDS_DIR) + "/" + f, sandbox.path("system/sounds/") + f);
  tpx::testing::useDiskAudio("/dev/null");

  Percentiles wave, beep;
  {
    tpx::sound::SdlPlayer player;
    if (!player.hasDevice()) {
      std::fprintf(stderr, "service_bench: SDL's disk audio driver did not open\n");
      return 1;
    }
    wave = measureLatency(player, tpx::protocol::kControlUseWave, samples);
    beep = measureLatency(player, tpx::protocol::kControlUseBeep, samples);
  }
  // The first sound after a quiet time, which opens the closed output again: a player that
  // closes its output 20 ms after a sound, the sounds 400 ms apart.
  Percentiles reopenDisk, reopenDummy;
  for (auto [driverName, result] : {std::pair{"disk", &reopenDisk}, std::pair{"dummy", &reopenDummy}}) {
    ::setenv("SDL_AUDIODRIVER", driverName, 1);
    tpx::sound::SdlPlayer player(tpx::Clock::real(), 20ms);
    if (!player.hasDevice()) {
      std::fprintf(stderr, "service_bench: SDL's %s audio driver did not open\n", driverName);
      return 1;
    }
    *result = measureLatency(player, tpx::protocol::kControlUseWave, samples / 2, 400);
  }
  tpx::testing::useDiskAudio("/dev/null");

  tpx::testing::DriverOnSimulator driver(sandbox);
  if (!driver.failure().empty()) {
    std::fprintf(stderr, "service_bench: %s\n", driver.failure().c_str());
    return 1;
  }
  const std::string program = tpx::testing::programPath("touchsvc");
  tpx::testing::runProgram(tpx::testing::programPath("tpxsc"),
                           {"create", tpx::protocol::kEventServiceName, "binPath=", program, "start=", "demand"});
  const IdleCost withAudio = measureIdle(driver, seconds);
  ::setenv("SDL_AUDIODRIVER", "none", 1);
  const IdleCost noAudio = measureIdle(driver, seconds);

  std::printf("%-64s %10s %10s %10s\n", "measurement", "p50", "p99", "max");
  std::printf("%-64s %10s %10s %10s\n", std::string(64, '-').c_str(), "--------", "--------", "--------");
  std::printf("%-64s %7.2f ms %7.2f ms %7.2f ms\n", "down event set -> first samples at the device, wave file",
              wave.p50, wave.p99, wave.max);
  std::printf("%-64s %7.2f ms %7.2f ms %7.2f ms\n", "down event set -> first samples at the device, beep", beep.p50,
              beep.p99, beep.max);
  std::printf("%-64s %7.2f ms %7.2f ms %7.2f ms\n", "same, wave file, output closed for quiet (disk driver)",
              reopenDisk.p50, reopenDisk.p99, reopenDisk.max);
  std::printf("%-64s %7.2f ms %7.2f ms %7.2f ms\n", "same, wave file, output closed for quiet (dummy driver)",
              reopenDummy.p50, reopenDummy.p99, reopenDummy.max);
  std::printf("(%zu and %zu sounds; output buffers of %u samples at %d Hz = %.1f ms)\n", wave.count, beep.count,
              tpx::sound::kBufferSamples, tpx::sound::kSampleRate,
              1000.0 * tpx::sound::kBufferSamples / tpx::sound::kSampleRate);
  std::printf("\nidle touchsvc, one controller armed, over %d s:\n", seconds);
  std::printf("%-64s %10.1f\n", "wake-ups per second, with the audio device", withAudio.wakeups);
  std::printf("%-64s %10.1f\n", "  of which SDL's audio thread", withAudio.audioWakeups);
  std::printf("%-64s %7.0f ms\n", "CPU time, with the audio device", withAudio.cpuMs);
  std::printf("%-64s %10.1f\n", "wake-ups per second, no audio device", noAudio.wakeups);
  std::printf("%-64s %7.0f ms\n", "CPU time, no audio device", noAudio.cpuMs);
  std::printf("%-64s %7ld kB\n", "resident memory, with the audio device", withAudio.rssKb);
  return 0;
}
