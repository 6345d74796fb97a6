/*
 * Pins how safeFileName maps a free-form name to one lower-case path component, with escapes for
 * separators and a leading dot and a 48-byte cap on long names.
 */
#include <gtest/gtest.h>

#include "tpx/platform/safe_name.h"

namespace tpx {
namespace {

// Only a leading dot is escaped, so ".." becomes "%2E." and the later dots in "../../etc/passwd"
// stay as they are.
TEST(SafeFileName, KeepsPlainNamesFoldedAndEscapesTheRest) {
  struct Case {
    const char* name;
    const char* file;
  } cases[] = {
      {"Halvane Service", "halvane%20service"},
      {"TpxTest_1-a.b", "tpxtest_1-a.b"},
      {"..", "%2E."},
      {".hidden", "%2Ehidden"},
      {"../../etc/passwd", "%2E.%2F..%2Fetc%2Fpasswd"},
      {"a\\b", "a%5Cb"},
      {"", "%"},
  };
  for (const auto& c : cases) EXPECT_EQ(safeFileName(c.name), c.file) << c.name;
}

TEST(SafeFileName, LongNamesStayShortAndDistinctAndNeverLeaveTheFolder) {
  // a and b differ only in their last character, so cutting them short without any further mark
  // would make them collide.
  const std::string a(300, 'x'), b = std::string(299, 'x') + "y";
  for (const auto& name : {a, b, std::string(200, '/'), std::string(100, '.')}) {
    const auto file = safeFileName(name);
    EXPECT_LE(file.size(), 48u);
    EXPECT_EQ(file.find('/'), std::string::npos);
    EXPECT_NE(file[0], '.');
  }
  EXPECT_NE(safeFileName(a), safeFileName(b));
  EXPECT_EQ(safeFileName(a), safeFileName(std::string(300, 'X')));  // case does not matter
}

}  // namespace
}  // namespace tpx
