// The prefix registry: names without regard to case, value types as raw bytes, keys created,
// opened and deleted the NT way, seeding, persistence and several writers at once.
#include <gtest/gtest.h>

#include <thread>

#include "support/ChildProcess.h"
#include "platform/Registry.h"
#include "platform/posix/Prefix.h"
#include "support/TestSupport.h"

namespace kx::os {
namespace {

using namespace std::string_literals;

// Fixture for registry tests; Make and Get hide the optional handling so each test reads as a list
// of registry calls.
class Registry : public test::PrefixTest {
 protected:
  // Creates or opens the key; on failure it records a test failure and returns a
  // default-constructed RegKey so the test can go on.
  static RegKey Make(const std::string& path, RootKey root = RootKey::LocalMachine) {
    std::optional<RegKey> key = RegKey::Create(root, path);
    EXPECT_TRUE(key.has_value()) << path;
    return key ? std::move(*key) : RegKey();
  }
  // Opens the key for reading and queries name; a missing key and a missing value both give
  // nullopt.
  static std::optional<RegValue> Get(const std::string& path, const std::string& name,
                                     RootKey root = RootKey::LocalMachine) {
    const std::optional<RegKey> key = RegKey::Open(root, path, RegAccess::Read);
    return key ? key->Query(name) : std::nullopt;
  }
};

// String data is stored with its terminating zero, which the expected literals spell out with a
// trailing \0.
TEST_F(Registry, NewDatabaseIsSeededWithTheProgramFolders) {
  const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion";
  const auto programFiles = Get(key, "ProgramFilesDir");
  ASSERT_TRUE(programFiles);
  EXPECT_EQ(programFiles->type, RegType::Sz);
  EXPECT_EQ(programFiles->data, "C:\\Program Files\0"s);
  const auto commonFiles = Get(key, "CommonFilesDir");
  ASSERT_TRUE(commonFiles);
  EXPECT_EQ(commonFiles->type, RegType::Sz);
  EXPECT_EQ(commonFiles->data, "C:\\Program Files\\Common Files\0"s);
  // The seeded values come from a database file that now exists on the host.
  EXPECT_TRUE(test::HostExists(posix::RegistryDatabasePath()));
}

TEST_F(Registry, KeysAreFoundWithoutRegardToCaseAndKeepTheirSpelling) {
  Make("Software\\MyApp\\Sub");
  EXPECT_TRUE(RegKey::Open(RootKey::LocalMachine, "SOFTWARE\\myapp\\SUB", RegAccess::Read));
  // Creating with other case opens the existing key instead of adding a second one.
  Make("software\\MYAPP");
  const auto software = RegKey::Open(RootKey::LocalMachine, "Software", RegAccess::Read);
  ASSERT_TRUE(software);
  const std::vector<std::string> names = software->SubKeyNames();
  // One entry in the original spelling, none in the later one.
  EXPECT_EQ(std::count(names.begin(), names.end(), "MyApp"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "MYAPP"), 0);
}

// Setting "ALPHA" replaces type and data of "Alpha" but keeps its name and its place before
// "Beta".
TEST_F(Registry, ValueNamesIgnoreCaseAndKeepFirstSpellingAndPlace) {
  RegKey key = Make("Software\\App");
  ASSERT_TRUE(key.Set("Alpha", RegType::Sz, "1\0"s));
  ASSERT_TRUE(key.Set("Beta", RegType::Sz, "2\0"s));
  ASSERT_TRUE(key.Set("ALPHA", RegType::Dword, "\x05\0\0\0"s));
  const auto value = key.Query("alpha");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->type, RegType::Dword);
  EXPECT_EQ(value->data, "\x05\0\0\0"s);
  EXPECT_EQ(key.ValueNames(), (std::vector<std::string>{"Alpha", "Beta"}));
}

// Each row is stored under its own name and read back through a new read handle, so the check
// covers what was stored, not just one handle's state.
TEST_F(Registry, EveryTypeKeepsItsRawBytes) {
  struct Case {
    uint32_t type;
    std::string data;
    std::string stored;
  };
  // Types other than Sz keep their exact bytes, empty, zero and high bytes included; an Sz without
  // a terminator gets one appended and an empty Sz becomes a single zero.
  const Case cases[] = {
      {RegType::Sz, "text\0"s, "text\0"s},
      {RegType::Sz, "no terminator"s, "no terminator\0"s},  // RegQueryValueExA adds it
      {RegType::Sz, ""s, "\0"s},
      {RegType::ExpandSz, "%WINDIR%\\x\0"s, "%WINDIR%\\x\0"s},
      {RegType::Dword, "\x0a\0\0\0"s, "\x0a\0\0\0"s},
      {RegType::Binary, "\x00\x01\xff\x80"s, "\x00\x01\xff\x80"s},
      {RegType::Binary, ""s, ""s},
      {RegType::MultiSz, "one\0two\0\0"s, "one\0two\0\0"s},
      {RegType::None, "\xfe"s, "\xfe"s},
  };
  RegKey key = Make("Software\\Types");
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "v" + std::to_string(n++);
    ASSERT_TRUE(key.Set(name, c.type, c.data)) << name;
    const auto value = Get("Software\\Types", name);
    ASSERT_TRUE(value) << name;
    EXPECT_EQ(value->type, c.type) << name;
    EXPECT_EQ(value->data, c.stored) << name;
  }
}

