/*
 * Carries out one registry command: a query, an add or a delete on a key or one of its values.
 * run() has parse() turn the arguments into Options, turns the key text into a KeyPath, and passes
 * both to the function for the verb. These functions write to the streams they are given and
 * return the exit status, 0 or 1. The registry is not touched before the arguments, the key name
 * and, for add, the data have been accepted.
 */
#include "tpxreg_command.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <istream>
#include <ostream>
#include <string_view>

#include "tpx/platform/printable.h"
#include "tpx/protocol/little_endian.h"

namespace tpx::tpxreg {
namespace {

using reg::Access;
using reg::Key;
using reg::Result;
using reg::ValueType;

constexpr const char* kUsage = R"(Usage:
  tpxreg query  KEY [/v NAME]
  tpxreg add    KEY [/v NAME] [/t TYPE] [/d DATA] [/f]
  tpxreg delete KEY [/v NAME] [/f]

KEY    ROOT\Subkey\...  where ROOT is HKLM, HKCU, HKEY_LOCAL_MACHINE or
       HKEY_CURRENT_USER (names are not case-sensitive). The kernel form
       \REGISTRY\Machine\... names the same keys as HKLM\....
/v     the value to query, add or delete; without /v the command acts on the key
       (query lists its values and subkeys, add creates it, delete removes it
       with everything below it).
/t     REG_DWORD, REG_SZ or REG_BINARY (default REG_SZ).
/d     the data: for REG_DWORD a decimal number or 0x and hexadecimal digits
       (0 to 4294967295); for REG_SZ the text; for REG_BINARY hexadecimal
       digits, two per byte.
/f     add: overwrite an existing value. delete: do not ask for confirmation.

The machine store is the file named by TPX_REGISTRY (default
/var/lib/tpx/registry.db), the user store the file named by TPX_USER_REGISTRY
(default $XDG_CONFIG_HOME/tpx/user.db). They are created on the first write.

Output (query): the key's full name, then one line per value
"    NAME    TYPE    DATA" (REG_DWORD as 0x and hexadecimal, REG_BINARY as
hexadecimal digits), a blank line, then the full names of the subkeys. Control
characters in names and data are shown escaped (\n, \r, \t, \xHH), a backslash
doubled only where it would otherwise start such an escape.

Examples:
  tpxreg add "HKLM\SYSTEM\CurrentControlSet\Control\Tpx\RS232\Device0" /v COMPORT /t REG_DWORD /d 3
  tpxreg query "HKLM\SYSTEM\CurrentControlSet\Control\Tpx\RS232\Device0"
  tpxreg delete "HKLM\SYSTEM\CurrentControlSet\Control\Tpx\RS232\Device0" /v COMPORT /f

Exit status: 0 on success, 1 on any error (a message starting "ERROR:" goes to stderr).
)";

// The has... flags tell an option that was left out from one given as an empty string: /v "" sets
// hasValue with an empty name, which printValue() shows as (Default).
struct Options {
  std::string verb;
  std::string key;
  bool hasValue = false;
  std::string value;
  bool hasType = false;
  ValueType type = ValueType::String;
  bool hasData = false;
  std::string data;
  bool force = false;
};

// Only arg is folded to lower case, so flag must be passed in lower case: "/V" matches "/v". The
// cast to unsigned char is needed because tolower() is undefined for negative char values.
bool isFlag(std::string_view arg, std::string_view flag) {
  if (arg.size() != flag.size()) return false;
  for (size_t i = 0; i < arg.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(arg[i])) != flag[i]) return false;
  return true;
}

// Parses the arguments; on failure writes one line to err and returns false.
bool parse(const std::vector<std::string>& args, Options& o, std::ostream& err) {
  // args must not be empty; run() checks that before calling.
  o.verb = args[0];
  for (char& c : o.verb) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (o.verb != "query" && o.verb != "add" && o.verb != "delete") {
    err << "ERROR: Invalid syntax. Unknown operation \"" << printable(args[0])
        << "\". Type \"tpxreg --help\" for usage.\n";
    return false;
  }
  if (args.size() < 2) {
    err << "ERROR: Invalid syntax. A key name is required. Type \"tpxreg --help\" for usage.\n";
    return false;
  }
  o.key = args[1];
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool takesArg = isFlag(a, "/v") || isFlag(a, "/t") || isFlag(a, "/d");
    // Checked before the branches below, which read args[++i] without a test of their own. For
    // "add KEY /v", i is 2 and the size 3, so the command is refused here.
    if (takesArg && i + 1 >= args.size()) {
      err << "ERROR: Invalid syntax. " << printable(a) << " needs an argument.\n";
      return false;
    }
    if (isFlag(a, "/v")) {
      o.hasValue = true;
      // The next argument is taken as it stands, even if it looks like a flag: "/v /f" names a
      // value "/f" and does not set force.
      o.value = args[++i];
    } else if (isFlag(a, "/t") && o.verb == "add") {
      o.hasType = true;
      if (!reg::parseTypeName(args[++i], o.type)) {
        err << "ERROR: Invalid type \"" << printable(args[i]) << "\". Use REG_DWORD, REG_SZ or REG_BINARY.\n";
        return false;
      }
    } else if (isFlag(a, "/d") && o.verb == "add") {
      o.hasData = true;
      o.data = args[++i];
    } else if (isFlag(a, "/f") && o.verb != "query") {
      o.force = true;
    } else {
      // Flags that are known but don't fit the verb end here too, such as /t with delete or /f
      // with query.
      err << "ERROR: Invalid syntax. Unexpected argument \"" << printable(a) << "\" for " << o.verb << ".\n";
      return false;
    }
  }
  // Tested after the loop because the options may come in any order, so /d may precede /v.
  if ((o.hasType || o.hasData) && !o.hasValue) {
    err << "ERROR: Invalid syntax. /t and /d need /v NAME.\n";
    return false;
  }
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accepts the text only if all of it is a number that fits 32 bits: "0x10" gives 16, while
// "4294967296" overflows and is refused. A bare "0x" keeps base 10 and fails at the x.
bool parseDword(std::string_view text, uint32_t& out) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  // from_chars stops quietly at the first character that is not a digit, so the end position must
  // be checked as well: "12z" would otherwise pass as 12.
  return ec == std::errc() && end == text.data() + text.size();
}

