// Anchora: three-point calibration of one controller on its display.
//   Anchora RS232_DEVICE0
#include "anchora_help.h"
#include "calibration_program.h"
#include "program_support.h"
#include "startup.h"

// Help and version requests are answered first, so they work while another Anchora is running and
// without a controller or a window.
int main(int argc, char** argv) {
  if (const auto answered = tpx::answerHelpOrVersion(argc, argv, kProgramHelp, std::cout)) return *answered;
  using namespace tpx::tools;
  const CalibrationProgram program{
      Tool::Anchora, "ANCHORA", true,
      [](TouchLibrary& lib, RunContext context, Messages messages,
         const std::string& commandLine) -> std::variant<std::unique_ptr<CalibrationRun>, int> {
        // The start-up checks give either an exit code, which is passed on unchanged and ends the
        // program, or the start data for the three-point run.
        auto started = startAnchora(lib, commandLine, readStoredBasePoint);
        if (const int* code = std::get_if<int>(&started)) return *code;
        const auto& s = std::get<AnchoraStart>(started);
        return std::make_unique<ThreePointRun>(std::move(context), s.run, std::move(messages), s.base);
      }};
  return runCalibrationProgram(argc, argv, program);
}
