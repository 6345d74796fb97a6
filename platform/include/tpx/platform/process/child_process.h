// A program started for the length of a run and ended by the program that started it (the
// main job's driver), which waits for it and reads its exit code; unlike startProcess
// (tpx/platform/process/process.h), nothing reaps it behind the starter's back.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tpx/platform/process/process.h"

namespace tpx::proc {

class Child {
 public:
  virtual ~Child() = default;  // one still running is killed (SIGKILL) and waited for
  // Asks it to end (SIGTERM) and waits until it has; its exit code, or -1 when a signal
  // ended it. Once ended, later calls give the same.
  virtual int end() = 0;
};

class ChildStarter {
 public:
  virtual ~ChildStarter() = default;
  // Starts `program` (a path) with `args` and `options` as startProcess does (default
  // signal mask, only descriptors 0 to 2); null with the reason when it cannot.
  virtual std::unique_ptr<Child> start(const std::string& program, const std::vector<std::string>& args,
                                       const StartOptions& options, std::string& error) = 0;

  // Real processes; lives for the whole program.
  static ChildStarter& real();
};

}  // namespace tpx::proc
