/*
 * Pins what the registry store promises: paths are parsed into a hive and components, a Registry
 * opens or creates keys from them, and Key handles set, query, enumerate and delete values.
 * RegistryTest is parameterised and runs on both the SQLite files and the in-memory hives, so what
 * it asserts must hold for both. RegistryFileTest covers what needs a real file: creation on first
 * write, foreign or damaged files, permissions and writes from other connections. In the
 * enumeration tests the order of calls matters, because a walk can carry on from its last step.
 */
#include "tpx/platform/store/registry.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>

#include <sqlite3.h>

#include <cstdio>
#include <functional>

#include "tpx/testing/sandbox.h"

namespace tpx::reg {
namespace {

// Returns a value, so it cannot use a fatal assertion: a bad path is recorded as a failure and the
// test goes on.
KeyPath path(const std::string& text) {
  KeyPath p;
  EXPECT_TRUE(parseKeyPath(text, p)) << text;
  return p;
}

// The registry's semantics, run on the SQLite hives and on the in-memory ones.
enum class Backend { File, Memory };

class RegistryTest : public ::testing::TestWithParam<Backend> {
 protected:
  testing::Sandbox sandbox;
  // GetParam can be used in a member initialiser because googletest sets the parameter before it
  // constructs the fixture. The sandbox has to be declared above, as its paths are read here.
  std::unique_ptr<Registry> owned = GetParam() == Backend::Memory
                                        ? std::make_unique<Registry>(InMemory{})
                                        : std::make_unique<Registry>(sandbox.machineRegistry(), sandbox.userRegistry());
  Registry& registry = *owned;

