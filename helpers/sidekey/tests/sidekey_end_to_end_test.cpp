// The helper with the real driver daemon on the simulated controller: a tap on its button
// makes the next touch a right click and the driver's signal brings the button back to
// idle, and closing it while armed leaves the next touch an ordinary one; and the program
// Sidekey started and ended through the library, from the path the preference setter stored.
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "driver_on_simulator.h"
#include "library_driver.h"
#include "right_click_window.h"
#include "tpx/api/exported_library.h"
#include "tpx/platform/desktop/window_directory.h"
#include "tpx/platform/process/run_key.h"
#include "tpx/protocol/registry_paths.h"
#include "tpx/qt/windowed_program.h"
#include "tpxapi.h"

namespace tpx::sidekey {
namespace {

namespace fs = std::filesystem;
using testing::programPath;

// The buttons field of each pointer record after the first `skip` lines.
std::vector<std::string> buttonsAfter(const std::string& records, size_t skip) {
  std::vector<std::string> out;
  std::istringstream lines(records);
  std::string line;
  static const std::regex buttons(R"(buttons=(0x[0-9a-f]{4}))");
  for (size_t i = 0; std::getline(lines, line); ++i) {
    std::smatch m;
    if (i >= skip && std::regex_search(line, m, buttons) && m[1] != "0x0000") out.push_back(m[1]);
  }
  return out;
}

size_t lineCount(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// The running copies of `program` that use this test's store (its environment says so).
std::vector<int> runningCopies(const std::string& program, const std::string& store) {
  std::vector<int> pids;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    std::error_code e;
    if (!fs::equivalent(fs::read_symlink(entry.path() / "exe", e), program, e) || e) continue;
    std::ifstream env(entry.path() / "environ");
    const std::string text((std::istreambuf_iterator<char>(env)), std::istreambuf_iterator<char>());
    if (text.find("TPX_REGISTRY=" + store + '\0') != std::string::npos)
      pids.push_back(std::stoi(entry.path().filename().string()));
  }
  return pids;
}

}  // namespace

class SidekeyEndToEndTest : public QObject {
  Q_OBJECT

 public:
  SidekeyEndToEndTest(testing::Sandbox& sandbox, testing::DriverOnSimulator& driver)
      : sandbox_(sandbox), driver_(driver) {}

 private:
  static std::optional<uint32_t> manualRight(reg::Registry& registry) {
    uint32_t value = 0;
    if (reg::queryDword(registry, protocol::kTpxAppKey, protocol::kManualRightValue, value) != reg::Result::Success)
      return std::nullopt;
    return value;
  }
  static std::optional<std::string> runValue(reg::Registry& registry) {
    std::string value;
    if (reg::queryString(registry, runkey::kRunKey, protocol::kSidekeyRunValue, value) != reg::Result::Success)
      return std::nullopt;
    return value;
  }

 private slots:
  void initTestCase() { QVERIFY2(driver_.failure().empty(), driver_.failure().c_str()); }

  void aTapMakesTheNextTouchARightClickAndTheButtonComesBack() {
    api::ExportedLibrary exported;
    LibraryDriver library(exported);
    reg::Registry registry;
    RightClickWindow window(library, registry);
    window.show();
    auto* button = window.findChild<QPushButton*>("Button110");
    QVERIFY(button);
    const auto idle = RightClickWindow::picture(Picture::Idle).toImage();
    const auto shown = [button] { return button->icon().pixmap(QSize(kWindowSize, kWindowSize)).toImage(); };

    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(window.helper().armed());
    QCOMPARE(shown(), RightClickWindow::picture(Picture::Armed).toImage());

    const size_t before = lineCount(driver_.pointerRecords());
    QVERIFY(driver_.act("tap 3000 3000 80ms"));
    // Right down, right up, nothing else; then the right event brings the button back.
    QTRY_COMPARE_WITH_TIMEOUT(buttonsAfter(driver_.pointerRecords(), before),
                              (std::vector<std::string>{"0x0004", "0x0008"}), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!window.helper().armed(), 5000);
    QCOMPARE(shown(), idle);

    // Disarmed: the touch after that is an ordinary left click again.
    const size_t after = lineCount(driver_.pointerRecords());
    QVERIFY(driver_.act("tap 3000 3000 80ms"));
    QTRY_COMPARE_WITH_TIMEOUT(buttonsAfter(driver_.pointerRecords(), after),
                              (std::vector<std::string>{"0x0001", "0x0002"}), 5000);
  }

