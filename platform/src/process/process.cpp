/*
 * Splits and builds command lines, finds programs and starts them. findProgram and
 * findSystemProgram differ in the folders they search but share findIn, which accepts only
 * executable regular files. spawnProcess prepares the environment, signals, process group and
 * descriptors of a new process and leaves reaping to its caller; startProcess adds a detached
 * thread that does the reaping.
 */
#include "tpx/platform/process/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "process/process_spawn.h"

extern char** environ;

namespace tpx::proc {
namespace fs = std::filesystem;

// Blanks separate arguments outside quotes, and backslashes are special only before a quote. An
// empty pair of quotes yields an empty argument, and an unclosed quote runs to the end of the
// line.
std::vector<std::string> splitCommandLine(std::string_view line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      size_t slashes = 0;
      while (i < line.size() && line[i] == '\\') ++slashes, ++i;
      if (i < line.size() && line[i] == '"') {
        // Each pair of backslashes before a quote gives one backslash, and an odd one left over
        // makes the quote literal. So a\\"b c" becomes the single argument a\b c, and \" becomes a
        // plain quote.
        arg.append(slashes / 2, '\\');
        if (slashes % 2) {
          arg.push_back('"');
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg.push_back('"');  // "" inside quotes is a literal quote
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(slashes, '\\');
        // After a run of backslashes the next character waits for another round, where it is first
        // tested as a possible blank that ends the argument.
        if (slashes == 0 && i < line.size()) arg.push_back(line[i++]);
      }
    }
    out.push_back(std::move(arg));
  }
  return out;
}

// Quotes are added only when there is a blank or tab, so that splitCommandLine gives the path back
// as one word.
std::string quoteProgramPath(const std::string& path) {
  return path.find_first_of(" \t") == std::string::npos ? path : "\"" + path + "\"";
}

// Leaves out argv[0] and adds no quotes, so the one argument "a b" and the two arguments a and b
// give the same text. With argc 0 or 1 the text is empty.
std::string commandLineText(int argc, const char* const* argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text.push_back(' ');
    text += argv[i];
  }
  return text;
}

// Empty when the link cannot be read; findProgram then searches PATH alone.
std::string ownProgramPath() {
  std::error_code ec;
  const auto self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.string();
}

namespace {

bool isProgram(const fs::path& p) {
  struct stat st {};
  // The regular file test is needed because folders usually carry the execute permission too. stat
  // follows links, so a link to a program counts as one.
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

namespace {

// A bare program name: ".exe" (any case) dropped; empty when nothing is left.
std::string bareName(std::string_view name) {
  std::string bare(name);
  // Tool.EXE becomes Tool, but a name that is just .exe is kept, as only longer names are cut.
  if (bare.size() > 4) {
    std::string ext = bare.substr(bare.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".exe") bare.resize(bare.size() - 4);
  }
  return bare;
}

// The folders of PATH that name a place: an empty or relative entry would mean the current
// folder, which is no place to look for programs.
std::vector<fs::path> pathFolders() {
  std::vector<fs::path> dirs;
  const char* path = std::getenv("PATH");
  std::string_view rest(path ? path : "");
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const auto dir = rest.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') dirs.emplace_back(std::string(dir));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return dirs;
}

std::optional<std::string> findIn(const std::vector<fs::path>& dirs, const std::string& bare) {
  if (bare.empty()) return std::nullopt;
  // A name with a slash is taken as a path and the folders are not searched. This also keeps an
  // absolute name from replacing dir in dir / bare below.
  if (bare.find('/') != std::string::npos) return isProgram(bare) ? std::optional(bare) : std::nullopt;
  for (const auto& dir : dirs)
    if (isProgram(dir / bare)) return (dir / bare).string();
  return std::nullopt;
}

}  // namespace

std::optional<std::string> findProgram(std::string_view name) {
  std::vector<fs::path> dirs;
  // The folder of the running program comes first, so a program installed beside it wins over one
  // of the same name in PATH.
  if (const auto self = ownProgramPath(); !self.empty()) dirs.push_back(fs::path(self).parent_path());
  const auto path = pathFolders();
  dirs.insert(dirs.end(), path.begin(), path.end());
  return findIn(dirs, bareName(name));
}

// Searches PATH alone and keeps a .exe ending, unlike findProgram.
std::optional<std::string> findSystemProgram(std::string_view name) { return findIn(pathFolders(), std::string(name)); }

int spawnProcess(const std::string& program, const std::vector<std::string>& args, const StartOptions& options,
                 std::string* error) {
  auto fail = [&](const std::string& what, int err) {
    if (error) *error = what + ": " + std::strerror(err);
    return -1;
  };
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    bool replaced = false;
    for (const auto& extra : options.extraEnv) {
      const auto eq = extra.find('=');
      // The comparison includes the equals sign, so an extra PATH=/x replaces the inherited PATH
      // but leaves PATHEXT alone. An extra entry without an equals sign replaces nothing.
      if (eq != std::string::npos && entry.substr(0, eq + 1) == std::string_view(extra).substr(0, eq + 1))
        replaced = true;
    }
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& extra : options.extraEnv) env.push_back(extra);
  std::vector<char*> envp, argv;
  // Pointers are taken only once env is complete: growing the vector moves its strings and could
  // leave earlier pointers dangling.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // Blocked and ignored signals pass through exec, so the child would otherwise start with
  // whatever this process blocks or ignores, SIGTERM or SIGPIPE for example.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.newSession) {
    flags |= POSIX_SPAWN_SETSID;
  } else if (!options.callersGroup) {
    // Group 0 means a new group led by the child, so a Ctrl-C at the terminal, which goes to the
    // foreground group, does not reach it.
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);

  // The actions run in the child in the order they are added: errorLog replaces the /dev/null
  // opened for descriptor 2, and is opened before the folder changes, so a relative log path
  // counts from the caller's folder.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.quietStdio) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  if (!options.errorLog.empty())
    posix_spawn_file_actions_addopen(&actions, 2, options.errorLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (!options.workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.workingDir.c_str());
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // no handle inheritance

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns its error code instead of setting errno, so rc goes to fail.
  return rc == 0 ? pid : fail("cannot start " + program, rc);
}

// Returns without waiting for the program to end. A program that ends quickly may already be
// reaped when the caller gets its id.
int startProcess(const std::string& program, const std::vector<std::string>& args, const StartOptions& options,
                 std::string* error) {
  const int pid = spawnProcess(program, args, options, error);
  if (pid < 0) return -1;
  // Reaps this child only: waitpid on its own pid never takes another child of the caller.
  std::thread([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
  }).detach();
  return pid;
}

// True means that the opener was started, not that the document was shown. Only PATH is searched
// for it, not the folder of this program.
bool openDocument(const std::string& target) {
  const auto opener = findSystemProgram("xdg-open");
  return opener && startProcess(*opener, {target}) > 0;
}

}  // namespace tpx::proc