  // Creates the missing keys along the path too, so tests can name a deep key straight away.
  Key create(const std::string& text) {
    Key k;
    EXPECT_EQ(Key::create(registry, path(text), Access::All, k), Result::Success) << text;
    return k;
  }
};

TEST(KeyPathTest, AcceptsRootsAndKernelFormRejectsMalformedPaths) {
  struct Case {
    const char* text;
    bool ok;
    Hive hive;
    size_t parts;
  };
  // The last column counts the components after the root, so the kernel form ending in Control\Tpx
  // has 4. One trailing backslash is dropped, but two leave an empty component and the path is
  // refused. Hive and count are not looked at in rows that must fail.
  const Case cases[] = {
      {"HKLM", true, Hive::LocalMachine, 0},
      {"hklm\\System", true, Hive::LocalMachine, 1},
      {"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet", true, Hive::LocalMachine, 2},
      {"HKCU\\Control Panel\\Mouse", true, Hive::CurrentUser, 2},
      {"hkey_current_user\\A\\", true, Hive::CurrentUser, 1},
      {"\\REGISTRY\\Machine\\System\\CurrentControlSet\\Control\\Tpx", true, Hive::LocalMachine, 4},
      {"\\registry\\machine", true, Hive::LocalMachine, 0},
      {"\\REGISTRY\\User\\S-1-5", false, Hive::LocalMachine, 0},
      {"HKXX\\Software", false, Hive::LocalMachine, 0},
      {"HKLM\\\\Software", false, Hive::LocalMachine, 0},
      {"HKLM\\A\\\\", false, Hive::LocalMachine, 0},
      {"", false, Hive::LocalMachine, 0},
      {"Software\\X", false, Hive::LocalMachine, 0},
  };
  for (const auto& c : cases) {
    KeyPath p;
    EXPECT_EQ(parseKeyPath(c.text, p), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(p.hive, c.hive) << c.text;
      EXPECT_EQ(p.components.size(), c.parts) << c.text;
    }
  }
  KeyPath p;
  // One component may have 255 characters; 256 is refused.
  EXPECT_FALSE(parseKeyPath("HKLM\\" + std::string(256, 'k'), p));
  EXPECT_TRUE(parseKeyPath("HKLM\\" + std::string(255, 'k'), p));
}

TEST_P(RegistryTest, NamesCompareCaseInsensitivelyAndKeepTheirSpelling) {
  Key k = create("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Tpx\\RS232\\Device0");
  ASSERT_EQ(k.setDword("COMPORT", 3), Result::Success);

  Key lower;
  ASSERT_EQ(
      Key::open(registry, path("hklm\\system\\currentcontrolset\\control\\tpx\\rs232\\device0"), Access::Read, lower),
      Result::Success);
  // The name comes back as it was spelled at creation, with the root's long form, although this
  // handle was opened in lower case.
  EXPECT_EQ(lower.fullName(), "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Tpx\\RS232\\Device0");
  uint32_t v = 0;
  EXPECT_EQ(lower.queryDword("comport", v), Result::Success);
  EXPECT_EQ(v, 3u);

  // Overwriting under another spelling keeps the first spelling and one value.
  ASSERT_EQ(k.setDword("ComPort", 4), Result::Success);
  std::string name;
  Value value;
  // lower was opened before the overwrite and still sees its effect: one value, under the first
  // spelling.
  ASSERT_EQ(lower.enumValue(0, name, value), Result::Success);
  EXPECT_EQ(name, "COMPORT");
  EXPECT_EQ(lower.enumValue(1, name, value), Result::NoMoreItems);

  // The kernel form names the same key.
  Key kernel;
  ASSERT_EQ(Key::open(registry, path("\\REGISTRY\\Machine\\System\\CurrentControlSet\\Control\\Tpx\\RS232\\Device0"),
                      Access::Read, kernel),
            Result::Success);
  EXPECT_EQ(kernel.queryDword("COMPORT", v), Result::Success);
  EXPECT_EQ(v, 4u);
}

TEST_P(RegistryTest, ValuesEnumerateInCreationOrderWithMoreDataForThatIndexOnly) {
  // A key without member values: all of its values live in one hive.
  Key k = create("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Tpx\\RS232");
  ASSERT_EQ(k.setDword("RS232_DEVICE2", 1), Result::Success);
  ASSERT_EQ(k.setString("Zeta", "hello"), Result::Success);
  ASSERT_EQ(k.setDword("RS232_DEVICE0", 1), Result::Success);
  const uint8_t blob[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01};
  ASSERT_EQ(k.set("A", ValueType::Binary, blob), Result::Success);
  // Overwriting does not move a value, so RS232_DEVICE2 stays at index 0 although it was written
  // last.
  ASSERT_EQ(k.setDword("RS232_DEVICE2", 7), Result::Success);  // keeps its place

  const char* expected[] = {"RS232_DEVICE2", "Zeta", "RS232_DEVICE0", "A"};
  std::string name;
  Value value;
  for (uint32_t i = 0; i < 4; ++i) {
    ASSERT_EQ(k.enumValue(i, name, value), Result::Success);
    EXPECT_EQ(name, expected[i]);
  }
  EXPECT_EQ(k.enumValue(4, name, value), Result::NoMoreItems);

  // Name room counts the terminating zero: "Zeta" needs 5.
  EXPECT_EQ(k.enumValue(1, name, value, 4), Result::MoreData);
  EXPECT_EQ(k.enumValue(1, name, value, 5), Result::Success);
  // Data room: "hello" is stored with its zero, 6 bytes.
  EXPECT_EQ(k.enumValue(1, name, value, kUnlimited, 5), Result::MoreData);
  EXPECT_EQ(k.enumValue(1, name, value, kUnlimited, 6), Result::Success);
  // A small room at one index does not disturb the next.
  EXPECT_EQ(k.enumValue(2, name, value, 14, 4), Result::Success);
  EXPECT_EQ(name, "RS232_DEVICE0");
  EXPECT_EQ(k.enumValue(3, name, value), Result::Success);
  EXPECT_EQ(value.type, ValueType::Binary);
  EXPECT_EQ(value.data, std::vector<uint8_t>(std::begin(blob), std::end(blob)));
}

TEST_P(RegistryTest, EnumerationSeesChangesMadeThroughItsOwnHandle) {
  Key k = create("HKLM\\Software\\Tpx");
  for (const char* n : {"A", "B"}) ASSERT_EQ(k.setDword(n, 1), Result::Success);
  std::string name;
  Value value;
  // Two steps are taken first so that a walk is already under way when C is added; a listing kept
  // from before would miss it.
  ASSERT_EQ(k.enumValueName(0, name), Result::Success);
  ASSERT_EQ(k.enumValueName(1, name), Result::Success);
  ASSERT_EQ(k.setDword("C", 3), Result::Success);
  ASSERT_EQ(k.enumValue(2, name, value), Result::Success);
  EXPECT_EQ(name, "C");
  // A DWORD is stored as four bytes, lowest first, so 3 reads back as 3, 0, 0, 0.
  EXPECT_EQ(value.data, (std::vector<uint8_t>{3, 0, 0, 0}));
  ASSERT_EQ(k.setDword("B", 9), Result::Success);  // an index already read
  ASSERT_EQ(k.enumValue(1, name, value), Result::Success);
  EXPECT_EQ(value.data, (std::vector<uint8_t>{9, 0, 0, 0}));
  // With A gone the rest move down: B is at 0, C at 1, and index 2 is past the end.
  ASSERT_EQ(k.deleteValue("A"), Result::Success);
  ASSERT_EQ(k.enumValueName(1, name), Result::Success);
  EXPECT_EQ(name, "C");
  EXPECT_EQ(k.enumValueName(2, name), Result::NoMoreItems);
}

TEST_P(RegistryTest, LargeValuesEnumerateWithAllTheirData) {
  // Member values (Tpx's controller list) and the key's own, the largest allowed among them.
  Key k = create("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Tpx");
  const std::vector<uint8_t> large(kMaxValueBytes, 0xAB);
  ASSERT_EQ(k.setDword("Before", 1), Result::Success);
  ASSERT_EQ(k.set("Large", ValueType::Binary, large), Result::Success);
  ASSERT_EQ(k.setString("RS232_DEVICE0", "x"), Result::Success);
  std::string name;
  Value value;
  ASSERT_EQ(k.enumValueName(0, name), Result::Success);
  // Room for 16 bytes is far too little, yet name and the whole data are filled in along with
  // MoreData, as the next two checks show.
  ASSERT_EQ(k.enumValue(1, name, value, kUnlimited, 16), Result::MoreData);
  EXPECT_EQ(name, "Large");
  EXPECT_EQ(value.data, large);
  ASSERT_EQ(k.enumValue(2, name, value), Result::Success);
  EXPECT_EQ(name, "RS232_DEVICE0");
  EXPECT_EQ(value.data, (std::vector<uint8_t>{'x', 0}));
  // Goes back to an index already passed, which must return the full data again.
  ASSERT_EQ(k.enumValue(1, name, value), Result::Success);
  EXPECT_EQ(value.type, ValueType::Binary);
  EXPECT_EQ(value.data, large);
}

TEST_P(RegistryTest, SubkeysEnumerateByNameAndDeleteAsTheRegistryDoes) {
  Key root = create("HKLM\\Software\\Tpx");
  // beta is created before Alpha but listed after it: subkeys go by name, while values go by
  // creation order.
  Key b = create("HKLM\\Software\\Tpx\\beta\\Inner");
  create("HKLM\\Software\\Tpx\\Alpha");
  std::string name;
  ASSERT_EQ(root.enumSubkey(0, name), Result::Success);
  EXPECT_EQ(name, "Alpha");
  // The room counts the terminating zero, as it does for value names, so "beta" needs 5.
  EXPECT_EQ(root.enumSubkey(1, name, 4), Result::MoreData);
  EXPECT_EQ(root.enumSubkey(1, name, 5), Result::Success);
  EXPECT_EQ(name, "beta");
  EXPECT_EQ(root.enumSubkey(2, name), Result::NoMoreItems);

  // deleteSubkey removes only a key that has no subkeys, and beta still has Inner. deleteTree
  // below takes the whole branch.
  EXPECT_EQ(root.deleteSubkey("Beta"), Result::AccessDenied);  // has a subkey
  EXPECT_EQ(root.deleteSubkey("Alpha"), Result::Success);
  EXPECT_EQ(root.deleteSubkey("Alpha"), Result::FileNotFound);
  ASSERT_EQ(b.setDword("x", 1), Result::Success);
  EXPECT_EQ(root.deleteTree("BETA"), Result::Success);
  // b still refers to Inner, which went with its parent. A handle to a deleted key reports
  // KeyDeleted, while opening the path anew reports FileNotFound.
  EXPECT_EQ(b.setDword("x", 2), Result::KeyDeleted);
  Key gone;
  EXPECT_EQ(Key::open(registry, path("HKLM\\Software\\Tpx\\beta"), Access::Read, gone), Result::FileNotFound);

  EXPECT_EQ(root.deleteValue("nothing"), Result::FileNotFound);
}

TEST_P(RegistryTest, CreateReportsWhetherTheLastKeyIsNew) {
  Key k;
  bool created = false;
  // Both A and B are new here, but the flag speaks for the last component. The second call finds
  // the same key under another case and must clear the flag.
  ASSERT_EQ(Key::create(registry, path("HKLM\\A\\B"), Access::All, k, &created), Result::Success);
  EXPECT_TRUE(created);
  ASSERT_EQ(Key::create(registry, path("HKLM\\a\\b"), Access::All, k, &created), Result::Success);
  EXPECT_FALSE(created);
  Key c;
  ASSERT_EQ(k.createSubkey("C", Access::Write, c, &created), Result::Success);
  EXPECT_TRUE(created);
  EXPECT_EQ(c.fullName(), "HKEY_LOCAL_MACHINE\\A\\B\\C");
}

TEST_P(RegistryTest, TypesAndAccessAreChecked) {
  Key k = create("HKCU\\Control Panel\\Mouse");
  ASSERT_EQ(k.setString("DoubleClickSpeed", "500"), Result::Success);
  uint32_t d = 0;
  // The string "500" is not converted to a number; asking for the wrong type is an error.
  EXPECT_EQ(k.queryDword("DoubleClickSpeed", d), Result::InvalidData);
  std::string s;
  EXPECT_EQ(k.queryString("DoubleClickSpeed", s), Result::Success);
  EXPECT_EQ(s, "500");
  EXPECT_EQ(k.queryString("Missing", s), Result::FileNotFound);

  Key readOnly;
  ASSERT_EQ(Key::open(registry, path("HKCU\\Control Panel\\Mouse"), Access::Read, readOnly), Result::Success);
  EXPECT_EQ(readOnly.setDword("X", 1), Result::AccessDenied);
  // A default-constructed Key refers to no key, which is reported differently from a handle that
  // lacks write access.
  EXPECT_EQ(Key().setDword("X", 1), Result::InvalidHandle);
  // The user hive is its own file.
  Key other;
  EXPECT_EQ(Key::open(registry, path("HKLM\\Control Panel"), Access::Read, other), Result::FileNotFound);
}

TEST_P(RegistryTest, NamesWithMetacharactersRoundTrip) {
  // Quotes, percent signs, underscores and SQL text must be taken as plain characters. The
  // backslash separates keys in a path but is allowed inside a value name.
  const std::string names[] = {"a'b\"c", "100%_x", "x; DROP TABLE vals; --", "semi\\colon", "ünï", ""};
  Key k = create("HKLM\\Odd 'key' %s \"q\"");
  // Each value's text is made from its own name, so a lookup that matched the wrong row shows up
  // as wrong text.
  for (const auto& n : names) ASSERT_EQ(k.setString(n, n + "!"), Result::Success) << n;
  Key again;
  ASSERT_EQ(Key::open(registry, path("hklm\\odd 'KEY' %S \"Q\""), Access::Read, again), Result::Success);
  EXPECT_EQ(again.fullName(), "HKEY_LOCAL_MACHINE\\Odd 'key' %s \"q\"");
  for (size_t i = 0; i < std::size(names); ++i) {
    std::string name, text;
    Value v;
    ASSERT_EQ(again.enumValue(static_cast<uint32_t>(i), name, v), Result::Success);
    EXPECT_EQ(name, names[i]);
    ASSERT_EQ(again.queryString(names[i], text), Result::Success);
    EXPECT_EQ(text, names[i] + "!");
  }
}

// The values members change live in the member hive, reached through their machine key;
// root's keep their place in the key's creation order (members' new ones come last); they
// go with their key and never create it.
TEST_P(RegistryTest, MemberValuesLiveInTheMemberHiveBehindTheirMachineKey) {
  const std::string device = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Tpx\\RS232\\Device0";
  Key k = create(device);
  ASSERT_EQ(k.setDword("Calibrated", 1), Result::Success);
  // COMPORT is created between two other values, so the merged listing is right only if its place
  // in the order is kept.
  ASSERT_EQ(k.setDword("COMPORT", 3), Result::Success);
  ASSERT_EQ(k.setDword("Mode", 2), Result::Success);

  const std::vector<std::string> expected = {"Calibrated", "COMPORT", "Mode"};
  std::vector<std::string> names, namesOnly;
  std::string name;
  Value value;
  for (uint32_t i = 0; k.enumValue(i, name, value) == Result::Success; ++i) names.push_back(name);
  // The walk by name alone must give the same order as the walk that also returns data.
  for (uint32_t i = 0; k.enumValueName(i, name) == Result::Success; ++i) namesOnly.push_back(name);
  EXPECT_EQ(names, expected);
  EXPECT_EQ(namesOnly, expected);
  ASSERT_EQ(k.enumValue(1, name, value), Result::Success);
  EXPECT_EQ(value.data, (std::vector<uint8_t>{3, 0, 0, 0}));
  EXPECT_EQ(k.deleteValue("comport"), Result::Success);
  // Two values are left after the delete, so index 2 is past the end until COMPORT is made again.
  EXPECT_EQ(k.enumValue(2, name, value), Result::NoMoreItems);
  ASSERT_EQ(k.setDword("COMPORT", 4), Result::Success);  // made again: last
  ASSERT_EQ(k.enumValue(2, name, value), Result::Success);
  EXPECT_EQ(name, "COMPORT");

  if (GetParam() == Backend::File) {
    // Whether a store file holds the value's data (the machine hive keeps only its place).
    auto holds = [](const std::string& file, const char* valueName) {
      sqlite3* db = nullptr;
      sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, "SELECT length(data) FROM vals WHERE name=?", -1, &st, nullptr);
      // SQLITE_STATIC makes SQLite use the caller's string without copying it, which works because
      // the statement is finalised before this returns.
      sqlite3_bind_text(st, 1, valueName, -1, SQLITE_STATIC);
      // A row alone is not enough: the length of NULL or empty data reads as 0, so a row that only
      // keeps a place does not count.
      const bool found = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) > 0;
      sqlite3_finalize(st);
      sqlite3_close(db);
      return found;
    };
    const std::string members = memberHivePath(sandbox.machineRegistry());
    EXPECT_TRUE(holds(members, "COMPORT"));
    EXPECT_FALSE(holds(sandbox.machineRegistry(), "COMPORT"));
    EXPECT_TRUE(holds(sandbox.machineRegistry(), "Calibrated"));
  }

