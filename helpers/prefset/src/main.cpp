// prefset: sets the system's first preferences in one go (meant to run once, at
// installation): the double-click time and area, the touch sound mode from its command line
// ("-buzzer" or "-audio"), the manual right click off, and where the right-click helper
// lives. No window, no output in normal use; the exit code is always 0.
#include <exception>

#include "preferences_setup.h"
#include "prefset_help.h"
#include "tpx/platform/desktop/double_click.h"
#include "tpx/platform/process/process.h"
#include "tpx/platform/store/registry.h"

namespace {

void run(int argc, const char* const* argv) {
  using namespace tpx;
  // Made at every start, before the command line is looked at.
  dblclick::storeTime(prefset::kDoubleClickTimeMs);
  dblclick::storeArea(prefset::kDoubleClickPixels, prefset::kDoubleClickPixels);
  dblclick::applyTimeToDesktop(prefset::kDoubleClickTimeMs);

  const std::string text = prefset::unquoted(proc::commandLineText(argc, argv));
  const std::string helper = prefset::helperPathBeside(proc::ownProgramPath());
  const auto mode = prefset::soundModeOf(text);
  if (!mode) return;
  reg::Registry registry;
  prefset::writePreferences(registry, *mode, helper);
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = tpx::answerHelpOrVersion(argc, argv, kProgramHelp, std::cout)) return *answered;
  try {
    run(argc, argv);
  } catch (const std::exception&) {
    // Nothing to report: the exit code says nothing either way.
  }
  return 0;
}
