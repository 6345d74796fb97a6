// Starting programs: command lines split as Windows splits them, program lookup, and
// start without waiting (a new process group, no zombie left behind), documents through
// xdg-open.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tpx::proc {

// Splits a command line the way Windows programs split theirs: blanks separate arguments,
// double quotes group, 2n backslashes before a quote give n backslashes and the quote
// toggles grouping, 2n+1 give n and a literal quote, other backslashes are literal.
// No shell is involved: nothing is expanded or substituted.
std::vector<std::string> splitCommandLine(std::string_view line);

// A program's path as a command line names it: in double quotes when it holds a blank or
// a tab, so that splitCommandLine gives it back whole.
std::string quoteProgramPath(const std::string& path);

// A program's command-line text: what follows the program name, its arguments joined by
// single spaces.
std::string commandLineText(int argc, const char* const* argv);

// The module file name: the running program's own full path (/proc/self/exe, resolved);
// empty when it cannot be read.
std::string ownProgramPath();

// Finds a program. A trailing ".exe" (any case) is dropped. A name with a '/' is used as
// it is; a bare name is looked for beside the calling program's executable, then in the
// absolute folders of PATH; never in the current folder. Only an executable regular file
// counts.
std::optional<std::string> findProgram(std::string_view name);
// Finds a system tool (xdg-open, systemctl) in the absolute folders of PATH only.
std::optional<std::string> findSystemProgram(std::string_view name);

struct StartOptions {
  bool newSession = false;            // setsid (a service); otherwise a new process group
  bool callersGroup = false;          // instead stays in the caller's group (Ctrl+C ends both)
  bool quietStdio = false;            // stdin, stdout and stderr on /dev/null
  std::string workingDir;             // empty: the caller's
  std::vector<std::string> extraEnv;  // NAME=VALUE added to (or replacing in) the caller's
  std::string errorLog;               // non-empty: standard error appended to this file
};

// Starts `program` (a path) with argv[0] = program and then `args`, in a process group of
// its own, with the caller's environment and no other open descriptor than 0, 1 and 2.
// It is not waited for: a detached thread reaps exactly that child, so no zombie stays and
// the caller's own children are left alone. The new process id, or -1 (error filled in).
int startProcess(const std::string& program, const std::vector<std::string>& args, const StartOptions& options = {},
                 std::string* error = nullptr);

// Opens a document or URL with the desktop's handler (xdg-open). False when it cannot run.
bool openDocument(const std::string& target);

}  // namespace tpx::proc
