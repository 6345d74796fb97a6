/*
 * Checks LibraryDriver against a fake touch library that records its calls as text, so a test
 * compares the whole list, order and arguments included. One test runs a table of controller lists
 * through reachDriver(); the other passes an event handle and an arming on. A fresh fake and
 * driver per case keep earlier calls out of the comparison.
 */
#include "library_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tpx/api/testing/fake_touch_library.h"

namespace tpx::sidekey {
namespace {

using Strings = std::vector<std::string>;

// The driver counts as reached when one listed controller opens; the handle is closed
// again at once, and the controllers after it are not asked.
TEST(LibraryDriverTest, ReachesTheDriverThroughTheFirstListedControllerThatOpens) {
  struct Case {
    const char* what;
    Strings listed;
    bool openFails;
    bool reached;
    Strings calls;
  };
  const std::string tooLong(32, 'X');  // no room for it with its terminating zero
  // Controllers are numbered from 1 and 32 is the room for a name, so 32 characters plus the zero
  // need 33 and do not fit. The second case expects handle 101, the second controller's, to be
  // closed.
  for (const Case& c : {
           Case{"the first opens",
                {"RS232_DEVICE0", "USB_DEVICE1"},
                false,
                true,
                {"GetExistControllers()", "GetControllerName(1,32)", "OpenController(RS232_DEVICE0)",
                 "CloseController(100)"}},
           Case{"a name that does not fit is passed over",
                {tooLong, "USB_DEVICE1"},
                false,
                true,
                {"GetExistControllers()", "GetControllerName(1,32)", "GetControllerName(2,32)",
                 "OpenController(USB_DEVICE1)", "CloseController(101)"}},
           Case{"none opens",
                {"RS232_DEVICE0", "USB_DEVICE1"},
                true,
                false,
                {"GetExistControllers()", "GetControllerName(1,32)", "OpenController(RS232_DEVICE0)",
                 "GetControllerName(2,32)", "OpenController(USB_DEVICE1)"}},
           Case{"nothing listed", {}, false, false, {"GetExistControllers()"}},
       }) {
    api::testing::FakeTouchLibrary library(c.listed);
    library.openFails = c.openFails;
    LibraryDriver driver(library);
    EXPECT_EQ(driver.reachDriver(), c.reached) << c.what;
    EXPECT_EQ(library.calls(), c.calls) << c.what;
  }
}

TEST(LibraryDriverTest, HandsTheRightEventAndTheArmingToTheLibrary) {
  api::testing::FakeTouchLibrary library;
  LibraryDriver driver(library);
  // 17 need not be a live event: only the recorded number is compared.
  driver.setManualRightEvent(17);
  driver.setManualRightClick(false);
  EXPECT_EQ(library.calls(), (Strings{"SetManualRightEvent(17)", "SetManualRightClick(0)"}));
}

}  // namespace
}  // namespace tpx::sidekey
