// What the settings window starts outside itself: the system's tools, the outside wiring
// program "sensor", and its documents. Tools are started by name, not waited for, and a
// tool that is not installed is not reported; documents are opened with the desktop's
// handler, looked for in the current directory first, then in the installed data folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tpx::panel {

struct Launch {
  std::string program;     // a bare name, looked up as the platform looks up programs
  std::string parameters;  // one command-line text, split as a command line is
  friend bool operator==(const Launch&, const Launch&) = default;
};

Launch threePointCalibration(std::string_view controllerName);
// points: 5 or 9.
Launch linearityCalibration(int points, std::string_view controllerName);
Launch portScanner();
Launch monitorMatching();
Launch sensorWiring(std::string_view wiringSwitch);

inline constexpr const char* kCursorOffDocument = "Cursoroff.txt";
inline constexpr const char* kUserGuideDocument = "User Guide.pdf";
inline constexpr const char* kLicenseDocument = "License.txt";
// Where the documents are installed, from the folder of the program's executable.
inline constexpr const char* kDataDirFromProgram = "../share/tpx/panel";

// The places a document is looked for, in order.
std::vector<std::string> documentPlaces(std::string_view name, const std::string& currentDir,
                                        const std::string& programDir);

// The outside world of the window, so tests can see what it starts.
class Outside {
 public:
  virtual ~Outside() = default;
  virtual void start(const Launch& launch) = 0;
  virtual void openDocument(std::string_view name) = 0;
};

// The real one: the platform's program start and xdg-open.
class SystemOutside final : public Outside {
 public:
  void start(const Launch& launch) override;
  void openDocument(std::string_view name) override;
};

}  // namespace tpx::panel
