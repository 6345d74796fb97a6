/*
 * Gives a test its own folder tree and runs other programs from it, either to their end with their
 * output captured or in the background with their output in files. Both ways start the child with
 * posix_spawn and report its end as one number, the exit code or 128 plus the signal. Background
 * processes are polled, never waited for without a limit except after SIGKILL. The file helpers
 * poll too, since a log may not exist yet when a test first looks for it.
 */
#include "tpx/testing/sandbox.h"

#include "tpx/platform/process/locations.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tpx::testing {

Sandbox::Sandbox() {
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/tpx-test-XXXXXX";
  // mkdtemp writes the final name over the X's in place, so it needs the string's own buffer and
  // the name is read back from there.
  if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = templ;
  locations::usePrivateRoot(dir_);
  ::setenv("XDG_RUNTIME_DIR", path("xdg-run").c_str(), 1);
  std::filesystem::create_directories(runtimeDir());
}

Sandbox::~Sandbox() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(dir_, ec);
}

namespace {

// argv for posix_spawn: the program, its arguments, a null.
std::vector<char*> argvOf(const std::string& program, const std::vector<std::string>& args) {
  // The pointers borrow the strings' memory, so `program` and `args` must outlive the spawn call.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

std::string programPath(const std::string& name) {
  const char* dir = std::getenv("TPX_BIN_DIR");
  if (dir && *dir) return std::string(dir) + "/" + name;
  // Test programs live in build/tests, the programs in build/bin.
  std::error_code ec;
  // The link names the running binary, whatever the current folder is: build/tests/a leads two
  // parents up to build, then down to build/bin.
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (self.parent_path().parent_path() / "bin" / name).string();
}

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& input) {
  int inPipe[2], outPipe[2], errPipe[2];
  // Close-on-exec leaves the child only the copies made by dup2 below. If it inherited the write
  // end of its own input, it would never see that input end.
  if (::pipe2(inPipe, O_CLOEXEC) || ::pipe2(outPipe, O_CLOEXEC) || ::pipe2(errPipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);

  auto argv = argvOf(program, args);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  // The child's ends are closed here whether or not the spawn worked. While this process held a
  // write end of the outputs, reading them would never reach the end.
  posix_spawn_file_actions_destroy(&actions);
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  // posix_spawn returns the error number itself, so a non-zero value means there is no child to
  // wait for.
  if (rc != 0) {
    ::close(inPipe[1]);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    throw std::runtime_error("cannot start " + program);
  }

  // Feed the input and drain both outputs together, so neither side can block the other.
  ProgramResult result;
  size_t written = 0;
  int inFd = inPipe[1];
  if (input.empty()) {
    ::close(inFd);
    inFd = -1;
  }
  bool outOpen = true, errOpen = true;
  // Runs until both outputs are closed, which is not the same as the child's exit: a grandchild
  // that inherited them keeps the loop going.
  while (outOpen || errOpen) {
    pollfd fds[3] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
    ::poll(fds, inFd >= 0 ? 3 : 2, -1);
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
      bool& open = i == 0 ? outOpen : errOpen;
      // POLLHUP can come without POLLIN; the read then returns 0, and that is what marks the
      // output as closed.
      if (!open || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0)
        open = false;
      else
        (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
    }
    if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = ::write(inFd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n <= 0 || written == input.size()) {
        ::close(inFd);
        inFd = -1;
      }
    }
  }
  // A child may close its outputs before it took all the input. It must see the input end here, or
  // the waitpid below could wait for good.
  if (inFd >= 0) ::close(inFd);
  ::close(outPipe[0]);
  ::close(errPipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // As in a shell, a child ended by SIGKILL (9) gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

BackgroundProgram::BackgroundProgram(const std::string& program, const std::vector<std::string>& args,
                                     const std::string& outPath, const std::string& errPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Appending keeps the text of an earlier run when a program is started again with the same
  // paths.
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  auto argv = argvOf(program, args);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  pid_ = pid;
}

BackgroundProgram::~BackgroundProgram() {
  // A process that was not waited for keeps its number, so the kill reaches this child and no
  // other. Waiting afterwards leaves no zombie.
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void BackgroundProgram::signal(int sig) const {
  // Once reaped, the number may belong to another process, so nothing is sent.
  if (!reaped_ && pid_ > 0) ::kill(pid_, sig);
}

bool BackgroundProgram::reap(int options) {
  if (reaped_) return true;
  int status = 0;
  // waitpid delivers a child's status just once, so it is stored for later calls. With WNOHANG it
  // returns 0 while the child runs, which counts as not reaped.
  if (::waitpid(pid_, &status, options) != pid_) return false;
  reaped_ = true;
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

// Asking has a side effect: a child that has ended is reaped here and its exit code kept for
// wait().
bool BackgroundProgram::running() { return !reap(WNOHANG); }

int BackgroundProgram::wait(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!reap(WNOHANG)) {
    // On a time-out the process goes on running; -1 cannot be an exit code, as those start at 0.
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return exitCode_;
}

std::string readFile(const std::string& path) {
  // A file that cannot be opened reads as empty, which lets callers poll for one that is still to
  // come.
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool waitForText(const std::string& path, const std::string& text, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The whole file is searched each time, so text from before the call counts as well.
  while (readFile(path).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace tpx::testing
