// A scan measured end to end against the waits it is made of: three ports in the COM map,
// a simulated controller on the middle one, the driver running. The waits are those the
// scan asks for (after "Z", after each "R", between a frame and its reply through the
// driver) and the probe reads' 100 ms for a first byte that never comes on an empty port;
// the driver's time (mostly its own open handshake when it attaches to the port) is shown
// apart, and what the scanner adds is the rest. Prints one table. Run by scripts/bench.sh.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "port_scan.h"
#include "scan_testbed.h"
#include "system_io.h"
#include "tpx/protocol/control_codes.h"

namespace {

using namespace tpx::scanner;
using Stopwatch = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr std::chrono::milliseconds kFirstByteWait{100};

// The devices with a stopwatch: the waits asked for, the empty reads, the driver's time.
struct Measured : PortOpener, DriverOpener, tpx::Clock, TextSink {
  PortOpener& realPorts;
  DriverOpener& realDriver;
  tpx::Latch closing;  // never set: the scan runs to its end
  Ms waits{0}, driverTime{0}, openTime{0};
  int emptyReads = 0, exchangeReads = 0;

  Measured(PortOpener& p, DriverOpener& d) : realPorts(p), realDriver(d) {}

  struct Port : ProbePort {
    Measured& m;
    std::unique_ptr<ProbePort> real;
    Port(Measured& measured, std::unique_ptr<ProbePort> r) : m(measured), real(std::move(r)) {}
    void write(std::span<const uint8_t> b) override { real->write(b); }
    void discardInput() override { real->discardInput(); }
    size_t read(std::span<uint8_t> buf) override {
      const size_t n = real->read(buf);
      if (n == 0) ++m.emptyReads;
      return n;
    }
  };
  std::unique_ptr<ProbePort> openPort(const std::string& path) override {
    const auto start = Stopwatch::now();
    auto real = realPorts.openPort(path);
    openTime += Stopwatch::now() - start;
    return real ? std::make_unique<Port>(*this, std::move(real)) : nullptr;
  }
  struct Handle : DriverHandle {
    Measured& m;
    std::unique_ptr<DriverHandle> real;
    Handle(Measured& measured, std::unique_ptr<DriverHandle> r) : m(measured), real(std::move(r)) {}
    uint32_t request(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out) override {
      if (code == tpx::protocol::touchCode(tpx::protocol::kReadBuffer)) ++m.exchangeReads;
      const auto start = Stopwatch::now();
      const uint32_t n = real->request(code, in, out);
      m.driverTime += Stopwatch::now() - start;
      return n;
    }
  };
  std::unique_ptr<DriverHandle> openDevice(const std::string& name) override {
    auto real = realDriver.openDevice(name);
    return real ? std::make_unique<Handle>(*this, std::move(real)) : nullptr;
  }
  // The program's own clock, with the waits asked for added up.
  TimePoint now() override { return tpx::Clock::real().now(); }
  void sleepUntil(TimePoint t) override {
    waits += t - now();
    tpx::Clock::real().sleepUntil(t);
  }
  bool waitUntil(tpx::Latch& latch, TimePoint deadline) override {
    waits += deadline - now();
    return tpx::Clock::real().waitUntil(latch, deadline);
  }
  void show(const std::string&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::printf("%-5s %10s %12s %14s %12s %10s %14s %12s\n", "run", "scan ms", "waits ms", "of which reads", "scanner ms",
              "driver ms", "driver reads", "opens ms");
  double worst = 0;
  for (int run = 1; run <= runs; ++run) {
    tpx::testing::Sandbox sandbox;
    tpx::testing::ScanTestbed bed(sandbox, {{.com = 1}, {.com = 2, .controller = true}, {.com = 3}});
    if (!bed.failure().empty()) {
      std::fprintf(stderr, "scanner_bench: %s\n", bed.failure().c_str());
      return 1;
    }
    tpx::reg::Registry registry(sandbox.machineRegistry(), sandbox.userRegistry());
    SystemPorts ports(registry, {true});
    SystemDriver driver;
    Measured m(ports, driver);
    StartOfScan start = startScan(registry, tpx::platformIdentity(nullptr));
    PortScan scan(registry, start.platform, start.ports, {m, m, m, m.closing, m});

    const auto begin = Stopwatch::now();
    const bool finished = scan.run();
    const Ms took = Stopwatch::now() - begin;
    if (!finished) return 1;
    const Ms reads = m.emptyReads * Ms(kFirstByteWait);
    // The driver's own time is mostly its open handshake inside the port change.
    const Ms ours = took - m.waits - reads - m.driverTime;
    worst = std::max(worst, ours.count());
    std::printf("%-5d %10.1f %12.1f %14.1f %12.1f %10.1f %14d %12.1f\n", run, took.count(), (m.waits + reads).count(),
                reads.count(), ours.count(), m.driverTime.count(), m.exchangeReads, m.openTime.count());
  }
  std::printf("worst added by the scanner over its waits and the driver's time: %.1f ms\n", worst);
  return 0;
}