  // A member value needs its machine key: none is made for it.
  Key missing;
  EXPECT_EQ(
      Key::open(registry, path("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Tpx\\RS232\\Device1"), Access::Read, missing),
      Result::FileNotFound);
  // The key goes with its member values: made again, it has none.
  Key rs232 = create("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Tpx\\RS232");
  ASSERT_EQ(rs232.deleteTree("Device0"), Result::Success);
  Key again = create(device);
  uint32_t port = 0;
  // COMPORT was 4 before the delete; finding it here would mean that the member hive kept values
  // of a deleted key.
  EXPECT_EQ(again.queryDword("COMPORT", port), Result::FileNotFound);
  EXPECT_EQ(again.enumValueName(0, name), Result::NoMoreItems);
}

TEST_P(RegistryTest, ValuesAboveTheSizeLimitAreRefused) {
  Key k = create("HKLM\\Software\\Tpx");
  // The limit is inclusive: exactly kMaxValueBytes is stored, and one byte more is refused.
  const std::vector<uint8_t> largest(kMaxValueBytes, 0xAB), tooLarge(kMaxValueBytes + 1, 0xAB);
  EXPECT_EQ(k.set("Largest", ValueType::Binary, largest), Result::Success);
  EXPECT_EQ(k.set("TooLarge", ValueType::Binary, tooLarge), Result::InvalidParameter);
  Value v;
  // A refused write must leave nothing behind, not even the name.
  EXPECT_EQ(k.query("TooLarge", v), Result::FileNotFound);
  ASSERT_EQ(k.query("Largest", v), Result::Success);
  EXPECT_EQ(v.data.size(), kMaxValueBytes);
}

