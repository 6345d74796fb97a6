/*
 * Exercises the registry from path parsing up to keys, values and access rights, against store
 * files in a sandbox. A text path becomes a KeyPath, and Key::create or Key::open turns that into
 * a handle on one of two hives, each kept in its own file. The fixture gives each test a new
 * sandbox and Registry, so no test sees keys left by another. Failures come back as Result codes,
 * and the tests check the exact code. Where another store or another user is needed, a test builds
 * its own Registry.
 */
#include "tpx/platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "tpx/testing/sandbox.h"

namespace tpx::reg {
namespace {

// Returns a value, so it can only use EXPECT: a malformed text marks the test as failed but the
// test goes on.
KeyPath path(const std::string& text) {
  KeyPath p;
  EXPECT_TRUE(parseKeyPath(text, p)) << text;
  return p;
}

class RegistryTest : public ::testing::Test {
 protected:
  // Declared before registry, which is built from its paths.
  testing::Sandbox sandbox;
  Registry registry{sandbox.machineRegistry(), sandbox.userRegistry()};

  // Makes missing parent keys as well, so a test can start from a deep path on an empty store. The
  // handle comes back with full access.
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
  // parts counts the components after the root, so the kernel form with System, CurrentControlSet,
  // Control and Tpx gives 4. One trailing backslash is allowed, but two in a row make an empty
  // component and are refused. Of the kernel form only the Machine branch is accepted here, not
  // User. For refused paths hive and parts are not looked at.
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
  // A single component may have 255 characters; one more is refused.
  EXPECT_FALSE(parseKeyPath("HKLM\\" + std::string(256, 'k'), p));
  EXPECT_TRUE(parseKeyPath("HKLM\\" + std::string(255, 'k'), p));
}

TEST_F(RegistryTest, NamesCompareCaseInsensitivelyAndKeepTheirSpelling) {
  Key k = create("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Tpx\\RS232\\Device0");
  ASSERT_EQ(k.setDword("COMPORT", 3), Result::Success);

  Key lower;
  ASSERT_EQ(Key::open(registry, path("hklm\\system\\currentcontrolset\\control\\tpx\\rs232\\device0"),
                      Access::Read, lower),
            Result::Success);
  // The name comes from the store, not from the path used to open it, and the short root is
  // written out in full.
  EXPECT_EQ(lower.fullName(), "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Tpx\\RS232\\Device0");
  uint32_t v = 0;
  EXPECT_EQ(lower.queryDword("comport", v), Result::Success);
  EXPECT_EQ(v, 3u);

  // Overwriting under another spelling keeps the first spelling and one value.
  ASSERT_EQ(k.setDword("ComPort", 4), Result::Success);
  std::string name;
  Value value;
  // lower was opened before the overwrite through k, so this also shows that a handle reads the
  // current state of the store.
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

TEST_F(RegistryTest, ValuesEnumerateInCreationOrderWithMoreDataForThatIndexOnly) {
  Key k = create("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Tpx");
  ASSERT_EQ(k.setDword("RS232_DEVICE2", 1), Result::Success);
  ASSERT_EQ(k.setString("Zeta", "hello"), Result::Success);
  ASSERT_EQ(k.setDword("RS232_DEVICE0", 1), Result::Success);
  const uint8_t blob[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01};
  ASSERT_EQ(k.set("A", ValueType::Binary, blob), Result::Success);
  ASSERT_EQ(k.setDword("RS232_DEVICE2", 7), Result::Success);  // keeps its place

  // Neither sorted by name nor changed by the second write to RS232_DEVICE2, which replaces the
  // data but not the position.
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

TEST_F(RegistryTest, SubkeysEnumerateByNameAndDeleteAsTheRegistryDoes) {
  Key root = create("HKLM\\Software\\Tpx");
  // Creates beta on the way to Inner, so root has the two direct subkeys beta and Alpha. Alpha is
  // made second but enumerated first, because subkeys go by name and not by age.
  Key b = create("HKLM\\Software\\Tpx\\beta\\Inner");
  create("HKLM\\Software\\Tpx\\Alpha");
  std::string name;
  ASSERT_EQ(root.enumSubkey(0, name), Result::Success);
  EXPECT_EQ(name, "Alpha");
  // As with value names, the room includes the terminating zero: "beta" needs 5.
  EXPECT_EQ(root.enumSubkey(1, name, 4), Result::MoreData);
  EXPECT_EQ(root.enumSubkey(1, name, 5), Result::Success);
  EXPECT_EQ(name, "beta");
  EXPECT_EQ(root.enumSubkey(2, name), Result::NoMoreItems);

  EXPECT_EQ(root.deleteSubkey("Beta"), Result::AccessDenied);  // has a subkey
  EXPECT_EQ(root.deleteSubkey("Alpha"), Result::Success);
  EXPECT_EQ(root.deleteSubkey("Alpha"), Result::FileNotFound);
  ASSERT_EQ(b.setDword("x", 1), Result::Success);
  EXPECT_EQ(root.deleteTree("BETA"), Result::Success);
  // b still refers to Inner, which went with the tree. The old handle must report that and not
  // bring the key back.
  EXPECT_EQ(b.setDword("x", 2), Result::KeyDeleted);
  Key gone;
  EXPECT_EQ(Key::open(registry, path("HKLM\\Software\\Tpx\\beta"), Access::Read, gone), Result::FileNotFound);

  EXPECT_EQ(root.deleteValue("nothing"), Result::FileNotFound);
}

TEST_F(RegistryTest, CreateReportsWhetherTheLastKeyIsNew) {
  Key k;
  bool created = false;
  // Makes both A and B, but the flag speaks for the last one only. The second call spells the path
  // differently and must find the same key.
  ASSERT_EQ(Key::create(registry, path("HKLM\\A\\B"), Access::All, k, &created), Result::Success);
  EXPECT_TRUE(created);
  ASSERT_EQ(Key::create(registry, path("HKLM\\a\\b"), Access::All, k, &created), Result::Success);
  EXPECT_FALSE(created);
  Key c;
  ASSERT_EQ(k.createSubkey("C", Access::Write, c, &created), Result::Success);
  EXPECT_TRUE(created);
  EXPECT_EQ(c.fullName(), "HKEY_LOCAL_MACHINE\\A\\B\\C");
}

TEST_F(RegistryTest, TypesAndAccessAreChecked) {
  Key k = create("HKCU\\Control Panel\\Mouse");
  ASSERT_EQ(k.setString("DoubleClickSpeed", "500"), Result::Success);
  uint32_t d = 0;
  // The type decides, not the text: "500" is not converted to a number.
  EXPECT_EQ(k.queryDword("DoubleClickSpeed", d), Result::InvalidData);
  std::string s;
  EXPECT_EQ(k.queryString("DoubleClickSpeed", s), Result::Success);
  EXPECT_EQ(s, "500");
  EXPECT_EQ(k.queryString("Missing", s), Result::FileNotFound);

  Key readOnly;
  ASSERT_EQ(Key::open(registry, path("HKCU\\Control Panel\\Mouse"), Access::Read, readOnly), Result::Success);
  // The rights are those asked for when the key was opened, even though the same store accepts
  // writes through k.
  EXPECT_EQ(readOnly.setDword("X", 1), Result::AccessDenied);
  // A default Key refers to nothing and answers with an error code.
  EXPECT_EQ(Key().setDword("X", 1), Result::InvalidHandle);
  // The user hive is its own file.
  Key other;
  EXPECT_EQ(Key::open(registry, path("HKLM\\Control Panel"), Access::Read, other), Result::FileNotFound);
}

TEST_F(RegistryTest, NamesWithMetacharactersRoundTrip) {
  // Quotes, percent signs, semicolons and non-ASCII letters must come back as plain text, whatever
  // they mean to a query or a format string. A backslash is allowed in a value name although it
  // separates keys in a path. The empty name is a value like the others, the default value in
  // registry terms.
  const std::string names[] = {"a'b\"c", "100%_x", "x; DROP TABLE vals; --", "semi\\colon", "ünï", ""};
  Key k = create("HKLM\\Odd 'key' %s \"q\"");
  for (const auto& n : names) ASSERT_EQ(k.setString(n, n + "!"), Result::Success) << n;
  Key again;
  ASSERT_EQ(Key::open(registry, path("hklm\\odd 'KEY' %S \"Q\""), Access::Read, again), Result::Success);
  EXPECT_EQ(again.fullName(), "HKEY_LOCAL_MACHINE\\Odd 'key' %s \"q\"");
  // Index i matches names[i] because values enumerate in the order they were created.
  for (size_t i = 0; i < std::size(names); ++i) {
    std::string name, text;
    Value v;
    ASSERT_EQ(again.enumValue(static_cast<uint32_t>(i), name, v), Result::Success);
    EXPECT_EQ(name, names[i]);
    ASSERT_EQ(again.queryString(names[i], text), Result::Success);
    EXPECT_EQ(text, names[i] + "!");
  }
}

TEST_F(RegistryTest, MissingStoreReadsAsEmptyAndIsCreatedOnFirstWrite) {
  Registry nested(sandbox.path("deep/er/machine.db"), sandbox.userRegistry());
  Key k;
  EXPECT_EQ(Key::open(nested, path("HKLM\\Software"), Access::Read, k), Result::FileNotFound);
  // The root of a hive opens even with no file behind it and looks empty. Reading must not create
  // the file; the first create makes it together with its missing folders.
  ASSERT_EQ(Key::open(nested, path("HKLM"), Access::Read, k), Result::Success);
  std::string name;
  EXPECT_EQ(k.enumSubkey(0, name), Result::NoMoreItems);
  EXPECT_FALSE(std::ifstream(sandbox.path("deep/er/machine.db")).good());
  ASSERT_EQ(Key::create(nested, path("HKLM\\Software"), Access::Write, k), Result::Success);
  EXPECT_TRUE(std::ifstream(sandbox.path("deep/er/machine.db")).good());
}

TEST_F(RegistryTest, FileThatIsNotADatabaseIsReportedAndLeftUntouched) {
  const std::string junk = "this is not a registry, just some text\n" + std::string(5000, 'x');
  { std::ofstream(sandbox.machineRegistry()) << junk; }
  Key k;
  EXPECT_EQ(Key::open(registry, path("HKLM\\Software"), Access::Read, k), Result::BadDb);
  // Asking to create must not replace the foreign file with a new store; the byte comparison below
  // confirms it.
  EXPECT_EQ(Key::create(registry, path("HKLM\\Software"), Access::All, k), Result::BadDb);
  std::ifstream in(sandbox.machineRegistry());
  const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(after, junk);
}

// Write access to a store file that is not writable is refused. Run in a child that is not
// root when the tests run as root, since root may write any file.
TEST_F(RegistryTest, ReadOnlyStoreRefusesWriteAccessButStillReads) {
  create("HKLM\\Software\\Tpx").setDword("Kept", 9);
  ASSERT_EQ(::chmod(sandbox.machineRegistry().c_str(), 0444), 0);
  // The child runs as another user when the tests run as root, and needs to get through the folder
  // to reach the file.
  ASSERT_EQ(::chmod(sandbox.dir().c_str(), 0755), 0);
  const pid_t pid = ::fork();
  // The child leaves through _exit on each path, so it never runs the rest of the tests or the
  // sandbox's destructor. Its failures cannot reach the parent as test results, so each check has
  // its own exit code.
  if (pid == 0) {
    // The group goes first: once the user is no longer root, the process may not change it.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(10);
    Registry r(sandbox.machineRegistry(), sandbox.userRegistry());
    Key k;
    if (Key::open(r, path("HKLM\\Software\\Tpx"), Access::Write, k) != Result::AccessDenied) _exit(1);
    if (Key::create(r, path("HKLM\\Software\\New"), Access::All, k) != Result::AccessDenied) _exit(2);
    uint32_t v = 0;
    if (Key::open(r, path("HKLM\\Software\\Tpx"), Access::Read, k) != Result::Success) _exit(3);
    if (k.queryDword("Kept", v) != Result::Success || v != 9) _exit(4);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // The exit code means something only if the child ended by itself and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tpx::reg