// The empty name is the default value: absent in a new key, listed like any other value in the
// order set, and deleting it a second time fails.
TEST_F(Registry, DefaultValueHasTheEmptyName) {
  RegKey key = Make("Software\\Default");
  EXPECT_FALSE(key.Query(""));  // not set yet
  ASSERT_TRUE(key.Set("", RegType::Sz, "dflt\0"s));
  ASSERT_TRUE(key.Set("Other", RegType::Sz, "x\0"s));
  EXPECT_EQ(key.Query("")->data, "dflt\0"s);
  EXPECT_EQ(key.ValueNames(), (std::vector<std::string>{"", "Other"}));
  EXPECT_TRUE(key.DeleteValue(""));
  EXPECT_FALSE(key.Query(""));
  EXPECT_FALSE(key.DeleteValue(""));
}

// Create makes every missing parent; a trailing backslash still opens the key.
TEST_F(Registry, OpenFailsForMissingKeysAndCreateMakesParents) {
  EXPECT_FALSE(RegKey::Open(RootKey::LocalMachine, "Software\\Nowhere", RegAccess::All));
  Make("Software\\A\\B\\C");
  for (const char* path : {"Software\\A", "Software\\A\\B", "Software\\A\\B\\C", "Software\\A\\"}) {
    EXPECT_TRUE(RegKey::Open(RootKey::LocalMachine, path, RegAccess::Read)) << path;
  }
  // Each root is a tree of its own.
  EXPECT_FALSE(RegKey::Open(RootKey::CurrentUser, "Software\\A", RegAccess::Read));
  // The empty path opens the root itself.
  const auto root = RegKey::Open(RootKey::Users, "", RegAccess::Read);
  ASSERT_TRUE(root);
  // Users has no subkeys in a new prefix.
  EXPECT_TRUE(root->SubKeyNames().empty());
  // A new prefix has the keys every Windows installation has.
  EXPECT_EQ(RegKey::Open(RootKey::CurrentUser, "", RegAccess::Read)->SubKeyNames(),
            std::vector<std::string>{"Software"});
}

// Paths with a leading backslash or an empty component are refused, as is a name of 256
// characters; a name of 255 is accepted.
TEST_F(Registry, MalformedPathsAreRefused) {
  for (const std::string& path :
       {"\\Software"s, "Software\\\\X"s, "Software\\" + std::string(256, 'k')}) {
    EXPECT_FALSE(RegKey::Create(RootKey::LocalMachine, path)) << path;
    EXPECT_FALSE(RegKey::Open(RootKey::LocalMachine, path, RegAccess::Read)) << path;
  }
  EXPECT_TRUE(RegKey::Create(RootKey::LocalMachine, "Software\\" + std::string(255, 'k')));
}

