// Only regular files are read, and nothing else under the name can make the reader wait.
#include "tpx/platform/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tpx/testing/sandbox.h"

namespace tpx::files {
namespace {

TEST(RegularFileTest, ReadsRegularFilesOnlyAndAtMostTheBytesAsked) {
  testing::Sandbox sandbox;
  std::ofstream(sandbox.path("text")) << "0123456789";
  ASSERT_EQ(::mkfifo(sandbox.path("fifo").c_str(), 0600), 0);  // nobody writes it
  ASSERT_EQ(::mkdir(sandbox.path("folder").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(sandbox.path("text").c_str(), sandbox.path("link").c_str()), 0);
  struct Case {
    std::string path;
    size_t maxBytes;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {sandbox.path("text"), 100, "0123456789"},    {sandbox.path("text"), 4, "0123"},
      {sandbox.path("link"), 100, "0123456789"},    {sandbox.path("fifo"), 100, std::nullopt},
      {sandbox.path("folder"), 100, std::nullopt},  {"/dev/zero", 100, std::nullopt},
      {sandbox.path("missing"), 100, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(readRegularFile(c.path, c.maxBytes), c.text) << c.path;
}

}  // namespace
}  // namespace tpx::files