  void closingWhileArmedLeavesTheNextTouchALeftClick() {
    api::ExportedLibrary exported;
    LibraryDriver library(exported);
    reg::Registry registry;
    RightClickWindow window(library, registry);
    window.show();
    QTest::mouseClick(window.findChild<QPushButton*>("Button110"), Qt::LeftButton);
    QVERIFY(window.helper().armed());
    window.close();
    const size_t before = lineCount(driver_.pointerRecords());
    QVERIFY(driver_.act("tap 3000 3000 80ms"));
    QTRY_COMPARE_WITH_TIMEOUT(buttonsAfter(driver_.pointerRecords(), before),
                              (std::vector<std::string>{"0x0001", "0x0002"}), 5000);
  }

  // The driver crashes and starts again while the button is armed: the new driver knows
  // nothing of the arming, so the button goes back to idle by itself, and the next tap arms
  // the new driver, whose next touch is a right click.
  void armedWhenTheDriverRestartsItComesBackToIdleAndStaysUsable() {
    api::ExportedLibrary exported;
    LibraryDriver library(exported);
    reg::Registry registry;
    RightClickWindow window(library, registry);
    window.show();
    auto* button = window.findChild<QPushButton*>("Button110");
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(window.helper().armed());
    QVERIFY2(driver_.restartDaemon(), "the driver did not start again");
    QTRY_VERIFY_WITH_TIMEOUT(!window.helper().armed(), 10000);
    QCOMPARE(window.helper().picture(), Picture::Idle);

    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(window.helper().armed());
    const size_t before = lineCount(driver_.pointerRecords());
    QVERIFY(driver_.act("tap 3000 3000 80ms"));
    QTRY_COMPARE_WITH_TIMEOUT(buttonsAfter(driver_.pointerRecords(), before),
                              (std::vector<std::string>{"0x0004", "0x0008"}), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!window.helper().armed(), 5000);
  }

  void theLibraryStartsTheHelperFromItsPathAndEndsIt() {
    reg::Registry registry;
    {  // The Run key as installation leaves it.
      reg::KeyPath path;
      reg::parseKeyPath(runkey::kRunKey, path);
      reg::Key key;
      QCOMPARE(reg::Key::create(registry, path, reg::Access::All, key), reg::Result::Success);
    }
    const auto set = testing::runProgram(programPath("prefset"), {"-audio"});
    QCOMPARE(set.exitCode, 0);
    const std::string sidekey = programPath("Sidekey");
    QCOMPARE(manualRight(registry), std::optional<uint32_t>(0));

    QCOMPARE(Set_MRightClick_App(1), 1);
    QCOMPARE(runValue(registry), std::optional<std::string>(sidekey));
    QCOMPARE(Get_Manual_RightClick_Status(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(win::findWindow(std::string("RightClick"), std::string("RClick")).has_value(), 10000);
    QCOMPARE(manualRight(registry), std::optional<uint32_t>(1));
    QCOMPARE(runningCopies(sidekey, sandbox_.machineRegistry()).size(), size_t{1});

    QCOMPARE(Set_MRightClick_App(0), 1);
    QCOMPARE(runValue(registry), std::nullopt);
    QCOMPARE(manualRight(registry), std::optional<uint32_t>(0));
    QCOMPARE(Get_Manual_RightClick_Status(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(runningCopies(sidekey, sandbox_.machineRegistry()).empty(), 10000);
    QVERIFY(!win::findWindow(std::nullopt, std::string("RClick")).has_value());
  }

 private:
  testing::Sandbox& sandbox_;
  testing::DriverOnSimulator& driver_;
};

}  // namespace tpx::sidekey

int main(int argc, char** argv) {
  tpx::testing::Sandbox sandbox;
  tpx::testing::DriverOnSimulator driver(sandbox);
  tpx::qt::WindowedProgram program(argc, argv, "sidekey_end_to_end_test");
  tpx::sidekey::SidekeyEndToEndTest test(sandbox, driver);
  return QTest::qExec(&test, argc, argv);
}

#include "sidekey_end_to_end_test.moc"
