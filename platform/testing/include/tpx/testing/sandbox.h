// Test support: a private temporary directory with every location variable of the system
// pointed into it, and a way to run one of the built programs and collect what it printed.
#pragma once

#include <string>
#include <vector>

namespace tpx::testing {

class Sandbox {
 public:
  Sandbox();  // creates the directory and sets TPX_REGISTRY, TPX_USER_REGISTRY, ...
  ~Sandbox();  // removes the directory
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string machineRegistry() const { return path("registry.db"); }
  std::string userRegistry() const { return path("user.db"); }
  std::string runtimeDir() const { return path("run"); }

 private:
  std::string dir_;
};

struct ProgramResult {
  int exitCode = -1;  // 128 + signal number when killed by a signal
  std::string out;
  std::string err;
};

// Path of a built program (TPX_BIN_DIR, set by the test registration).
std::string programPath(const std::string& name);

// Runs a program to completion with the given arguments and standard input.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input = "");

}  // namespace tpx::testing
