// The driver daemon measured as a user feels it: how long a touch report takes from the
// wire to a pointer record, how long a control request takes, and what an idle driver
// costs. Prints one table. Run by scripts/bench.sh.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "process_cost.h"
#include "record_latency.h"
#include "tpx/platform/control/control_device.h"
#include "tpx/platform/events/thread_priority.h"
#include "tpx/platform/ntstatus.h"
#include "tpx/platform/serial/pseudo_terminal.h"
#include "tpx/platform/serial/serial_port.h"
#include "tpx/platform/store/registry.h"
#include "tpx/protocol/registry_paths.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kSlots = 4;
constexpr int kReportsPerSecond = 192;  // five-byte reports on a 9600-baud 8N1 line

using tpx::bench::mapped;
using tpx::bench::Percentiles;
using tpx::bench::percentiles;
using tpx::bench::touchReport;

// Latency from the last byte of a report written to the line to its record read from the
// record FIFO, with all four slots streaming.
Percentiles measureLatency(std::array<tpx::PseudoTerminal, kSlots>& ptys, int recordFd, bool paced, int seconds) {
  std::mutex mu;
  std::map<std::pair<int32_t, int32_t>, Clock::time_point> sent;
  std::vector<double> latencies;
  std::atomic<bool> done{false};

  std::thread reader([&] {
    tpx::raiseReaderPriority();
    std::string buffer;
    char chunk[4096];
    while (true) {
      pollfd p{recordFd, POLLIN, 0};
      ::poll(&p, 1, 20);  // wakes as soon as a record is written
      const ssize_t n = ::read(recordFd, chunk, sizeof chunk);
      const auto now = Clock::now();
      if (n <= 0) {
        if (done) break;
        continue;
      }
      buffer.append(chunk, static_cast<size_t>(n));
      size_t nl;
      while ((nl = buffer.find('\n')) != std::string::npos) {
        long x = 0, y = 0;
        if (std::sscanf(buffer.c_str(), "mouse unit=%*u flags=0x%*x buttons=0x%*x data=%*u raw=%*u x=%ld y=%ld", &x,
                        &y) == 2) {
          std::lock_guard lock(mu);
          const auto it = sent.find({static_cast<int32_t>(x), static_cast<int32_t>(y)});
          if (it != sent.end()) {
            latencies.push_back(std::chrono::duration<double, std::micro>(now - it->second).count());
            sent.erase(it);
          }
        }
        buffer.erase(0, nl + 1);
      }
    }
  });

  std::vector<std::thread> writers;
  for (int s = 0; s < kSlots; ++s) {
    writers.emplace_back([&, s] {
      tpx::raiseReaderPriority();  // as the driver's readers: no preemption between stamp and write
      const int fd = ptys[static_cast<size_t>(s)].master.get();
      const int y = 300 + 900 * s;  // each slot its own row, so every record names its report
      const auto end = Clock::now() + std::chrono::seconds(seconds);
      auto next = Clock::now();
      for (int i = 0; Clock::now() < end; ++i) {
        const int x = 100 + (i * 7) % 3800;
        const auto r = touchReport(x, y);
        const auto key = mapped(x, y);
        {
          // Stamped just before the write (which returns once the last byte is on the
          // line), so the record can never come before its stamp.
          std::lock_guard lock(mu);
          sent[key] = Clock::now();
        }
        (void)!::write(fd, r.data(), r.size());
        if (paced) {
          next += std::chrono::microseconds(1000000 / kReportsPerSecond);
          std::this_thread::sleep_until(next);
        }
      }
      // Lift, so the next run starts a fresh touch.
      const auto lift = touchReport(100, y);
      uint8_t l[5];
      std::memcpy(l, lift.data(), 5);
      l[0] = 0x80;
      (void)!::write(fd, l, 5);
    });
  }
  for (auto& w : writers) w.join();
  std::this_thread::sleep_for(300ms);
  done = true;
  reader.join();
  return percentiles(latencies);
}