// Empty text is valid and gives no bytes, so add with REG_BINARY and no /d stores an empty value.
// On failure out may hold the bytes read so far.
bool parseBinary(std::string_view text, std::vector<uint8_t>& out) {
  if (text.size() % 2 != 0) return false;
  out.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = hexDigit(text[i]);
    const int lo = hexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    // The first digit is the high half: "3f" gives 3 * 16 + 15 = 63.
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return true;
}

std::string formatData(const reg::Value& v) {
  char buf[16];
  std::string text;
  switch (v.type) {
    case ValueType::Dword: {
      uint32_t d = 0;
      // The lowest byte comes first, matching appendU32() in add(): 03 01 00 00 gives 0x103. Data
      // shorter than four bytes reads as if padded with zeros, and bytes after the fourth are
      // ignored.
      for (size_t i = 0; i < v.data.size() && i < 4; ++i) d |= static_cast<uint32_t>(v.data[i]) << (8 * i);
      std::snprintf(buf, sizeof buf, "0x%x", d);
      return buf;
    }
    case ValueType::String:
      text.assign(v.data.begin(), v.data.end());
      // Cuts the text at the first NUL, which removes the terminator that add() appends. Data
      // stored without one is shown whole.
      if (const size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
      return text;
    case ValueType::Binary:
      for (uint8_t b : v.data) {
        // Two digits per byte, with a leading zero where needed, so the output can be passed back
        // through /d.
        std::snprintf(buf, sizeof buf, "%02X", b);
        text += buf;
      }
      return text;
  }
  return text;
}

void printValue(std::ostream& out, const std::string& name, const reg::Value& v) {
  out << "    " << (name.empty() ? "(Default)" : printable(name)) << "    " << reg::typeName(v.type) << "    "
      << printable(formatData(v)) << "\n";
}

int fail(std::ostream& err, Result r) {
  err << "ERROR: " << reg::describe(r) << "\n";
  return 1;
}

// Only an answer starting with y or Y agrees; an empty line or the end of input counts as no, so a
// script without input deletes nothing by accident.
bool confirm(std::ostream& out, std::istream& in, const std::string& what) {
  // The prompt has no line end, so it is flushed to be visible before the read waits.
  out << "Permanently delete the registry " << what << " (Yes/No)? " << std::flush;
  std::string answer;
  if (!std::getline(in, answer)) {
    out << "\n";
    return false;
  }
  return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

int query(const Options& o, const reg::KeyPath& path, reg::Registry& registry, std::ostream& out, std::ostream& err) {
  Key key;
  Result r = Key::open(registry, path, Access::Read, key);
  if (r != Result::Success) return fail(err, r);
  const std::string keyName = printable(key.fullName());
  out << keyName << "\n";
  if (o.hasValue) {
    reg::Value v;
    r = key.query(o.value, v);
    if (r != Result::Success) return fail(err, r);
    printValue(out, o.value, v);
    out << "\n";
    return 0;
  }
  std::string name;
  reg::Value v;
  // The index runs up until enumValue() stops returning Success. NoMoreItems is the normal end;
  // another result is an error, reported after the values already printed.
  for (uint32_t i = 0; (r = key.enumValue(i, name, v)) == Result::Success; ++i) printValue(out, name, v);
  if (r != Result::NoMoreItems) return fail(err, r);
  out << "\n";
  for (uint32_t i = 0; (r = key.enumSubkey(i, name)) == Result::Success; ++i)
    out << keyName << "\\" << printable(name) << "\n";
  return r == Result::NoMoreItems ? 0 : fail(err, r);
}

// The data is converted before the key is created, so a bad number or odd hexadecimal text leaves
// no new key behind. Without /v only the key is created.
int add(const Options& o, const reg::KeyPath& path, reg::Registry& registry, std::ostream& out, std::ostream& err) {
  std::vector<uint8_t> bytes;
  if (o.hasValue) {
    switch (o.type) {
      case ValueType::Dword: {
        uint32_t d = 0;
        // Without /d the number stored is 0.
        if (!parseDword(o.hasData ? o.data : "0", d)) {
          err << "ERROR: Invalid REG_DWORD data \"" << printable(o.data)
              << "\": use 0 to 4294967295 or 0x0 to 0xffffffff.\n";
          return 1;
        }
        protocol::appendU32(bytes, d);
        break;
      }
      case ValueType::String:
        bytes.assign(o.data.begin(), o.data.end());
        // Strings are stored with their terminating NUL: "abc" takes four bytes, and a missing /d
        // gives a single NUL.
        bytes.push_back(0);
        break;
      case ValueType::Binary:
        if (!parseBinary(o.data, bytes)) {
          err << "ERROR: Invalid REG_BINARY data \"" << printable(o.data)
              << "\": use hexadecimal digits, two per byte.\n";
          return 1;
        }
        break;
    }
  }
  Key key;
  Result r = Key::create(registry, path, Access::All, key);
  if (r != Result::Success) return fail(err, r);
  if (o.hasValue) {
    reg::Value existing;
    r = key.query(o.value, existing);
    if (r == Result::Success && !o.force) {
      err << "ERROR: Value " << printable(o.value) << " exists; it was left unchanged. Use /f to overwrite it.\n";
      return 1;
    }
    // FileNotFound is the expected answer for a new value. Other failures stop here, before set()
    // could write over something that could not be read.
    if (r != Result::Success && r != Result::FileNotFound) return fail(err, r);
    r = key.set(o.value, o.type, bytes);
    if (r != Result::Success) return fail(err, r);
  }
  out << "The operation completed successfully.\n";
  return 0;
}

int remove(const Options& o, const reg::KeyPath& path, reg::Registry& registry, std::ostream& out, std::ostream& err,
           std::istream& in) {
  if (o.hasValue) {
    Key key;
    Result r = Key::open(registry, path, Access::All, key);
    if (r != Result::Success) return fail(err, r);
    reg::Value v;
    // Looks the value up first, so a missing one is reported without asking the user to confirm.
    r = key.query(o.value, v);
    if (r != Result::Success) return fail(err, r);
    if (!o.force && !confirm(out, in, "value " + printable(o.value))) {
      out << "The operation was cancelled.\n";
      return 1;
    }
    r = key.deleteValue(o.value);
    if (r != Result::Success) return fail(err, r);
  } else {
    // A key is deleted through its parent, and a root has none. The check also keeps pop_back()
    // and back() below from running on an empty list.
    if (path.components.empty()) {
      err << "ERROR: A hive's root cannot be deleted.\n";
      return 1;
    }
    reg::KeyPath parentPath = path;
    parentPath.components.pop_back();
    Key parent;
    Result r = Key::open(registry, parentPath, Access::All, parent);
    Key target;
    // The target is opened to make sure it exists and to show its full name in the question; the
    // deletion itself goes through parent.
    if (r == Result::Success) r = parent.openSubkey(path.components.back(), Access::Read, target);
    if (r != Result::Success) return fail(err, r);
    if (!o.force && !confirm(out, in, "key " + printable(target.fullName()))) {
      out << "The operation was cancelled.\n";
      return 1;
    }
    // Removes the last component and what lies below it: for HKLM\A\B, parent is HKLM\A and B goes
    // with its subkeys.
    r = parent.deleteTree(path.components.back());
    if (r != Result::Success) return fail(err, r);
  }
  out << "The operation completed successfully.\n";
  return 0;
}

}  // namespace

void printUsage(std::ostream& out) { out << kUsage; }

int run(const std::vector<std::string>& args, reg::Registry& registry, std::ostream& out, std::ostream& err,
        std::istream& in) {
  if (args.empty()) {
    err << "ERROR: Invalid syntax. Type \"tpxreg --help\" for usage.\n";
    return 1;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "/?") {
    printUsage(out);
    return 0;
  }
  Options o;
  if (!parse(args, o, err)) return 1;
  reg::KeyPath path;
  if (!reg::parseKeyPath(o.key, path)) {
    err << "ERROR: Invalid key name \"" << printable(o.key) << "\". It must start with HKLM, HKCU, HKEY_LOCAL_MACHINE, "
        << "HKEY_CURRENT_USER or \\REGISTRY\\Machine, with no empty part.\n";
    return 1;
  }
  if (o.verb == "query") return query(o, path, registry, out, err);
  if (o.verb == "add") return add(o, path, registry, out, err);
  // parse() lets through just three verbs, so what remains here is delete. A verb added there
  // needs its own branch above, or it would delete.
  return remove(o, path, registry, out, err, in);
}

}  // namespace tpx::tpxreg
