// The USB link beside the serial link in one run: a serial slot on a pseudo-terminal (the
// serial driver) and a simulated USB controller (the USB driver), both writing records to
// one FIFO. Latency is from the last byte of a report handed to the link (the
// pseudo-terminal's master; the simulated controller's line, which its port carries in an
// input report) until its record is read. Then the idle cost of both drivers with their
// controllers attached and untouched. Run by scripts/bench.sh.
#include <poll.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "process_cost.h"
#include "record_latency.h"
#include "tpx/platform/events/thread_priority.h"
#include "tpx/platform/hid/hid.h"
#include "tpx/platform/serial/pseudo_terminal.h"
#include "tpx/platform/serial/serial_port.h"
#include "tpx/platform/store/registry.h"
#include "tpx/protocol/registry_paths.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using tpx::bench::Percentiles;

// At ten bits per byte the line carries 960 bytes a second, and 960 / 5 = 192. The printed labels
// spell the number out, so they change with it.
constexpr int kReportsPerSecond = 192;  // five-byte reports on a 9600-baud line
// Each link touches its own row, so a record's y alone tells which link it came by; the two rows
// must map to different y values.
constexpr int kSerialRow = 300, kUsbRow = 1200;

struct Latencies {
  Percentiles serial, usb;
};

// Both links streaming at the line's rate at once, each its own row.
Latencies measure(int serialLine, int usbLine, int recordFd, int seconds) {
  // Guards only sent, which both writers and the reader use; serial and usb belong to the reader
  // thread until it is joined.
  std::mutex mu;
  // When a report was sent, by the position its record will carry. In a row x runs through 3800
  // values before one returns, about 20 s at 192 a second.
  std::map<std::pair<int32_t, int32_t>, Clock::time_point> sent;
  std::vector<double> serial, usb;
  const int32_t usbY = tpx::bench::mapped(0, kUsbRow).second;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    tpx::raiseReaderPriority();
    std::string buffer;
    char chunk[4096];
    while (true) {
      pollfd p{recordFd, POLLIN, 0};
      ::poll(&p, 1, 20);
      // The descriptor is non-blocking: an empty FIFO gives -1 and one without writers gives 0.
      // The poll's 20 ms limit lets the loop notice done.
      const ssize_t n = ::read(recordFd, chunk, sizeof chunk);
      // Taken once per read, before parsing and locking, so that neither adds to the latency.
      const auto now = Clock::now();
      if (n <= 0) {
        // done ends the loop only when a read finds nothing, so records still in the FIFO are
        // taken first.
        if (done) break;
        continue;
      }
      buffer.append(chunk, static_cast<size_t>(n));
      // The erase stands in the loop's step so that continue drops the line too; a line without
      // its newline stays in the buffer for the next read.
      for (size_t nl; (nl = buffer.find('\n')) != std::string::npos; buffer.erase(0, nl + 1)) {
        long x = 0, y = 0;
        if (std::sscanf(buffer.c_str(), "mouse unit=%*u flags=0x%*x buttons=0x%*x data=%*u raw=%*u x=%ld y=%ld", &x,
                        &y) != 2)
          continue;
        std::lock_guard lock(mu);
        // Only the first record at a position counts: its entry is erased, and a further record
        // there finds none and is skipped.
        const auto it = sent.find({static_cast<int32_t>(x), static_cast<int32_t>(y)});
        if (it == sent.end()) continue;
        (y == usbY ? usb : serial).push_back(std::chrono::duration<double, std::micro>(now - it->second).count());
        sent.erase(it);
      }
    }
  });
  std::vector<std::thread> writers;
  for (const auto& [fd, row] : {std::pair{serialLine, kSerialRow}, std::pair{usbLine, kUsbRow}}) {
    writers.emplace_back([&, fd = fd, row = row] {
      tpx::raiseReaderPriority();
      const auto end = Clock::now() + std::chrono::seconds(seconds);
      auto next = Clock::now();
      for (int i = 0; Clock::now() < end; ++i) {
        const int x = 100 + (i * 7) % 3800;
        const auto r = tpx::bench::touchReport(x, row);
        {
          // The time is noted before the write, or the record could arrive ahead of its entry; the
          // lock is released first so that a slow write does not hold up the reader.
          std::lock_guard lock(mu);
          sent[tpx::bench::mapped(x, row)] = Clock::now();
        }
        (void)!::write(fd, r.data(), r.size());
        // Steps of 5208 us from the planned time, not from now, so that a late wake-up does not
        // lower the rate.
        next += std::chrono::microseconds(1000000 / kReportsPerSecond);
        std::this_thread::sleep_until(next);
      }
      auto lift = tpx::bench::touchReport(100, row);
      lift[0] = 0x80;
      (void)!::write(fd, lift.data(), lift.size());
    });
  }
  for (auto& w : writers) w.join();
  // Time for the last records to come through before done lets the reader leave.
  std::this_thread::sleep_for(300ms);
  done = true;
  reader.join();
  return {tpx::bench::percentiles(serial), tpx::bench::percentiles(usb)};
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string dir = tpx::bench::usePrivateFolder("/tmp/tpx-usb-bench-XXXXXX");
  if (dir.empty()) return 1;
  const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();

  tpx::PseudoTerminal pty;
  tpx::reg::Registry registry;
  if (!pty.open()) return 1;
  tpx::commap::assign(registry, pty.slavePath, 1);
  tpx::reg::setDword(registry, tpx::protocol::deviceKey(0), "COMPORT", 1);
  tpx::hid::SimulatedPort usbPort;
  std::string error;
  if (!usbPort.open(tpx::hid::simulatedFolder(), tpx::hid::kSimulatedVendorId, tpx::hid::kSimulatedProductId, "bench",
                    "", error)) {
    std::fprintf(stderr, "usb_link_bench: %s\n", error.c_str());
    return 1;
  }
  const std::string fifo = dir + "/records";
  ::mkfifo(fifo.c_str(), 0600);
  // Opened before the drivers start, so a reader is there when they open the FIFO; O_NONBLOCK lets
  // this open return without a writer.
  const int recordFd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  tpx::bench::Daemon serialDriver(bin, {"--allow-pty"}, fifo);
  tpx::bench::Daemon usbDriver(bin, {"--usb", "--simulated-hid"}, fifo);
  // Both controllers stay silent: each open's handshake runs its waits (about 0.65 s).
  std::this_thread::sleep_for(3s);

  // The idle cost is the difference of two readings taken before any touch is sent; the 10 s wait
  // is also the divisor in the printed rates.
  const auto serialBefore = tpx::bench::processCost(serialDriver.pid());
  const auto usbBefore = tpx::bench::processCost(usbDriver.pid());
  std::this_thread::sleep_for(10s);
  const auto serialIdle = tpx::bench::processCost(serialDriver.pid());
  const auto usbIdle = tpx::bench::processCost(usbDriver.pid());

  const Latencies l = measure(pty.master.get(), usbPort.line(), recordFd, seconds);

  const long hz = ::sysconf(_SC_CLK_TCK);
  const auto ms = [hz](long ticks) { return 1000.0 * static_cast<double>(ticks) / static_cast<double>(hz); };
  std::printf("%-62s %12s %12s\n", "measurement", "p50", "p99");
  std::printf("%-62s %12s %12s\n", std::string(62, '-').c_str(), "----------", "----------");
  std::printf("%-62s %9.1f us %9.1f us\n", "serial link, 192 reports/s (last byte -> record)", l.serial.p50,
              l.serial.p99);
  std::printf("%-62s %9.1f us %9.1f us\n", "USB link, 192 reports/s at the same time", l.usb.p50, l.usb.p99);
  std::printf("%-62s %12.1f\n", "serial driver wake-ups per second, 1 idle slot (10 s)",
              static_cast<double>(serialIdle.switches - serialBefore.switches) / 10.0);
  std::printf("%-62s %12.1f\n", "USB driver wake-ups per second, 1 idle USB controller (10 s)",
              static_cast<double>(usbIdle.switches - usbBefore.switches) / 10.0);
  std::printf("%-62s %9.0f ms\n", "USB driver CPU time over those 10 s", ms(usbIdle.cpuTicks - usbBefore.cpuTicks));
  // At the default 5 s each link sends about 960 reports; far lower counts mean the percentiles
  // rest on few matches.
  std::printf("(%zu serial and %zu USB reports matched to their records)\n", l.serial.count, l.usb.count);
  ::close(recordFd);
  usbPort.unplug();
  fs::remove_all(dir);
  return 0;
}
