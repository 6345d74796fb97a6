// Test support: a private temporary directory with every location variable of the system
// pointed into it, and a way to run one of the built programs and collect what it printed.
#pragma once

#include <string>
#include <vector>

namespace tpx::testing {

class Sandbox {
 public:
  Sandbox();   // creates the directory and sets TPX_REGISTRY, TPX_USER_REGISTRY, ...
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

// A program running in the background, its output going to files; killed (SIGKILL) and
// reaped when the object goes, if it is still running.
class BackgroundProgram {
 public:
  BackgroundProgram(const std::string& program, const std::vector<std::string>& args, const std::string& outPath,
                    const std::string& errPath);
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  int pid() const { return pid_; }
  void signal(int sig) const;
  // Waits for the end; the exit code, 128 + signal, or -1 on time-out.
  int wait(int timeoutMs = 10000);
  // False once the program has ended (wait() then gives its code at once).
  bool running();

 private:
  bool reap(int options);

  int pid_ = -1;
  bool reaped_ = false;
  int exitCode_ = -1;
};

// The whole text of a file ("" when it cannot be read).
std::string readFile(const std::string& path);
// Waits until the file contains `text`; false on time-out.
bool waitForText(const std::string& path, const std::string& text, int timeoutMs = 10000);

}  // namespace tpx::testing