// The last argument names each instance, so a failing test ends in /File or /Memory and not in a
// number.
INSTANTIATE_TEST_SUITE_P(Backends, RegistryTest, ::testing::Values(Backend::File, Backend::Memory),
                         [](const auto& param) { return param.param == Backend::File ? "File" : "Memory"; });

// What only a store file does.
class RegistryFileTest : public ::testing::Test {
 protected:
  testing::Sandbox sandbox;
  Registry registry{sandbox.machineRegistry(), sandbox.userRegistry()};

  Key create(const std::string& text) {
    Key k;
    EXPECT_EQ(Key::create(registry, path(text), Access::All, k), Result::Success) << text;
    return k;
  }
};

TEST_F(RegistryFileTest, MissingStoreReadsAsEmptyAndIsCreatedOnFirstWrite) {
  // Neither deep nor er exists yet, so the first write has to make the folders as well as the
  // file.
  Registry nested(sandbox.path("deep/er/machine.db"), sandbox.userRegistry());
  Key k;
  EXPECT_EQ(Key::open(nested, path("HKLM\\Software"), Access::Read, k), Result::FileNotFound);
  // A hive's root opens even when there is no file for it, and simply has no subkeys.
  ASSERT_EQ(Key::open(nested, path("HKLM"), Access::Read, k), Result::Success);
  std::string name;
  EXPECT_EQ(k.enumSubkey(0, name), Result::NoMoreItems);
  // Reading must not create the store; only the create call below does.
  EXPECT_FALSE(std::ifstream(sandbox.path("deep/er/machine.db")).good());
  ASSERT_EQ(Key::create(nested, path("HKLM\\Software"), Access::Write, k), Result::Success);
  EXPECT_TRUE(std::ifstream(sandbox.path("deep/er/machine.db")).good());
}

