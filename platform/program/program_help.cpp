/*
 * Matches the sole argument against two exact words, writes the answer to the caller's stream and
 * returns 0, or nothing.
 */
#include "tpx/program_help.h"

namespace tpx {

std::string_view systemVersion() { return TPX_VERSION; }

std::optional<int> answerHelpOrVersion(int argc, const char* const* argv, const ProgramHelp& help, std::ostream& out) {
  // argc counts the program name too: "prog --help x" gives 3 and is left alone.
  if (argc != 2 || argv[1] == nullptr) return std::nullopt;
  const std::string_view word = argv[1];
  if (word == "--version") {
    out << help.name << " (tpx) " << systemVersion() << "\n";
  } else if (word == "--help") {
    out << help.name << ": " << help.purpose << "\n\n";
    help.usage(out);
    out << "\n--help or --version alone on the command line prints this text or the version (" << systemVersion()
        << ").\nManual: man " << help.manSection << " " << help.name << "\n";
  } else {
    return std::nullopt;
  }
  // Nothing stays buffered if the caller exits abruptly.
  out.flush();
  return 0;
}

}  // namespace tpx
