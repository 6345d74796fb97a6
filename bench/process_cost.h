// What a process has cost so far, read from /proc: context switches (its wake-ups, all
// threads, and per thread name), CPU time and resident memory. Two readings a time apart
// give the cost of that time.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace tpx::bench {

struct ProcessCost {
  long switches = 0;                             // voluntary and involuntary context switches of all threads
  std::map<std::string, long> switchesByThread;  // by thread name (comm)
  long cpuTicks = 0;
  long rssKb = 0;
};

inline ProcessCost processCost(pid_t pid) {
  namespace fs = std::filesystem;
  ProcessCost c;
  const fs::path proc = "/proc/" + std::to_string(pid);
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(proc / "task", ec)) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    std::ifstream status(task.path() / "status");
    std::string key;
    long value = 0;
    while (status >> key) {
      if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
        status >> value;
        c.switches += value;
        c.switchesByThread[name] += value;
      }
    }
  }
  std::ifstream stat(proc / "stat");
  std::string field;
  for (int i = 1; i <= 15 && stat >> field; ++i)
    if (i == 14 || i == 15) c.cpuTicks += std::stol(field);
  std::ifstream status(proc / "status");
  std::string key;
  while (status >> key)
    if (key == "VmRSS:") status >> c.rssKb;
  return c;
}

}  // namespace tpx::bench
