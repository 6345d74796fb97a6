// Text from the store or the command line, made safe to print as part of one line: a
// name holding a newline or an escape sequence must not forge output lines or drive the
// terminal.
#pragma once

#include <string>
#include <string_view>

namespace tpx {

// Control characters (0x00 to 0x1F and 0x7F) become \n, \r, \t or \xHH (two lower-case
// hexadecimal digits). A backslash is written doubled only where it would otherwise read
// as the start of such an escape: before n, r, t, x, another backslash or a control
// character. Everything else, bytes above 0x7F included, is kept, so registry paths such
// as HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet print as they are.
std::string printable(std::string_view text);

}  // namespace tpx