// Access is fixed when the handle is opened: a read handle refuses Set and DeleteValue but sees
// values written through another handle.
TEST_F(Registry, ReadAccessCannotWrite) {
  Make("Software\\RO");
  auto key = RegKey::Open(RootKey::LocalMachine, "Software\\RO", RegAccess::Read);
  ASSERT_TRUE(key);
  EXPECT_FALSE(key->Set("x", RegType::Sz, "1\0"s));
  EXPECT_FALSE(key->Query("x"));
  auto writable = RegKey::Open(RootKey::LocalMachine, "Software\\RO", RegAccess::All);
  ASSERT_TRUE(writable);
  EXPECT_TRUE(writable->Set("x", RegType::Sz, "1\0"s));
  EXPECT_FALSE(key->DeleteValue("x"));
  EXPECT_TRUE(key->Query("x"));  // a read handle sees the write
}

// A key with subkeys cannot be deleted until they are gone; paths match without regard to case;
// deleting a missing key or the root (empty path) fails.
TEST_F(Registry, DeleteKeyRefusesKeysWithSubkeysAndRoots) {
  Make("Software\\Del\\Child");
  EXPECT_FALSE(RegDeleteKey(RootKey::LocalMachine, "Software\\Del"));
  EXPECT_TRUE(RegKey::Open(RootKey::LocalMachine, "Software\\Del\\Child", RegAccess::Read));
  EXPECT_TRUE(RegDeleteKey(RootKey::LocalMachine, "software\\DEL\\child"));
  EXPECT_TRUE(RegDeleteKey(RootKey::LocalMachine, "Software\\Del"));
  EXPECT_FALSE(RegKey::Open(RootKey::LocalMachine, "Software\\Del", RegAccess::Read));
  EXPECT_FALSE(RegDeleteKey(RootKey::LocalMachine, "Software\\Del"));
  EXPECT_FALSE(RegDeleteKey(RootKey::LocalMachine, ""));
}

// Deleting a key takes its values with it and leaves handles to it failing every call.
TEST_F(Registry, HandleOfADeletedKeyStaysDead) {
  RegKey key = Make("Software\\Gone");
  ASSERT_TRUE(key.Set("v", RegType::Sz, "1\0"s));
  ASSERT_TRUE(RegDeleteKey(RootKey::LocalMachine, "Software\\Gone"));
  EXPECT_FALSE(key.Query("v"));
  EXPECT_FALSE(key.Set("v", RegType::Sz, "2\0"s));
  // A new key of the same name is another key: the old handle does not reach it, and the old
  // values did not survive.
  RegKey again = Make("Software\\Gone");
  EXPECT_FALSE(again.Query("v"));
  EXPECT_FALSE(key.Set("v", RegType::Sz, "3\0"s));
  EXPECT_TRUE(again.ValueNames().empty());
}

TEST_F(Registry, SubkeysAreSortedWithoutRegardToCaseAndValuesKeepTheirOrder) {
  for (const char* name : {"beta", "Alpha", "_under", "Gamma"})
    Make(std::string("Software\\Order\\") + name);
  const auto key = RegKey::Open(RootKey::LocalMachine, "Software\\Order", RegAccess::All);
  ASSERT_TRUE(key);
  // Windows orders by the upper-case form: "_" (0x5F) comes after the letters.
  EXPECT_EQ(key->SubKeyNames(), (std::vector<std::string>{"Alpha", "beta", "Gamma", "_under"}));
  // Make on an existing key opens it, so the values go on the parent of the four subkeys.
  RegKey values = Make("Software\\Order");
  for (const char* name : {"z", "a", "m"})
    ASSERT_TRUE(values.Set(name, RegType::Sz, "\0"s));
  // Values are listed in the order they were first set, not sorted.
  EXPECT_EQ(values.ValueNames(), (std::vector<std::string>{"z", "a", "m"}));
}

// Moving a handle transfers it: the moved-from handle fails, and Close ends the moved one.
TEST_F(Registry, MovedHandlesStayOpenAndClosedOnesDoNot) {
  RegKey key = Make("Software\\Move");
  RegKey moved = std::move(key);
  EXPECT_TRUE(moved.Set("v", RegType::Sz, "1\0"s));
  EXPECT_FALSE(key.Set("v", RegType::Sz, "1\0"s));  // NOLINT(bugprone-use-after-move)
  moved.Close();
  EXPECT_FALSE(moved.Query("v"));
}

