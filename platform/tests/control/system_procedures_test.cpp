// OpenVxDHandle exists on the legacy platform only, and gives a handle only for an event.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "tpx/platform/control/system_procedures.h"
#include "tpx/platform/events/event.h"

namespace tpx {
namespace {

TEST(SystemProceduresTest, OpenVxDHandleIsFoundOnTheLegacyIdentityAlone) {
  EXPECT_EQ(findOpenVxDHandle(platformIdentity(nullptr)), nullptr);
  EXPECT_EQ(findOpenVxDHandle(platformIdentity("nt")), nullptr);
  EXPECT_NE(findOpenVxDHandle(platformIdentity("legacy")), nullptr);
}

TEST(SystemProceduresTest, OpenVxDHandleGivesTheEventsOwnHandleAndZeroForAnythingElse) {
  const auto open = findOpenVxDHandle(platformIdentity("legacy"));
  ASSERT_NE(open, nullptr);
  Event event(true, false);
  const auto fd = static_cast<uint32_t>(event.handle());
  EXPECT_EQ(open(fd), fd);
  const int file = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  EXPECT_EQ(open(static_cast<uint32_t>(file)), 0u);  // a descriptor, but no event
  ::close(file);
  EXPECT_EQ(open(0xFFFFFFFFu), 0u);
}

}  // namespace
}  // namespace tpx
