/*
 * Describes each outside tool as a program name with one parameter text, and carries out such
 * launches and document openings on the real system. Building a launch is separate from starting
 * it, so the descriptions can be compared without running anything.
 */
#include "outside.h"

#include <filesystem>

#include "tpx/platform/process/process.h"

namespace tpx::panel {

Launch threePointCalibration(std::string_view controllerName) { return {"Anchora.exe", std::string(controllerName)}; }

Launch linearityCalibration(int points, std::string_view controllerName) {
  // Nine points and a controller called "A" give "-9 A".
  return {"Linear.exe", "-" + std::to_string(points) + " " + std::string(controllerName)};
}

Launch portScanner() { return {"Portsift.exe", ""}; }
Launch monitorMatching() { return {"Screenpair.exe", ""}; }
Launch sensorWiring(std::string_view wiringSwitch) { return {"sensor.exe", std::string(wiringSwitch)}; }

std::vector<std::string> documentPlaces(std::string_view name, const std::string& currentDir,
                                        const std::string& programDir) {
  const std::filesystem::path file(name);
  // With the program in /opt/bin, the second place for License.txt is
  // /opt/share/tpx/panel/License.txt, the ".." being resolved as text without touching the disk.
  return {(std::filesystem::path(currentDir) / file).string(),
          (std::filesystem::path(programDir) / kDataDirFromProgram / file).lexically_normal().string()};
}

void SystemOutside::start(const Launch& launch) {
  const auto program = proc::findProgram(launch.program);
  if (!program) return;  // a tool that is not installed is not reported
  proc::startProcess(*program, proc::splitCommandLine(launch.parameters));
}

void SystemOutside::openDocument(std::string_view name) {
  // Taking an error code keeps a failed lookup from throwing; a place that cannot be checked is
  // passed over.
  std::error_code ec;
  const auto current = std::filesystem::current_path(ec);
  const std::filesystem::path self(proc::ownProgramPath());
  for (const auto& place : documentPlaces(name, current.string(), self.parent_path().string())) {
    if (std::filesystem::is_regular_file(place, ec)) {
      proc::openDocument(place);
      // Only the first match opens, so a copy in the current directory wins over the installed
      // one.
      return;
    }
  }
}

}  // namespace tpx::panel