// Uses SQLite directly, past the Registry, to make or alter a file as another program would.
// sqlite3_open creates a file that does not exist.
void sqliteExec(const std::string& file, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// A store of ours with enough values to fill several pages, closed again.
void fillStore(const std::string& file) {
  Registry r(file, file + ".user");
  Key k;
  ASSERT_EQ(Key::create(r, path("HKLM\\Software\\Tpx"), Access::All, k), Result::Success);
  // 100 values of 200 characters take over 20,000 bytes, so they fill several of the 4096-byte
  // pages that damagePage counts in.
  for (int i = 0; i < 100; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "v%03d", i);
    ASSERT_EQ(k.setString(name, std::string(200, 'd')), Result::Success);
  }
}

// Flips the header of the page that holds value v050, a page no later write goes near.
void damagePage(const std::string& file) {
  std::string bytes = testing::readFile(file);
  const size_t at = bytes.find("v050");
  ASSERT_NE(at, std::string::npos);
  // The first page also holds SQLite's file header. Damaging that would test an unrecognised file,
  // not a damaged store.
  ASSERT_GE(at, 4096u);
  // Dividing and multiplying rounds down to the start of the page: an offset of 9000 gives 2 *
  // 4096 = 8192. XOR with 0xFF flips every bit, so the byte is sure to change.
  bytes[at / 4096 * 4096] = static_cast<char>(bytes[at / 4096 * 4096] ^ 0xFF);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A file that is not a registry store, or one that is damaged, is reported as corrupt and
// never written, so the other program's data (or what can still be saved) stays as it was.
TEST_F(RegistryFileTest, ForeignAndDamagedFilesAreReportedAndLeftByteIdentical) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    bool readsFail;  // a damaged store may still answer reads; only its writes are refused
  };
  const Case cases[] = {
      {"text", [](const std::string& f) { std::ofstream(f) << "not a registry\n"
                                                           << std::string(5000, 'x'); }, true},
      {"another program's database",
       [](const std::string& f) { sqliteExec(f, "CREATE TABLE notes(t TEXT); INSERT INTO notes VALUES('hi');"); },
       true},
      {"another program's empty database", [](const std::string& f) { sqliteExec(f, "PRAGMA application_id=42;"); },
       true},
      {"a store with another program's table",
       [](const std::string& f) {
         // The file starts as a valid store, so it is the extra table alone that must get it
         // refused.
         fillStore(f);
         sqliteExec(f, "CREATE TABLE extra(x);");
       },
       true},
      {"a damaged store",
       [](const std::string& f) {
         fillStore(f);
         damagePage(f);
       },
       false},
  };
  for (const auto& c : cases) {
    const std::string file = sandbox.path(std::string(c.name) + ".db");
    c.make(file);
    // Taken before any Registry touches the file, so even a change made by merely opening it would
    // be seen.
    const std::string before = testing::readFile(file);
    ASSERT_FALSE(before.empty()) << c.name;
    Registry r(file, sandbox.userRegistry());
    Key k;
    // Nothing is asserted about reads of the damaged store, since a read that never meets the bad
    // page may well succeed.
    if (c.readsFail) {
      EXPECT_EQ(Key::open(r, path("HKLM\\Software"), Access::Read, k), Result::BadDb) << c.name;
    }
    EXPECT_EQ(Key::create(r, path("HKLM\\New"), Access::All, k), Result::BadDb) << c.name;
    // Writes to a key that the filled stores already have, whereas the line above adds a new one;
    // both must be refused.
    EXPECT_EQ(reg::setDword(r, "HKLM\\Software\\Tpx", "Added", 1), Result::BadDb) << c.name;
    // Comparing inside EXPECT_TRUE prints the short message on failure and not both files' bytes.
    EXPECT_TRUE(testing::readFile(file) == before) << c.name << ": the file was changed";
  }
}

