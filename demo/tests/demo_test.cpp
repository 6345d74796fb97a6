// The main job end to end: the demo runs the real daemon on the simulated controller.
#include <gtest/gtest.h>

#include "tpx/testing/sandbox.h"

namespace {

TEST(DemoTest, NarratedSessionRunsEndToEnd) {
  const auto r = tpx::testing::runProgram(tpx::testing::programPath("tpxdemo"), {});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const char* line : {
           "controller <- Uu   reply: TPX-RS0100",
           "left button down at (960, 539) px  [record: buttons=0x0001 x=32775 y=32759]",
           "right button down at (1687, 131) px",
           "left and right buttons up at (1687, 131) px  [record: buttons=0x000a",
           "right event signalled",
           "Driver stopped (exit 0)",
       })
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

}  // namespace
