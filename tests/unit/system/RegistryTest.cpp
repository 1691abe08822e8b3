// The registry accessor: opening by relative and absolute paths, typed reads and writes with
// their errors, deleting keys with their subtree, and the read-only open.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "support/TestSupport.h"
#include "system/FolderMacros.h"
#include "system/Registry.h"

namespace kx {
namespace {

using os::RootKey;

// The fixture builds on test::PrefixTest. ErrorOf catches only ERegistryException and returns "(no
// error)" when nothing is thrown, a text no expected message equals.
class RegistryAccessor : public test::PrefixTest {
 protected:
  static std::string ErrorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const ERegistryException& e) {
      return e.what();
    }
    return "(no error)";
  }
};

// WriteString and WriteExpandString store their text with a terminating zero. WriteInteger stores
// four little-endian bytes. WriteBinaryData stores its bytes unchanged. An empty name writes the
// key's default value.
TEST_F(RegistryAccessor, WritesMapToTheirRegistryTypes) {
  TRegistry registry(RootKey::LocalMachine);
  ASSERT_TRUE(registry.OpenKey("Software\\Vendor\\App", true));
  registry.WriteString("Name", "Tool");
  registry.WriteExpandString("Path", "%SystemRoot%\\x");
  registry.WriteInteger("Count", -1);
  // The explicit length 3 keeps the embedded zero byte in the data.
  registry.WriteBinaryData("Blob", std::string("\x01\x00\xff", 3));
  registry.WriteString("", "default");

  struct Case {
    const char* name;
    uint32_t type;
    std::string data;
  } cases[] = {
      {"Name", os::RegType::Sz, std::string("Tool\0", 5)},
      {"Path", os::RegType::ExpandSz, std::string("%SystemRoot%\\x\0", 15)},
      {"Count", os::RegType::Dword, std::string("\xff\xff\xff\xff", 4)},
      {"Blob", os::RegType::Binary, std::string("\x01\x00\xff", 3)},
      {"", os::RegType::Sz, std::string("default\0", 8)},
  };
  for (const Case& c : cases) {
    const std::optional<os::RegValue> value = registry.ReadValue(c.name);
    ASSERT_TRUE(value.has_value()) << c.name;
    EXPECT_EQ(value->type, c.type) << c.name;
    EXPECT_EQ(value->data, c.data) << c.name;
  }
  EXPECT_EQ(registry.ReadString("Name"), "Tool");
  EXPECT_EQ(registry.ReadString("Path"), "%SystemRoot%\\x");
  EXPECT_EQ(registry.ReadInteger("Count"), -1);
  EXPECT_EQ(registry.ReadBinaryData("Blob"), std::string("\x01\x00\xff", 3));

  // Written values survive the accessor.
  TRegistry other(RootKey::LocalMachine);
  ASSERT_TRUE(other.OpenKey("Software\\Vendor\\App", false));
  EXPECT_EQ(other.ReadString("Name"), "Tool");
  registry.WriteInteger("Count", 16);
  EXPECT_EQ(other.ReadInteger("Count"), 16);
}

// A missing value reads as an empty string through ReadString, but ReadInteger raises "Failed to
// get data". A type mismatch raises "Invalid data type" from each typed read. An empty binary
// value reads back as an empty string.
TEST_F(RegistryAccessor, ReadsRaiseForMissingDataAndWrongTypes) {
  TRegistry registry(RootKey::CurrentUser);
  ASSERT_TRUE(registry.OpenKey("Software\\T", true));
  registry.WriteInteger("Number", 5);
  registry.WriteString("Text", "x");
  registry.WriteBinaryData("Empty", "");

  EXPECT_EQ(registry.ReadString("Missing"), "");
  EXPECT_EQ(ErrorOf([&] { registry.ReadString("Number"); }), "Invalid data type for 'Number'");
  EXPECT_EQ(ErrorOf([&] { registry.ReadInteger("Missing"); }), "Failed to get data for 'Missing'");
  EXPECT_EQ(ErrorOf([&] { registry.ReadInteger("Text"); }), "Invalid data type for 'Text'");
  EXPECT_EQ(ErrorOf([&] { registry.ReadBinaryData("Text"); }), "Invalid data type for 'Text'");
  EXPECT_EQ(registry.ReadBinaryData("Empty"), "");
  // A string read stops at its first zero byte.
  registry.WriteString("Zero", std::string("ab\0cd", 5));
  EXPECT_EQ(registry.ReadString("Zero"), "ab");
}

