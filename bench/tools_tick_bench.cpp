// The full-screen tools' own work on one timer tick, against the 200 ms period of the
// target timer: the real run logic, the real API library on the driver daemon and the
// simulated controller, and the real calibration window (drawn on Qt's offscreen platform,
// 1920 x 1080). Prints one table. Run by scripts/bench.sh.
#include <QApplication>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "calibration_run.h"
#include "calibration_window.h"
#include "driver_on_simulator.h"
#include "tool_painting.h"
#include "tpx/api/exported_library.h"
#include "tpx/testing/manual_clock.h"
#include "tpx/testing/recording_player.h"
#include "tpxapi.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
  double p50 = 0, p99 = 0, max = 0;
};

Figures measure(const std::function<void()>& work, int runs) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    work();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back()};
}

void row(const char* what, const Figures& f) {
  std::printf("| %-58s | %7.3f | %7.3f | %7.3f |\n", what, f.p50, f.p99, f.max);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  tpx::testing::Sandbox sandbox;
  tpx::testing::DriverOnSimulator driver(sandbox);
  if (!driver.failure().empty()) {
    std::fprintf(stderr, "%s\n", driver.failure().c_str());
    return 1;
  }
  QApplication app(argc, argv);
  using namespace tpx::tools;
  constexpr int kWidth = 1920, kHeight = 1080;
  const BasePoint kBase{3968, 128};
  tpx::api::ExportedLibrary lib;
  if (lib.existControllers() != 1) return 1;
  const int32_t handle = lib.openController("RS232_DEVICE0");
  CalibrationWindow window(lib, false);
  tpx::testing::RecordingPlayer player;
  tpx::testing::ManualClock virtualTime;  // the touched ticks' pauses cost nothing here
  ThreePointRun run({lib, window, player, virtualTime}, RunStart{handle, kDrawingMode, 1},
                    builtInMessages(Tool::Anchora), kBase);
  window.setRun(&run);
  window.setGeometry(0, 0, kWidth, kHeight);
  window.show();
  lib.setCalibrationPoint(handle, 0);
  constexpr int kRuns = 500;

  std::printf("| one tick's work (ms), %d runs; the target timer's period is 200 ms | p50 | p99 | max |\n", kRuns);
  std::printf("|---|---|---|---|\n");
  // The offscreen platform paints nothing that is not asked for: the drawing is measured by
  // rendering the window into an image, as its paint event draws it on a screen.
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  const Pixel first = pixelOf(threePointTarget(0, kBase), kWidth, kHeight);
  const QRect firstSquare = targetBounds(first.x, first.y);
  row("flash tick: GetCalibrationData, the target marked", measure([&] { run.onTargetTick(); }, kRuns));
  row("the target's square painted (texts, marks)",
      measure([&] { window.render(&image, QPoint(), QRegion(firstSquare)); }, kRuns));
  row("lift tick's library calls: GetCalibrationData, IsPenUp, arm next", measure(
                                                                              [&] {
                                                                                RawPoint p;
                                                                                lib.calibrationData(handle, p);
                                                                                lib.isPenUp(handle);
                                                                                lib.setCalibrationPoint(handle, 1);
                                                                              },
                                                                              kRuns));
  row("whole window painted (the state change, each countdown step)", measure([&] { window.render(&image); }, kRuns));
  lib.setCalibrationPoint(handle, 255);
  lib.closeController(handle);
  return 0;
}
