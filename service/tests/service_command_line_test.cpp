/*
 * Feeds argument lists to runCommandLine and checks its three outlets: the returned exit code, the
 * message boxes, and the service entry in the registry. An empty optional means the arguments hold
 * no known option and the program should go on as the service. Message boxes are caught by a
 * handler and collected as "caption: text", so a test clears them between steps to see only what
 * the next option says.
 */
#include "service_command_line.h"

#include <gtest/gtest.h>

#include "tpx/platform/desktop/message_box.h"
#include "tpx/platform/process/services.h"
#include "tpx/testing/sandbox.h"

namespace tpx::service {
namespace {

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler captures this fixture, so TearDown has to remove it before the fixture is
    // destroyed; a later message box would otherwise write into a dead object.
    ui::setMessageBoxHandler([this](std::string_view text, std::string_view caption) {
      boxes.push_back(std::string(caption) + ": " + std::string(text));
    });
  }
  void TearDown() override { ui::setMessageBoxHandler({}); }
  std::optional<int> run(std::vector<std::string> args) { return runCommandLine(args, context); }
  // Opens the manager and the service afresh on each call, so the answer comes from the registry
  // and not from a handle a test still holds.
  bool installed() {
    svc::ServiceManager manager;
    svc::Service service;
    return svc::ServiceManager::open(registry, reg::Access::Read, manager) == svc::Error::Success &&
           manager.openService("Halvane Service", service) == svc::Error::Success;
  }

  tpx::testing::Sandbox sandbox;
  reg::Registry registry;
  // A program that is no service: the start after installing fails, and is ignored.
  CommandLineContext context{registry, "Halvane Service", 1, 0, "/bin/true"};
  std::vector<std::string> boxes;
};

TEST_F(CommandLineTest, InstallsDescribesAndRemovesTheService) {
  // Removing a service that is not there counts as success.
  EXPECT_EQ(run({"-u"}), 0);
  EXPECT_TRUE(boxes.empty()) << "removing what is not installed says nothing";

  EXPECT_EQ(run({"-v"}), 0);
  EXPECT_EQ(boxes,
            std::vector<std::string>{"Query Version: Halvane Service Version 1.0\nThe service is not installed\n"});

  boxes.clear();
  // Options match in either case: "-I" installs here and "-V" below asks for the version.
  EXPECT_EQ(run({"-I"}), 0);
  EXPECT_TRUE(boxes.empty());
  ASSERT_TRUE(installed());
  svc::ServiceManager manager;
  svc::Service service;
  svc::Config config;
  ASSERT_EQ(svc::ServiceManager::open(registry, reg::Access::Read, manager), svc::Error::Success);
  ASSERT_EQ(manager.openService("Halvane Service", service), svc::Error::Success);
  ASSERT_EQ(service.queryConfig(config), svc::Error::Success);
  EXPECT_EQ(config.start, svc::kAutoStart);
  EXPECT_EQ(config.imagePath, "/bin/true");
  EXPECT_EQ(config.displayName, "Halvane Service");
  // Installing also creates a key of the service's own under SOFTWARE, apart from its entry with
  // the manager.
  reg::KeyPath own;
  reg::Key key;
  reg::parseKeyPath("HKLM\\SOFTWARE\\Halvane Service", own);
  EXPECT_EQ(reg::Key::open(registry, own, reg::Access::Read, key), reg::Result::Success);

  // A second install changes the message but not the exit code, which stays 0.
  EXPECT_EQ(run({"-i"}), 0);
  EXPECT_EQ(boxes, std::vector<std::string>{"Had installed: Halvane Service is already installed\n"});

  boxes.clear();
  // Only the first argument selects the action; what follows is passed over.
  EXPECT_EQ(run({"-V", "ignored"}), 0);
  EXPECT_EQ(boxes, std::vector<std::string>{
                       "Query Version: Halvane Service Version 1.0\nThe service is currently installed\n"});

  boxes.clear();
  EXPECT_EQ(run({"-u"}), 0);
  EXPECT_TRUE(boxes.empty());
  // The entry is gone at once, although `service` above was opened before the removal and is still
  // in scope.
  EXPECT_FALSE(installed());
}

TEST_F(CommandLineTest, APathWithABlankIsQuotedInTheServiceKey) {
  // run() passes the context at each call, so a change made here counts for the next one.
  context.programPath = "/opt/my tools/touchsvc";
  run({"-i"});
  svc::ServiceManager manager;
  svc::Service service;
  svc::Config config;
  svc::ServiceManager::open(registry, reg::Access::Read, manager);
  ASSERT_EQ(manager.openService("Halvane Service", service), svc::Error::Success);
  ASSERT_EQ(service.queryConfig(config), svc::Error::Success);
  // The quotes are part of the stored value and mark where the program path ends; "/bin/true" in
  // the test above has no blank and is stored bare.
  EXPECT_EQ(config.imagePath, "\"/opt/my tools/touchsvc\"");
}

TEST_F(CommandLineTest, AnythingElseRunsAsTheService) {
  // The empty list is the plain start, and "v" without its dash is not taken as an option.
  for (auto args : std::vector<std::vector<std::string>>{{}, {"-x"}, {"--help"}, {"-s"}, {"v"}})
    EXPECT_EQ(run(args), std::nullopt) << (args.empty() ? "" : args[0]);
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
}  // namespace tpx::service