// A store made in a set-group-ID folder (as /var/lib/tpx is installed) is shared with the
// folder's group: members may change it, but the folder being read-only to them, they can
// neither replace nor remove its files, nor plant new ones beside it.
TEST_F(RegistryFileTest, StoreInASharedFolderIsGroupWritableButNotReplaceable) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the folder to another group";
  constexpr uid_t kMember = 65534;
  constexpr gid_t kGroup = 65534;
  const std::string dir = sandbox.path("shared");
  const std::string store = dir + "/registry.db";
  // The member process needs search permission on the sandbox to reach the shared folder inside
  // it.
  ASSERT_EQ(::chmod(sandbox.dir().c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  ASSERT_EQ(::chown(dir.c_str(), 0, kGroup), 0);
  // The set-group-ID bit gives new files the folder's group, and the missing group write bit keeps
  // members from adding, renaming or removing entries.
  ASSERT_EQ(::chmod(dir.c_str(), 02755), 0);
  {
    Registry root(store, sandbox.userRegistry());
    ASSERT_EQ(setDword(root, "HKLM\\Software\\Tpx", "ByRoot", 1), Result::Success);
  }
  // SQLite normally removes the -wal and -shm files when the last connection closes. Here they
  // must still exist, because a member could not create them in this folder.
  for (const std::string suffix : {"", "-wal", "-shm"}) {
    struct stat st {};
    ASSERT_EQ(::stat((store + suffix).c_str(), &st), 0) << suffix;
    EXPECT_EQ(st.st_mode & 07777, 0664u) << suffix;
    EXPECT_EQ(st.st_uid, 0u) << suffix;
    EXPECT_EQ(st.st_gid, kGroup) << suffix;
  }
  const pid_t pid = ::fork();
  // The exit code tells the parent which step failed: 10 for giving up root, 1 for the member's
  // write, and 2 to 4 for a forbidden change that succeeded.
  if (pid == 0) {
    // The order matters: once setuid has given up root, the groups can no longer be changed.
    // Clearing the extra groups leaves kGroup as the only one that can grant access.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kGroup) != 0 || ::setuid(kMember) != 0) _exit(10);
    Registry member(store, sandbox.userRegistry());
    if (setDword(member, "HKLM\\Software\\Tpx", "ByMember", 2) != Result::Success) _exit(1);
    // Renaming and removing depend on write permission on the folder, not on the file, so both
    // must fail although the store itself is writable.
    if (::rename(store.c_str(), (store + ".old").c_str()) == 0) _exit(2);
    if (::unlink((store + "-wal").c_str()) == 0) _exit(3);
    if (::open((dir + "/planted").c_str(), O_WRONLY | O_CREAT, 0600) >= 0) _exit(4);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  uint32_t v = 0;
  Registry again(store, sandbox.userRegistry());
  EXPECT_EQ(queryDword(again, "HKLM\\Software\\Tpx", "ByMember", v), Result::Success);
  EXPECT_EQ(v, 2u);
}

// An enumeration continues from its last step; a write from another connection between
// steps makes it count again, so every index still names what it names in the store.
TEST_F(RegistryFileTest, EnumerationSeesWritesOfOtherConnectionsWhenItStartsOver) {
  Key k = create("HKLM\\Software\\Tpx");
  for (const char* n : {"A", "B", "C", "D", "E"}) ASSERT_EQ(k.setDword(n, 1), Result::Success);
  // A second Registry on the same files stands for another program with its own connection.
  Registry other(sandbox.machineRegistry(), sandbox.userRegistry());
  Key theirs;
  ASSERT_EQ(Key::open(other, path("HKLM\\Software\\Tpx"), Access::All, theirs), Result::Success);

  std::string name;
  ASSERT_EQ(k.enumValueName(0, name), Result::Success);
  ASSERT_EQ(k.enumValueName(1, name), Result::Success);
  EXPECT_EQ(name, "B");
  ASSERT_EQ(theirs.deleteValue("A"), Result::Success);
  // The store now holds B C D E, where index 2 would be D, but the walk under way still counts A
  // and answers C.
  ASSERT_EQ(k.enumValueName(2, name), Result::Success);
  EXPECT_EQ(name, "C");  // the walk begun at index 0 goes on: A B [C] D E
  Value value;
  ASSERT_EQ(theirs.setDword("B", 2), Result::Success);
  // Index 0 begins a new listing: A is gone, and B comes first with the data the other connection
  // wrote.
  ASSERT_EQ(k.enumValue(0, name, value), Result::Success);  // starting over reads the store again
  EXPECT_EQ(name, "B");
  EXPECT_EQ(value.data, (std::vector<uint8_t>{2, 0, 0, 0}));
  // A value too large to come with the listing, deleted by another connection before its
  // index is read, is left out.
  const std::vector<uint8_t> large(kMaxValueBytes, 0x5A);
  ASSERT_EQ(k.set("Large", ValueType::Binary, large), Result::Success);
  ASSERT_EQ(k.setDword("F", 1), Result::Success);
  // Starts a listing of B C D E Large F, so that the delete below falls between the listing and
  // the read of Large.
  ASSERT_EQ(k.enumValue(0, name, value), Result::Success);
  ASSERT_EQ(theirs.deleteValue("Large"), Result::Success);
  ASSERT_EQ(k.enumValue(4, name, value), Result::Success);  // B C D E [Large] F
  EXPECT_EQ(name, "F");
  ASSERT_EQ(k.deleteValue("F"), Result::Success);
  ASSERT_EQ(k.enumValueName(0, name), Result::Success);
  ASSERT_EQ(k.enumValueName(1, name), Result::Success);
  // A delete through the walking handle itself counts at once, unlike the other connection's
  // delete of A above: C D E remain, so index 3 is past the end.
  ASSERT_EQ(k.deleteValue("B"), Result::Success);
  ASSERT_EQ(k.enumValueName(3, name), Result::NoMoreItems);  // C D E
  ASSERT_EQ(k.enumValueName(2, name), Result::Success);
  EXPECT_EQ(name, "E");
}

TEST_F(RegistryFileTest, RegistriesOfTheProcessSeeTheStoreFileAsItIsOnDisk) {
  const KeyPath tpx = path("HKLM\\Software\\Tpx");
  {
    // The block ends this Registry's life before its files are removed below.
    Registry shared;  // located from the environment: this sandbox's files
    Key k;
    ASSERT_EQ(Key::create(shared, tpx, Access::All, k), Result::Success);
    ASSERT_EQ(k.setDword("Kept", 1), Result::Success);
  }
  // The -wal and -shm files belong to the database's state, so all three go together.
  for (const char* suffix : {"", "-wal", "-shm"}) std::remove((sandbox.machineRegistry() + suffix).c_str());
  Registry again;
  Key k;
  // A new Registry in the same process must not answer from anything remembered about the removed
  // file.
  EXPECT_EQ(Key::open(again, tpx, Access::Read, k), Result::FileNotFound);
  ASSERT_EQ(Key::create(again, tpx, Access::All, k), Result::Success);
  std::string name;
  // The key was made afresh, so "Kept" must not come back with it.
  EXPECT_EQ(k.enumValueName(0, name), Result::NoMoreItems);
}

// Write access to a store file that is not writable is refused. Run in a child that is not
// root when the tests run as root, since root may write any file.
TEST_F(RegistryFileTest, ReadOnlyStoreRefusesWriteAccessButStillReads) {
  create("HKLM\\Software\\Tpx").setDword("Kept", 9);
  ASSERT_EQ(::chmod(sandbox.machineRegistry().c_str(), 0444), 0);
  // Lets the child get through the sandbox folder after it has given up root; otherwise even its
  // reads would fail.
  ASSERT_EQ(::chmod(sandbox.dir().c_str(), 0755), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group is changed first, while the process is still root. When the tests run as an
    // ordinary user, neither call is made.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(10);
    Registry r(sandbox.machineRegistry(), sandbox.userRegistry());
    Key k;
    // The refusal comes when the key is opened for writing, not at the first value set.
    if (Key::open(r, path("HKLM\\Software\\Tpx"), Access::Write, k) != Result::AccessDenied) _exit(1);
    if (Key::create(r, path("HKLM\\Software\\New"), Access::All, k) != Result::AccessDenied) _exit(2);
    uint32_t v = 0;
    if (Key::open(r, path("HKLM\\Software\\Tpx"), Access::Read, k) != Result::Success) _exit(3);
    if (k.queryDword("Kept", v) != Result::Success || v != 9) _exit(4);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // Tells a child that was killed by a signal from one that ended with an exit code; WEXITSTATUS
  // has a meaning only for the latter.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tpx::reg
