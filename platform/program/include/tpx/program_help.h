// What every program says about itself when asked with --help or --version alone, before it
// does anything else: no window, no store, no device, no runtime folder.
#pragma once

#include <optional>
#include <ostream>
#include <string_view>

namespace tpx {

struct ProgramHelp {
  std::string_view name;              // the program's file name
  std::string_view purpose;           // what it is for, in one line
  void (*usage)(std::ostream& out);   // its command line and options
  std::string_view manSection = "1";  // where its manual page lives
};

// "--help" or "--version" as the whole command line: the answer goes to `out` and the
// result is the exit status (0). Any other command line gives nothing and stays the
// program's own, read exactly as before.
std::optional<int> answerHelpOrVersion(int argc, const char* const* argv, const ProgramHelp& help, std::ostream& out);

// The version every program of the system carries.
std::string_view systemVersion();

}  // namespace tpx
