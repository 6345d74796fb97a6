/*
 * Tables of command lines run through the two parsers, with no library behind them. Each parser
 * returns either what it found or the bad command line code, so a row names one or the other.
 * Whether the controller exists is not decided here.
 */
#include "command_line.h"

#include <gtest/gtest.h>

namespace tpx::tools {
namespace {

// Leading blanks are dropped and the rest is kept whole. The prefix may stand anywhere, so "-x
// RS232_DEVICE0" passes, but its case must match.
TEST(CommandLine, Anchora) {
  struct Case {
    std::string line;
    std::variant<std::string, int> result;
  };
  for (const Case& c : {
           Case{"RS232_DEVICE1", std::string("RS232_DEVICE1")},
           Case{"   USB_DEVICE2", std::string("USB_DEVICE2")},
           Case{"RS232_DEVICE1 ", std::string("RS232_DEVICE1 ")},  // found nowhere later: -3
           Case{"-x RS232_DEVICE0", std::string("-x RS232_DEVICE0")},
           Case{"rs232_device1", exit_code::kBadCommandLine},
           Case{"COM1", exit_code::kBadCommandLine},
           Case{"", exit_code::kBadCommandLine},
       })
    EXPECT_EQ(parseAnchoraCommandLine(c.line), c.result) << c.line;
}

// The name is cut one character after its prefix, so "xRS232_DEVICE12" gives RS232_DEVICE1. -5
// wins over -9, and RS232 over USB, whatever their order in the line.
TEST(CommandLine, Linear) {
  struct Case {
    std::string line;
    std::variant<LinearArguments, int> result;
  };
  for (const Case& c : {
           Case{"-5 RS232_DEVICE1", LinearArguments{5, "RS232_DEVICE1"}},
           Case{"-9 USB_DEVICE2", LinearArguments{9, "USB_DEVICE2"}},
           Case{"RS232_DEVICE0 -9 -5", LinearArguments{5, "RS232_DEVICE0"}},
           Case{"-9 xRS232_DEVICE12 more", LinearArguments{9, "RS232_DEVICE1"}},
           Case{"-9 USB_DEVICE3 RS232_DEVICE0", LinearArguments{9, "RS232_DEVICE0"}},
           Case{"-9 RS232_DEVICE", LinearArguments{9, "RS232_DEVICE"}},  // no such controller later
           Case{"RS232_DEVICE0", exit_code::kBadCommandLine},
           Case{"-5", exit_code::kBadCommandLine},
           Case{"-7 RS232_DEVICE0", exit_code::kBadCommandLine},
           Case{"", exit_code::kBadCommandLine},
       })
    EXPECT_EQ(parseLinearCommandLine(c.line), c.result) << c.line;
}

}  // namespace
}  // namespace tpx::tools
