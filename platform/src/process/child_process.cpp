/*
 * Starts a program as a child that its owner ends and reaps. ProcessStarter hands the id from
 * spawnProcess to a ProcessChild, which alone waits for it from then on: end() asks with SIGTERM
 * and returns the exit code, while destroying a child not yet ended kills it.
 */
#include "tpx/platform/process/child_process.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

#include "process/process_spawn.h"

namespace tpx::proc {
namespace {

class ProcessChild final : public Child {
 public:
  explicit ProcessChild(pid_t pid) : pid_(pid) {}
  ~ProcessChild() override {
    // Once reaped, the id may belong to another process, so no signal may be sent to it.
    if (ended_) return;
    ::kill(pid_, SIGKILL);
    waitForEnd();
  }
  int end() override {
    if (!ended_) {
      ::kill(pid_, SIGTERM);
      waitForEnd();
    }
    return exitCode_;
  }

 private:
  void waitForEnd() {
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {}
    ended_ = true;
    // An exit with 3 gives 3; death by a signal or a failed wait gives -1.
    exitCode_ = r == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  pid_t pid_;
  bool ended_ = false;
  int exitCode_ = -1;
};

class ProcessStarter final : public ChildStarter {
 public:
  std::unique_ptr<Child> start(const std::string& program, const std::vector<std::string>& args,
                               const StartOptions& options, std::string& error) override {
    const int pid = spawnProcess(program, args, options, &error);
    return pid > 0 ? std::make_unique<ProcessChild>(pid) : nullptr;
  }
};

}  // namespace

ChildStarter& ChildStarter::real() {
  static ProcessStarter starter;
  return starter;
}

}  // namespace tpx::proc
