// The library's message boxes are the program's: a box the library shows goes through the
// handler the program installed (a windowed program's QMessageBox), not to stderr, although
// the library carries a copy of the platform of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tpx/platform/desktop/message_box.h"
#include "tpx/platform/store/registry.h"
#include "tpx/protocol/registry_paths.h"
#include "tpx/testing/sandbox.h"
#include "tpxapi.h"

namespace tpx {
namespace {

TEST(SharedMessageBoxTest, TheLibrarysBoxesGoThroughTheProgramsHandler) {
  testing::Sandbox sandbox;
  {
    reg::Registry registry(sandbox.machineRegistry(), sandbox.userRegistry());
    reg::KeyPath app;
    ASSERT_TRUE(reg::parseKeyPath(protocol::kTpxAppKey, app));
    reg::Key key;
    ASSERT_EQ(reg::Key::create(registry, app, reg::Access::All, key), reg::Result::Success);
  }
  std::vector<std::string> shown;
  ui::setMessageBoxHandler([&](std::string_view text, std::string_view caption) {
    shown.push_back(std::string(caption) + ": " + std::string(text));
  });
  EXPECT_EQ(Get_Sound_Type(), 0);  // the key without its value: the library says so in a box
  ui::setMessageBoxHandler(nullptr);
  EXPECT_EQ(shown, (std::vector<std::string>{"Message: Error to Read Reg Value"}));
}

}  // namespace
}  // namespace tpx
