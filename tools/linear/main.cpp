// Linear: measures the sensor's linearity on 5 or 9 points and stores it in the controller.
//   Linear -5 RS232_DEVICE0
#include "calibration_program.h"
#include "linear_help.h"
#include "program_support.h"
#include "startup.h"

int main(int argc, char** argv) {
  // Comes first so that a help or version request returns before a controller is looked up or
  // opened.
  if (const auto answered = tpx::answerHelpOrVersion(argc, argv, kProgramHelp, std::cout)) return *answered;
  using namespace tpx::tools;
  const CalibrationProgram program{
      Tool::Linear, "LINEAR", false,
      [](TouchLibrary& lib, RunContext context, Messages messages,
         const std::string& commandLine) -> std::variant<std::unique_ptr<CalibrationRun>, int> {
        auto started = startLinear(lib, commandLine, context.clock);
        // An int means a start-up check failed: its exit code is passed on and no run is built.
        if (const int* code = std::get_if<int>(&started)) return *code;
        const auto& s = std::get<LinearStart>(started);
        // The context is moved only now, because startLinear above still needed its clock.
        return std::make_unique<LinearityRun>(std::move(context), s.run, std::move(messages), s.pointCount);
      }};
  return runCalibrationProgram(argc, argv, program);
}