// The pseudo-terminals alone, the same four streams at the same pace: from the last byte
// written to the master until a reader blocked on the slave has the whole report.
Percentiles measurePtyAlone(int seconds) {
  std::array<tpx::PseudoTerminal, kSlots> ptys;
  std::mutex mu;
  std::vector<double> latencies;
  std::vector<std::thread> threads;
  for (auto& pty : ptys) {
    if (!pty.open()) return {};
    threads.emplace_back([&] {
      tpx::raiseReaderPriority();
      const auto end = Clock::now() + std::chrono::seconds(seconds);
      auto next = Clock::now();
      const auto r = touchReport(1000, 1000);
      while (Clock::now() < end) {
        const auto t0 = Clock::now();
        (void)!::write(pty.master.get(), r.data(), r.size());
        size_t got = 0;
        uint8_t buf[16];
        while (got < r.size()) {
          pollfd p{pty.slaveKeepAlive.get(), POLLIN, 0};
          ::poll(&p, 1, 100);
          const ssize_t n = ::read(pty.slaveKeepAlive.get(), buf, sizeof buf);
          if (n > 0) got += static_cast<size_t>(n);
        }
        {
          std::lock_guard lock(mu);
          latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        next += std::chrono::microseconds(1000000 / kReportsPerSecond);
        std::this_thread::sleep_until(next);
      }
    });
  }
  for (auto& t : threads) t.join();
  return percentiles(latencies);
}

Percentiles measureRoundTrip(int count) {
  tpx::ControlClient client;
  if (client.open("\\\\.\\TpxRs232D") != tpx::status::kSuccess) return {};
  std::vector<double> v;
  const uint8_t in[] = {0};
  uint8_t out[2];
  uint32_t n = 0;
  for (int i = 0; i < count; ++i) {
    const auto t0 = Clock::now();
    client.ioControl(0x220060, in, out, n);  // IOCTL_TOUCH_GET_VERSION
    v.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  return percentiles(v);
}

// The same message sizes over a bare SOCK_SEQPACKET pair with an echoing thread.
Percentiles measureBarePingPong(int count) {
  int sv[2];
  ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv);
  std::thread echo([&] {
    uint8_t buf[64];
    const uint8_t reply[10] = {};
    while (::recv(sv[1], buf, sizeof buf, 0) > 0) ::send(sv[1], reply, sizeof reply, MSG_NOSIGNAL);
  });
  std::vector<double> v;
  const uint8_t request[13] = {};
  uint8_t buf[64];
  for (int i = 0; i < count; ++i) {
    const auto t0 = Clock::now();
    ::send(sv[0], request, sizeof request, MSG_NOSIGNAL);
    ::recv(sv[0], buf, sizeof buf, 0);
    v.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  ::shutdown(sv[0], SHUT_RDWR);
  echo.join();
  ::close(sv[0]);
  ::close(sv[1]);
  return percentiles(v);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string dir = tpx::bench::usePrivateFolder("/tmp/tpx-bench-XXXXXX");
  if (dir.empty()) return 1;
  const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();

  std::array<tpx::PseudoTerminal, kSlots> ptys;
  tpx::reg::Registry registry;
  for (int s = 0; s < kSlots; ++s) {
    if (!ptys[static_cast<size_t>(s)].open()) return 1;
    tpx::commap::assign(registry, ptys[static_cast<size_t>(s)].slavePath, s + 1);
    tpx::reg::setDword(registry, tpx::protocol::deviceKey(static_cast<unsigned>(s)), "COMPORT",
                       static_cast<uint32_t>(s + 1));
  }
  const std::string fifo = dir + "/records";
  ::mkfifo(fifo.c_str(), 0600);
  const int recordFd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

  tpx::bench::Daemon daemon(bin, {"--allow-pty"}, fifo);
  // The controllers stay silent: the handshake runs its waits (about 0.65 s per slot) and
  // the slots come up with protocol type 0.
  std::this_thread::sleep_for(4s);

  const auto idleBefore = tpx::bench::processCost(daemon.pid());
  std::this_thread::sleep_for(10s);
  const auto idleAfter = tpx::bench::processCost(daemon.pid());

  const auto paced = measureLatency(ptys, recordFd, true, seconds);
  const int unpacedSeconds = std::max(1, seconds / 2);
  const auto unpaced = measureLatency(ptys, recordFd, false, unpacedSeconds);
  const auto ptyAlone = measurePtyAlone(seconds);
  const auto roundTrip = measureRoundTrip(20000);
  const auto bare = measureBarePingPong(20000);
  const auto after = tpx::bench::processCost(daemon.pid());

  const long hz = ::sysconf(_SC_CLK_TCK);
  std::printf("%-62s %12s %12s\n", "measurement", "p50", "p99");
  std::printf("%-62s %12s %12s\n", std::string(62, '-').c_str(), "----------", "----------");
  std::printf("%-62s %10.3f ms %10s\n", "wire time of one five-byte report at 9600 baud (the floor)", 50.0 / 9.6, "");
  std::printf("%-62s %9.1f us %9.1f us\n", "added latency, 4 slots x 192 reports/s (last byte -> record)", paced.p50,
              paced.p99);
  std::printf("%-62s %9.1f us %9.1f us\n", "  of which the pseudo-terminals alone (same load, no driver)", ptyAlone.p50,
              ptyAlone.p99);
  std::printf("%-62s %9.1f us %9.1f us\n", "added latency, 4 slots unpaced (as fast as the pty takes them)",
              unpaced.p50, unpaced.p99);
  std::printf("%-62s %12.0f\n", "  reports per second through the daemon, 4 slots unpaced",
              static_cast<double>(unpaced.count) / unpacedSeconds);
  std::printf("%-62s %9.1f us %9.1f us\n", "control request round trip (IOCTL_TOUCH_GET_VERSION)", roundTrip.p50,
              roundTrip.p99);
  std::printf("%-62s %9.1f us %9.1f us\n", "bare SOCK_SEQPACKET ping-pong, same sizes", bare.p50, bare.p99);
  std::printf("%-62s %12.1f\n", "daemon wake-ups per second, 4 open idle slots (10 s)",
              static_cast<double>(idleAfter.switches - idleBefore.switches) / 10.0);
  std::printf("%-62s %9.0f ms\n", "daemon CPU time over those 10 s",
              1000.0 * static_cast<double>(idleAfter.cpuTicks - idleBefore.cpuTicks) / static_cast<double>(hz));
  std::printf("%-62s %9ld kB\n", "daemon resident memory (after the runs)", after.rssKb);
  std::printf("(%zu paced and %zu unpaced reports matched to their records)\n", paced.count, unpaced.count);
  ::close(recordFd);
  fs::remove_all(dir);
  return 0;
}
