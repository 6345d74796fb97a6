// What the driver benchmarks share: percentiles, a five-byte touch report and where the
// driver maps it, and the daemon started with its records going to a FIFO.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "coordinate_mapping.h"
#include "tpx/platform/process/locations.h"

extern char** environ;

namespace tpx::bench {

// A new folder from `pattern` (ending in XXXXXX) made the root of this run's store, sockets and
// system folder; empty when it cannot be made.
inline std::string usePrivateFolder(std::string pattern) {
  if (!::mkdtemp(pattern.data())) return {};
  locations::usePrivateRoot(pattern);
  return pattern;
}

struct Percentiles {
  double p50 = 0, p99 = 0;
  size_t count = 0;
};

inline Percentiles percentiles(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], v.size()};
}

// A five-byte touch report (high bits first) of raw (x, y), touching.
inline std::array<uint8_t, 5> touchReport(int x, int y) {
  const int cx = x << 2, cy = y << 2;
  return {0xC0, static_cast<uint8_t>(cx >> 7), static_cast<uint8_t>(cx & 0x7F), static_cast<uint8_t>(cy >> 7),
          static_cast<uint8_t>(cy & 0x7F)};
}

// The absolute position the driver gives a raw point with default settings.
inline std::pair<int32_t, int32_t> mapped(int x, int y) {
  driver::TouchSample s;
  s.x = static_cast<uint16_t>(x);
  s.y = static_cast<uint16_t>(y);
  const auto p = driver::mapToAbsolute({}, s, driver::DisplayArea{});
  return {p.x, p.y};
}

// TpxRs232 from `bin` with `options`, its records to recordPath, its log dropped; ended by
// SIGTERM.
class Daemon {
 public:
  Daemon(const std::filesystem::path& bin, std::vector<std::string> options, const std::string& recordPath) {
    std::vector<std::string> args = {(bin / "TpxRs232").string(), "--pointer", "record:" + recordPath};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Daemon() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace tpx::bench
