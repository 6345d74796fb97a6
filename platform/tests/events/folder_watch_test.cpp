/*
 * Watches one folder while files in and around it are changed, and compares the reported names
 * with those expected. The descriptor tells whether something is waiting, and changed() hands over
 * the names and empties it, so every case checks the descriptor before and after that call.
 */
#include "tpx/platform/events/folder_watch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tpx/testing/sandbox.h"

namespace tpx {
namespace {

bool readable(int fd) {
  // A zero time-out makes this a look, not a wait: the change has to be pending by the time the
  // act returns.
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

void makeFile(const std::string& path) { std::ofstream(path) << "x"; }

TEST(FolderWatch, SaysWhichEntriesAppearedOrChangedModeAndNothingElse) {
  testing::Sandbox sandbox;
  const std::string dir = sandbox.path("watched");
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((dir + "/sub").c_str(), 0700), 0);
  makeFile(dir + "/present");
  makeFile(sandbox.path("outside"));

  struct Case {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> names;
  };
  // The cases share one folder and one watch and run in this order: the file removed near the end
  // is the one created first, and "outside" can be moved in just once. Two changes to one entry
  // give its name once, while subfolder contents, removals and writes to an existing file give
  // nothing.
  const Case cases[] = {
      {"a file created", [&] { makeFile(dir + "/made"); }, {"made"}},
      {"a mode changed", [&] { ::chmod((dir + "/present").c_str(), 0600); }, {"present"}},
      {"a file moved in", [&] { std::rename(sandbox.path("outside").c_str(), (dir + "/moved").c_str()); }, {"moved"}},
      {"one entry changed twice",
       [&] {
         makeFile(dir + "/twice");
         ::chmod((dir + "/twice").c_str(), 0600);
       },
       {"twice"}},
      {"a file in a subfolder", [&] { makeFile(dir + "/sub/inner"); }, {}},
      {"a file removed", [&] { std::remove((dir + "/made").c_str()); }, {}},
      {"a file written again", [&] { std::ofstream(dir + "/present", std::ios::app) << "y"; }, {}},
  };
  // Opened after the folder is filled, so the setup itself is not reported.
  const auto watch = FolderWatch::open(dir);
  ASSERT_TRUE(watch);
  for (const Case& c : cases) {
    c.act();
    EXPECT_EQ(readable(watch->fd()), !c.names.empty()) << c.what;
    EXPECT_EQ(watch->changed(), c.names) << c.what;
    EXPECT_FALSE(readable(watch->fd())) << c.what << ": taken";
  }
}

TEST(FolderWatch, AMissingFolderCannotBeWatched) {
  testing::Sandbox sandbox;
  EXPECT_FALSE(FolderWatch::open(sandbox.path("missing")));
  makeFile(sandbox.path("file"));
  // An existing path is not enough; it must be a folder.
  EXPECT_FALSE(FolderWatch::open(sandbox.path("file")));
}

}  // namespace
}  // namespace tpx
