// The main job's hold on its driver, through a stand-in starter: what it starts, that it
// ends what it started, and that the driver's end decides the job's.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "demo.h"
#include "tpx/testing/sandbox.h"

namespace tpx::demo {
namespace {

// Starts the real daemon (the demo looks for it beside its own program, which here is the
// test), notes what was asked, and gives the driver's end the exit code the test chose.
class StandInStarter final : public proc::ChildStarter {
 public:
  struct Child final : proc::Child {
    std::unique_ptr<proc::Child> real;
    int exitCode;
    int* ends;
    int end() override {
      ++*ends;
      real->end();
      return exitCode;
    }
  };

  std::unique_ptr<proc::Child> start(const std::string& program, const std::vector<std::string>& args,
                                     const proc::StartOptions& options, std::string& error) override {
    program_ = std::filesystem::path(program).filename();
    args_ = args;
    errorLog_ = options.errorLog;
    if (refuse) {
      error = "cannot start " + program + ": refused";
      return nullptr;
    }
    auto child = std::make_unique<Child>();
    child->real = proc::ChildStarter::real().start(tpx::testing::programPath("TpxRs232"), args, options, error);
    child->exitCode = exitCode;
    child->ends = &ends;
    return child->real ? std::move(child) : nullptr;
  }

  bool refuse = false;
  int exitCode = 0;
  int ends = 0;
  std::string program_, errorLog_;
  std::vector<std::string> args_;
};

// Runs the demo in this process with its narration captured.
int runDemo(proc::ChildStarter& starter, std::string& narration) {
  std::ostringstream out;
  auto* previous = std::cout.rdbuf(out.rdbuf());
  const int code = run({}, starter);
  std::cout.rdbuf(previous);
  narration = out.str();
  return code;
}

TEST(DemoDriverTest, ADriverThatCannotStartEndsTheJobWithTheReason) {
  tpx::testing::Sandbox sandbox;
  StandInStarter starter;
  starter.refuse = true;
  std::string narration;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(runDemo(starter, narration), 1);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("refused"), std::string::npos);
  EXPECT_EQ(starter.program_, "TpxRs232");
  EXPECT_EQ(narration.find("Driver stopped"), std::string::npos) << narration;
}

// The driver is started with its pointer records in the job's folder and its log beside
// them, ended once at the end, and a driver that ends badly fails the job.
TEST(DemoDriverTest, TheDriverItStartedIsEndedOnceAndItsEndDecidesTheJob) {
  for (int driverExit : {0, 3}) {
    SCOPED_TRACE(driverExit);
    tpx::testing::Sandbox sandbox;
    StandInStarter starter;
    starter.exitCode = driverExit;
    std::string narration;
    EXPECT_EQ(runDemo(starter, narration), driverExit == 0 ? 0 : 1) << narration;
    EXPECT_EQ(starter.ends, 1);
    ASSERT_GE(starter.args_.size(), 3u);
    EXPECT_EQ(starter.args_[0], "--allow-pty");
    EXPECT_EQ(std::filesystem::path(starter.errorLog_).filename(), "TpxRs232.log");
    EXPECT_NE(narration.find("Driver stopped (exit " + std::to_string(driverExit) + ")"), std::string::npos)
        << narration;
  }
}

}  // namespace
}  // namespace tpx::demo