// A write with no open key raises. A write through a key opened read-only raises too and leaves
// the existing value as it was.
TEST_F(RegistryAccessor, EveryFailedWriteRaisesWithTheValueName) {
  TRegistry registry(RootKey::LocalMachine);
  // No key open.
  EXPECT_EQ(ErrorOf([&] { registry.WriteString("DisplayName", "x"); }),
            "Failed to set data for 'DisplayName'");
  EXPECT_EQ(ErrorOf([&] { registry.WriteInteger("Flags", 1); }), "Failed to set data for 'Flags'");
  EXPECT_EQ(ErrorOf([&] { registry.WriteBinaryData("Data", "x"); }),
            "Failed to set data for 'Data'");
  // A key opened for reading only.
  TRegistryEx readOnly(RootKey::LocalMachine);
  ASSERT_TRUE(readOnly.OpenKeyReadOnly("Software\\Microsoft\\Windows\\CurrentVersion"));
  EXPECT_EQ(ErrorOf([&] { readOnly.WriteString("ProgramFilesDir", "D:\\"); }),
            "Failed to set data for 'ProgramFilesDir'");
  EXPECT_EQ(readOnly.ReadString("ProgramFilesDir"), "C:\\Program Files");
}

// A path with a leading backslash starts from the root. Any other path is relative to the current
// key when one is open, and to the root otherwise. KeyExists resolves paths the same way.
TEST_F(RegistryAccessor, OpensRelativeToTheCurrentKeyOrFromTheRoot) {
  TRegistry registry(RootKey::LocalMachine);
  EXPECT_FALSE(registry.HasCurrentKey());
  EXPECT_FALSE(registry.OpenKey("Software\\Missing", false));
  EXPECT_FALSE(registry.KeyExists("Software\\Missing"));

  ASSERT_TRUE(registry.OpenKey("Software\\A", true));
  EXPECT_EQ(registry.CurrentPath(), "Software\\A");
  ASSERT_TRUE(registry.OpenKey("B\\C", true));  // relative: created under Software\A
  EXPECT_EQ(registry.CurrentPath(), "Software\\A\\B\\C");
  EXPECT_TRUE(registry.KeyExists("\\Software\\A\\B"));
  EXPECT_FALSE(registry.KeyExists("Software"));  // relative to Software\A\B\C
  ASSERT_TRUE(registry.OpenKey("\\Software\\D", true));
  EXPECT_EQ(registry.CurrentPath(), "Software\\D");

  // A failed open leaves the current key as it was.
  registry.WriteString("V", "d");
  // The failed open keeps both the path and the open key, so the value written before can still be
  // read.
  EXPECT_FALSE(registry.OpenKey("Nowhere", false));
  EXPECT_EQ(registry.CurrentPath(), "Software\\D");
  EXPECT_EQ(registry.ReadString("V"), "d");

  // After CloseKey there is no current key: ValueExists is false, ReadString returns empty, and
  // relative paths start from the root again.
  registry.CloseKey();
  EXPECT_FALSE(registry.HasCurrentKey());
  EXPECT_EQ(registry.CurrentPath(), "");
  EXPECT_TRUE(registry.KeyExists("Software\\A\\B\\C"));  // from the root again
  EXPECT_FALSE(registry.ValueExists("V"));
  EXPECT_EQ(registry.ReadString("V"), "");
}

// SetRootKey drops the current key. Keys under the other root are not visible, and key names match
// without regard to case.
TEST_F(RegistryAccessor, KeysOfOneRootAreNotSeenUnderAnother) {
  TRegistry registry(RootKey::CurrentUser);
  ASSERT_TRUE(registry.OpenKey("Software\\OnlyUser", true));
  registry.SetRootKey(RootKey::LocalMachine);
  EXPECT_FALSE(registry.HasCurrentKey());
  EXPECT_FALSE(registry.KeyExists("Software\\OnlyUser"));
  registry.SetRootKey(RootKey::CurrentUser);
  EXPECT_TRUE(registry.KeyExists("Software\\OnlyUser"));
  EXPECT_TRUE(registry.KeyExists("software\\onlyuser"));
}

// DeleteKey removes the key with its whole subtree and returns false when the key is missing. It
// resolves relative paths like OpenKey. "" and "\\" name the root, return false, and delete
// nothing.
TEST_F(RegistryAccessor, DeleteKeyRemovesTheWholeSubtree) {
  TRegistry registry(RootKey::ClassesRoot);
  for (const char* key : {"CLSID\\{X}\\InProcServer32", "CLSID\\{X}\\A\\B\\C", "CLSID\\{Y}"}) {
    ASSERT_TRUE(registry.OpenKey(std::string("\\") + key, true)) << key;
    registry.WriteString("", "v");
  }
  registry.CloseKey();

  EXPECT_TRUE(registry.DeleteKey("CLSID\\{X}"));
  EXPECT_FALSE(registry.KeyExists("CLSID\\{X}"));
  EXPECT_FALSE(registry.KeyExists("CLSID\\{X}\\A\\B\\C"));
  EXPECT_TRUE(registry.KeyExists("CLSID\\{Y}"));
  EXPECT_FALSE(registry.DeleteKey("CLSID\\{X}"));  // gone already

  // Relative to the current key; a root is never deleted.
  ASSERT_TRUE(registry.OpenKey("CLSID", false));
  EXPECT_TRUE(registry.DeleteKey("{Y}"));
  EXPECT_FALSE(registry.KeyExists("{Y}"));
  registry.CloseKey();
  EXPECT_FALSE(registry.DeleteKey(""));
  EXPECT_FALSE(registry.DeleteKey("\\"));
  EXPECT_TRUE(registry.KeyExists("CLSID"));
}

