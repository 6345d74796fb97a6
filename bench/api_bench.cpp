// The API library measured against the driver daemon on the simulated controller: how many
// plain queries a second it makes beside the bare control round trip of the platform, and
// how long each form of controller exchange takes beside the waits it is made of. Prints
// one table. Run by scripts/bench.sh.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "driver_on_simulator.h"
#include "tpx/platform/control/control_device.h"
#include "tpx/protocol/control_codes.h"
#include "tpxapi.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Rate {
  double callsPerSecond = 0;
  double cpuMicrosPerCall = 0;  // this process's own CPU time: what the client side costs
};

// Two chunked runs measured alternately, so both see the same load.
std::pair<Rate, Rate> measure(const std::function<bool(int)>& a, const std::function<bool(int)>& b, int chunks,
                              int chunk) {
  double ms[2] = {0, 0}, cpu[2] = {0, 0};
  for (int c = 0; c < chunks; ++c)
    for (int side = 0; side < 2; ++side) {
      const auto start = Clock::now();
      const double cpuStart = threadCpuMs();
      if (!(side == 0 ? a : b)(chunk)) return {};
      cpu[side] += threadCpuMs() - cpuStart;
      ms[side] += msSince(start);
    }
  const double calls = static_cast<double>(chunks) * chunk;
  auto rate = [&](int side) { return Rate{calls / (ms[side] / 1000.0), cpu[side] * 1000.0 / calls}; };
  return {rate(0), rate(1)};
}

struct Form {
  const char* name;
  double waitsMs;  // the sum of the waits the exchange is made of
  std::function<bool()> run;
};

}  // namespace

int main(int argc, char** argv) {
  const int samples = argc > 1 ? std::max(5, std::atoi(argv[1])) : 25;
  tpx::testing::Sandbox sandbox;
  tpx::testing::DriverOnSimulator driver(sandbox);
  if (!driver.failure().empty()) {
    std::fprintf(stderr, "api_bench: %s\n", driver.failure().c_str());
    return 1;
  }
  if (GetExistControllers() != 1) return 1;

  // Each chunk of calls runs on a handle opened for it, so neither side keeps a handle the
  // daemon happens to serve faster (each handle has a thread of its own there).
  const uint8_t in[1] = {0};
  const uint32_t code = tpx::protocol::touchCode(tpx::protocol::kGetRotation);
  auto bareChunk = [&](int calls) {
    tpx::ControlClient bare;
    if (bare.open("\\\\.\\TpxRs232D") != 0) return false;
    uint8_t out[1];
    uint32_t returned = 0;
    for (int i = 0; i < calls; ++i)
      if (!bare.ioControl(code, in, out, returned)) return false;
    return true;
  };
  auto libraryChunk = [&](int calls) {
    const int32_t c = OpenController("RS232_DEVICE0");
    bool ok = c == 100;
    for (int i = 0; ok && i < calls; ++i) ok = GetRotation(c) == 0;
    CloseController(c);
    return ok;
  };
  const auto [bare, library] = measure(bareChunk, libraryChunk, 40, 500);
  std::printf("| measurement | result |\n|---|---|\n");
  std::printf("| bare control round trip (IOCTL_TOUCH_GET_ROTATION), calls/s | %.0f |\n", bare.callsPerSecond);
  std::printf("| GetRotation through the library, calls/s | %.0f |\n", library.callsPerSecond);
  std::printf("| time the library adds | %.1f %% |\n", (bare.callsPerSecond / library.callsPerSecond - 1.0) * 100.0);
  std::printf("| client CPU per call: bare, library | %.1f us, %.1f us |\n", bare.cpuMicrosPerCall,
              library.cpuMicrosPerCall);

  const int32_t h = OpenController("RS232_DEVICE0");
  if (h != 100) return 1;
  const std::vector<Form> forms = {
      {"GetMeasureTime (Z, four-attempt GP)", 30 + 50, [&] { return GetMeasureTime(h) == 10; }},
      {"SetMeasureTime (Z, four-attempt GP, SP, R)", 30 + 3 * 50, [&] { return SetMeasureTime(h, 10) == 1; }},
      {"GetTouchSensitivity (Z, four-attempt GP)", 30 + 50, [&] { return GetTouchSensitivity(h) == 2; }},
      {"SetTouchSensitivity (Z, three-attempt GP, SP, R)", 30 + 3 * 50, [&] { return SetTouchSensitivity(h, 2) == 1; }},
      {"GetRightClickTime (Z, three-attempt GP)", 30 + 50, [&] { return GetRightClickTime(h) == 1000; }},
      {"SetRightClickTime (Z, three-attempt GP, SP, PL)", 30 + 3 * 50, [&] { return SetRightClickTime(h, 1000) == 1; }},
      {"SetReportMode (Z, four-attempt MS)", 30 + 50, [&] { return SetReportMode(h, 2) == 1; }},
      {"CloseCOMPort (three-attempt MI)", 50, [&] { return CloseCOMPort(h) == 1; }},
      {"ReopenCOMPort (Z, four-attempt MS)", 30 + 50, [&] { return ReopenCOMPort(h) == 1; }},
  };
  std::printf("\n| exchange | sum of waits | p50 | p99 | p99 above the waits |\n|---|---|---|---|---|\n");
  std::vector<std::vector<double>> times(forms.size());
  for (int s = 0; s < samples; ++s)
    for (size_t f = 0; f < forms.size(); ++f) {
      const auto start = Clock::now();
      if (!forms[f].run()) {
        std::fprintf(stderr, "api_bench: %s failed (sample %d)\n", forms[f].name, s);
        return 1;
      }
      times[f].push_back(msSince(start));
    }
  for (size_t f = 0; f < forms.size(); ++f) {
    auto& v = times[f];
    std::sort(v.begin(), v.end());
    const double p50 = v[v.size() / 2], p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
    std::printf("| %s | %.0f ms | %.2f ms | %.2f ms | %.2f ms |\n", forms[f].name, forms[f].waitsMs, p50, p99,
                p99 - forms[f].waitsMs);
  }
  CloseController(h);
  return 0;
}
