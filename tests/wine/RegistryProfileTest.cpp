// The registry and the profile API on Windows.
#include <gtest/gtest.h>

#include <algorithm>

#include "WineSupport.h"
#include "platform/Files.h"
#include "platform/Profile.h"
#include "platform/Registry.h"

namespace kx::wine {
namespace {

using os::RegAccess;
using os::RegKey;
using os::RootKey;
namespace RegType = os::RegType;

// A key of its own under HKCU\Software, deleted with its subkeys afterwards.
class Win32Registry : public ::testing::Test {
 protected:
  void SetUp() override { base_ = "Software\\kxsetup-tests\\" + UniqueName("run"); }
  void TearDown() override { DeleteTree(base_); }

  static void DeleteTree(const std::string& path) {
    if (std::optional<RegKey> key = RegKey::Open(RootKey::CurrentUser, path, RegAccess::Read)) {
      const std::vector<std::string> children = key->SubKeyNames();
      key->Close();
      for (const std::string& child : children)
        DeleteTree(path + "\\" + child);
    }
    os::RegDeleteKey(RootKey::CurrentUser, path);
  }

  std::string base_;
};

TEST_F(Win32Registry, ValuesKeepTheirTypesAndBytes) {
  std::optional<RegKey> key = RegKey::Create(RootKey::CurrentUser, base_ + "\\Values");
  ASSERT_TRUE(key);
  struct Case {
    const char* name;
    uint32_t type;
    std::string data;
    std::string expected;
  };
  const Case cases[] = {
      {"plain", RegType::Sz, std::string("text\0", 5), std::string("text\0", 5)},
      {"unterminated", RegType::Sz, "text", std::string("text\0", 5)},
      {"empty", RegType::Sz, "", std::string("\0", 1)},
      {"expand", RegType::ExpandSz, "%TEMP%\\x", std::string("%TEMP%\\x\0", 9)},
      {"number", RegType::Dword, std::string("\x2A\0\0\x80", 4), std::string("\x2A\0\0\x80", 4)},
      {"bytes", RegType::Binary, std::string("\0\xFF\0", 3), std::string("\0\xFF\0", 3)},
      {"list", RegType::MultiSz, std::string("a\0bc\0\0", 6), std::string("a\0bc\0\0", 6)},
      {"", RegType::Sz, "default", std::string("default\0", 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(key->Set(c.name, c.type, c.data));
    const std::optional<os::RegValue> value = key->Query(c.name);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, c.type);
    EXPECT_EQ(value->data, c.expected);
  }
  // Names are compared without regard to case.
  ASSERT_TRUE(key->Query("PLAIN"));
  EXPECT_FALSE(key->Query("missing"));

  std::vector<std::string> names = key->ValueNames();
  EXPECT_EQ(names.size(), std::size(cases));
  EXPECT_NE(std::find(names.begin(), names.end(), "unterminated"), names.end());
  EXPECT_TRUE(key->DeleteValue("plain"));
  EXPECT_FALSE(key->DeleteValue("plain"));
  EXPECT_FALSE(key->Query("plain"));
}

TEST_F(Win32Registry, KeysOpenCreateEnumerateAndDelete) {
  EXPECT_FALSE(RegKey::Open(RootKey::CurrentUser, base_, RegAccess::Read));
  ASSERT_TRUE(RegKey::Create(RootKey::CurrentUser, base_ + "\\Parent\\Child"));
  std::optional<RegKey> parent =
      RegKey::Open(RootKey::CurrentUser, base_ + "\\PARENT", RegAccess::Read);
  ASSERT_TRUE(parent);
  EXPECT_EQ(parent->SubKeyNames(), std::vector<std::string>{"Child"});
  EXPECT_FALSE(parent->Set("value", RegType::Sz, "x")) << "opened for reading only";
  parent->Close();
  EXPECT_FALSE(parent->Query("value"));

  // Only a key without subkeys goes, on every Windows family.
  EXPECT_FALSE(os::RegDeleteKey(RootKey::CurrentUser, base_ + "\\Parent"));
  EXPECT_TRUE(os::RegDeleteKey(RootKey::CurrentUser, base_ + "\\Parent\\Child"));
  EXPECT_TRUE(os::RegDeleteKey(RootKey::CurrentUser, base_ + "\\Parent"));
  EXPECT_FALSE(os::RegDeleteKey(RootKey::CurrentUser, base_ + "\\Parent"));
  EXPECT_FALSE(os::RegDeleteKey(RootKey::CurrentUser, "")) << "a root key is never deleted";
}

TEST(Win32RegistryNames, RootNamesBothWays) {
  EXPECT_STREQ(os::RootKeyName(RootKey::LocalMachine), "HKEY_LOCAL_MACHINE");
  EXPECT_EQ(os::RootKeyFromName("hkcu"), RootKey::CurrentUser);
  EXPECT_EQ(os::RootKeyFromName("HKEY_CLASSES_ROOT"), RootKey::ClassesRoot);
  EXPECT_FALSE(os::RootKeyFromName("HKEY_NOWHERE"));
}

TEST(Win32Files, DelayedDeletionIsRecordedForTheRestart) {
  TempFolder dir;
  const std::string path = dir / "locked.dll";
  WriteWholeFile(path, "x");
  ASSERT_TRUE(os::MoveFileEx(path, "", os::MoveFlags::DelayUntilReboot));
  std::optional<RegKey> key =
      RegKey::Open(RootKey::LocalMachine, "System\\CurrentControlSet\\Control\\Session Manager",
                   RegAccess::Read);
  ASSERT_TRUE(key);
  const std::optional<os::RegValue> pending = key->Query("PendingFileRenameOperations");
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->type, RegType::MultiSz);
  EXPECT_NE(pending->data.find(path), std::string::npos);
  EXPECT_TRUE(os::FileExists(path)) << "nothing happens before the restart";
}

// --- profile API

class Win32Profile : public ::testing::Test {
 protected:
  std::string Get(const char* section, const char* key, size_t size = 1024,
                  const std::string& def = "") {
    return os::GetPrivateProfileString(section, key, def, size, file_);
  }
  TempFolder dir_;
  std::string file_ = dir_ / "setup.ini";
};

TEST_F(Win32Profile, WritesReadBack) {
  ASSERT_TRUE(os::WritePrivateProfileString("Files", "app.exe", "C:\\App\\app.exe", file_));
  ASSERT_TRUE(os::WritePrivateProfileString("Files", "readme", "  \"quoted\"  ", file_));
  ASSERT_TRUE(os::WritePrivateProfileString("Links", "Desktop", "1", file_));
  EXPECT_EQ(Get("files", "APP.EXE"), "C:\\App\\app.exe");
  EXPECT_EQ(Get("Files", "readme"), "quoted");
  EXPECT_EQ(Get("Files", "missing", 1024, "fallback  "), "fallback");
  EXPECT_EQ(Get("Files", "app.exe", 4), "C:\\");
  EXPECT_EQ(Get("Files", nullptr), std::string("app.exe\0readme\0", 15));
  EXPECT_EQ(Get(nullptr, nullptr), std::string("Files\0Links\0", 12));
  EXPECT_EQ(Get("Nothing", nullptr), "");
  EXPECT_EQ(Get("Files", "app.exe", 0), "");

  ASSERT_TRUE(os::WritePrivateProfileString("Files", "readme", nullptr, file_));
  EXPECT_EQ(Get("Files", nullptr), std::string("app.exe\0", 8));
  ASSERT_TRUE(os::WritePrivateProfileString("Files", nullptr, nullptr, file_));
  EXPECT_EQ(Get(nullptr, nullptr), std::string("Links\0", 6));
  EXPECT_TRUE(os::WritePrivateProfileString(nullptr, nullptr, nullptr, file_));
}

TEST_F(Win32Profile, ListsCutToTheBufferKeepTheirZeroBytes) {
  ASSERT_TRUE(os::WritePrivateProfileString("S", "alpha", "1", file_));
  ASSERT_TRUE(os::WritePrivateProfileString("S", "beta", "2", file_));
  // "alpha\0beta\0" needs 12 bytes with the list's final zero; 9 bytes hold 8 of them.
  const std::string cut = Get("S", nullptr, 9);
  ASSERT_EQ(cut.size(), 8u);
  EXPECT_EQ(cut.substr(0, 6), std::string("alpha\0", 6));
  EXPECT_EQ(cut.back(), '\0');
}

TEST_F(Win32Profile, RefusesWritesThatWouldNotReadBack) {
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"Files", "a", "one\r\n[Other]"},
      {"Fi\nles", "a", "1"},
      {"Files]", "a", "1"},
      {"Files", "a=b", "1"},
      {"Files", ";a", "1"},
      {"Files", "", "1"},
      {nullptr, "a", "1"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(os::WritePrivateProfileString(c.section, c.key, c.value, file_))
        << (c.section ? c.section : "(null)") << " / " << (c.key ? c.key : "(null)");
  }
  EXPECT_FALSE(os::FileExists(file_));
}

}  // namespace
}  // namespace kx::wine