// ValueExists ignores case. GetValueNames is sorted before comparing because its order is not
// checked. GetKeyNames lists only the direct subkeys. DeleteValue returns false for a missing
// value or when no key is open.
TEST_F(RegistryAccessor, ValuesAndNames) {
  TRegistry registry(RootKey::LocalMachine);
  ASSERT_TRUE(registry.OpenKey("Software\\N", true));
  registry.WriteString("One", "1");
  registry.WriteInteger("Two", 2);
  ASSERT_TRUE(registry.OpenKey("Sub", true));
  ASSERT_TRUE(registry.OpenKey("\\Software\\N", false));

  EXPECT_TRUE(registry.ValueExists("One"));
  EXPECT_TRUE(registry.ValueExists("one"));
  EXPECT_FALSE(registry.ValueExists("Three"));
  std::vector<std::string> values = registry.GetValueNames();
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<std::string>{"One", "Two"}));
  EXPECT_EQ(registry.GetKeyNames(), std::vector<std::string>{"Sub"});

  EXPECT_TRUE(registry.DeleteValue("One"));
  EXPECT_FALSE(registry.ValueExists("One"));
  EXPECT_FALSE(registry.DeleteValue("One"));
  registry.CloseKey();
  EXPECT_FALSE(registry.DeleteValue("Two"));
  EXPECT_TRUE(registry.GetValueNames().empty());
}

// OpenKeyReadOnly resolves paths as OpenKey does and extends CurrentPath for relative opens. A
// failed open changes nothing, and a read-only open never creates a key.
TEST_F(RegistryAccessor, OpenKeyReadOnlyTracksTheCurrentPath) {
  {
    TRegistry writer(RootKey::LocalMachine);
    ASSERT_TRUE(writer.OpenKey("Software\\R\\S", true));
    writer.WriteString("V", "s");
  }
  TRegistryEx registry(RootKey::LocalMachine);
  ASSERT_TRUE(registry.OpenKeyReadOnly("Software"));
  EXPECT_EQ(registry.CurrentPath(), "Software");
  ASSERT_TRUE(registry.OpenKeyReadOnly("R"));  // relative to the open key
  EXPECT_EQ(registry.CurrentPath(), "Software\\R");
  ASSERT_TRUE(registry.OpenKeyReadOnly("S"));
  EXPECT_EQ(registry.CurrentPath(), "Software\\R\\S");
  EXPECT_EQ(registry.ReadString("V"), "s");

  // A failure leaves the accessor as it was.
  EXPECT_FALSE(registry.OpenKeyReadOnly("Missing"));
  EXPECT_EQ(registry.CurrentPath(), "Software\\R\\S");
  EXPECT_EQ(registry.ReadString("V"), "s");

  ASSERT_TRUE(registry.OpenKeyReadOnly("\\Software\\R"));  // from the root
  EXPECT_EQ(registry.CurrentPath(), "Software\\R");
  EXPECT_FALSE(registry.KeyExists("\\Software\\R\\Missing"));
  // Read-only opens never create.
  EXPECT_FALSE(registry.OpenKeyReadOnly("\\Software\\New"));
  EXPECT_FALSE(registry.KeyExists("\\Software\\New"));
}

// The values written into Software\Microsoft\Windows\CurrentVersion under HKEY_LOCAL_MACHINE are
// read back through ReadCurrentVersionValue. A missing name gives "". Expand-string data is
// returned unexpanded. Binary data raises.
TEST_F(RegistryAccessor, ReadCurrentVersionValueReadsTheSeededFolders) {
  EXPECT_EQ(ReadCurrentVersionValue("ProgramFilesDir"), "C:\\Program Files");
  EXPECT_EQ(ReadCurrentVersionValue("CommonFilesDir"), "C:\\Program Files\\Common Files");
  EXPECT_EQ(ReadCurrentVersionValue("NoSuchValue"), "");
  {
    TRegistry registry(RootKey::LocalMachine);
    ASSERT_TRUE(registry.OpenKey("Software\\Microsoft\\Windows\\CurrentVersion", false));
    registry.WriteExpandString("Expand", "%x%");
    registry.WriteBinaryData("Bytes", "ab");
  }
  EXPECT_EQ(ReadCurrentVersionValue("Expand"), "%x%");
  EXPECT_EQ(ErrorOf([] { ReadCurrentVersionValue("Bytes"); }), "Invalid data type for 'Bytes'");
}

}  // namespace
}  // namespace kx