// RootKeyName gives the full names; RootKeyFromName takes full or short names in any case and
// refuses partial names, the empty name and names with a path.
TEST_F(Registry, RootNames) {
  EXPECT_STREQ(RootKeyName(RootKey::LocalMachine), "HKEY_LOCAL_MACHINE");
  EXPECT_STREQ(RootKeyName(RootKey::ClassesRoot), "HKEY_CLASSES_ROOT");
  EXPECT_STREQ(RootKeyName(RootKey::CurrentUser), "HKEY_CURRENT_USER");
  EXPECT_STREQ(RootKeyName(RootKey::Users), "HKEY_USERS");
  const std::pair<const char*, std::optional<RootKey>> names[] = {
      {"HKEY_LOCAL_MACHINE", RootKey::LocalMachine},
      {"hklm", RootKey::LocalMachine},
      {"HKCU", RootKey::CurrentUser},
      {"hkey_classes_root", RootKey::ClassesRoot},
      {"HKCR", RootKey::ClassesRoot},
      {"HKU", RootKey::Users},
      {"HKEY_USERS", RootKey::Users},
      {"HKEY_LOCAL", std::nullopt},
      {"", std::nullopt},
      {"HKLM\\Software", std::nullopt},
  };
  for (const auto& [name, root] : names)
    EXPECT_EQ(RootKeyFromName(name), root) << name;
}

// The regwriter helper runs in another process against the same prefix: "get" prints the value and
// a newline, found here with lower-case path and name.
TEST_F(Registry, WritesPersistAndAreSeenByOtherProcesses) {
  RegKey key = Make("Software\\Shared");
  ASSERT_TRUE(key.Set("FromParent", RegType::Sz, "parent\0"s));
  const test::ChildResult get =
      test::RunChild(test::HelperProgram("regwriter"), {"get", "software\\shared", "fromparent"});
  EXPECT_EQ(get.exitCode, 0);
  EXPECT_EQ(get.out, "parent\n");

  // The child's value, written with "set", must be visible in the parent once the child has
  // exited.
  ASSERT_EQ(test::RunChild(test::HelperProgram("regwriter"),
                           {"set", "Software\\Shared", "FromChild", "child"})
                .exitCode,
            0);
  // The open handle sees what the other process committed.
  const auto value = key.Query("FromChild");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->data, "child\0"s);
}

// Two helper processes and three threads add distinct values to one key at once; a lost update
// shows as a missing name.
TEST_F(Registry, ConcurrentWritersLoseNothing) {
  constexpr int kCount = 60;
  std::vector<pid_t> children;
  for (const char* prefix : {"p", "q"}) {
    children.push_back(
        test::StartChild(test::HelperProgram("regwriter"),
                         {"fill", "Software\\Busy", prefix, std::to_string(kCount)}));
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    // Each thread creates its own handle for each write; an ASSERT failure here ends only this
    // lambda, and the count below still reports the loss.
    threads.emplace_back([t] {
      for (int i = 0; i < kCount; ++i) {
        std::optional<RegKey> key = RegKey::Create(RootKey::LocalMachine, "Software\\Busy");
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->Set("t" + std::to_string(t) + "_" + std::to_string(i), RegType::Dword,
                             "\1\0\0\0"s));
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  // The children were started before the threads, so both kinds of writers ran at the same time;
  // each must exit with 0.
  for (pid_t pid : children)
    EXPECT_EQ(test::WaitChild(pid), 0);
  const auto key = RegKey::Open(RootKey::LocalMachine, "Software\\Busy", RegAccess::Read);
  ASSERT_TRUE(key);
  // Five writers of 60 values each: 300 names if none was lost.
  EXPECT_EQ(key->ValueNames().size(), static_cast<size_t>(5 * kCount));
  // Spot checks of names from each kind of writer, down to the last of the q child and of thread
  // 2.
  EXPECT_TRUE(key->Query("p0") && key->Query("q59") && key->Query("t2_59"));
}

}  // namespace
}  // namespace kx::os
