// REGEDIT4 export of the prefix registry: golden text of a registry holding every value type,
// key names on the command line, line wrapping of long hex lists.
#include <gtest/gtest.h>

#include <sstream>

#include "common/RegExport.h"
#include "platform/Registry.h"
#include "support/TestSupport.h"

namespace kx::tools {
namespace {

using namespace std::string_literals;
namespace RegType = os::RegType;

class RegExport : public test::PrefixTest {
 protected:
  // SetUp fills Software\Test with one value per case below and adds two subkeys, so every export
  // test starts from the same registry.
  void SetUp() override {
    PrefixTest::SetUp();
    auto key = os::RegKey::Create(os::RootKey::CurrentUser, "Software\\Test");
    ASSERT_TRUE(key);
    std::string longData;
    // 40 bytes, 0 to 39, are more than one 80-column line of hex can hold, so the export must wrap
    // them.
    for (int i = 0; i < 40; ++i)
      longData.push_back(static_cast<char>(i));
    const std::pair<std::string, os::RegValue> values[] = {
        {"", {RegType::Sz, "dflt\0"s}},
        {"Quote\"Name\\", {RegType::Sz, "back\\slash \"q\"\0"s}},
        {"Empty", {RegType::Sz, "\0"s}},
        {"Num", {RegType::Dword, "\x0a\0\0\0"s}},
        {"Max", {RegType::Dword, "\xff\xff\xff\xff"s}},
        {"Bin", {RegType::Binary, "\x01\x02\xff"s}},
        {"NoBytes", {RegType::Binary, ""s}},
        {"Exp", {RegType::ExpandSz, "%A%\\x\0"s}},
        {"Multi", {RegType::MultiSz, "a\0b\0\0"s}},
        {"Lines", {RegType::Sz, "a\r\nb\0"s}},
        {"Odd", {RegType::Dword, "\x01\x02\x03"s}},
        {"Long", {RegType::Binary, longData}},
    };
    for (const auto& [name, value] : values)
      ASSERT_TRUE(key->Set(name, value.type, value.data)) << name;
    ASSERT_TRUE(os::RegKey::Create(os::RootKey::CurrentUser, "Software\\Test\\Sub"));
    ASSERT_TRUE(os::RegKey::Create(os::RootKey::CurrentUser, "Software\\Test\\alpha"));
  }
};

// The value name "" shows as @, and quotes and backslashes in names and data are escaped with a
// backslash. ExpandSz exports as hex(2) and MultiSz as hex(7). Each key ends with a blank line,
// and subkeys sort case-insensitively, so alpha comes before Sub. The Long line holds 11
// characters of prefix plus 22 entries of 3 characters, 77 in all, and its backslash makes 78; a
// 23rd byte would have gone past 80.
const char* const kTestKeyText =
    "[HKEY_CURRENT_USER\\Software\\Test]\n"
    "@=\"dflt\"\n"
    "\"Quote\\\"Name\\\\\"=\"back\\\\slash \\\"q\\\"\"\n"
    "\"Empty\"=\"\"\n"
    "\"Num\"=dword:0000000a\n"
    "\"Max\"=dword:ffffffff\n"
    "\"Bin\"=hex:01,02,ff\n"
    "\"NoBytes\"=hex:\n"
    "\"Exp\"=hex(2):25,41,25,5c,78,00\n"
    "\"Multi\"=hex(7):61,00,62,00,00\n"
    "\"Lines\"=hex(1):61,0d,0a,62,00\n"
    "\"Odd\"=hex(4):01,02,03\n"
    "\"Long\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\n"
    "  16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Test\\alpha]\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Test\\Sub]\n"
    "\n";

// The export walks ClassesRoot, CurrentUser, LocalMachine and Users in that order, each key before
// its sorted subkeys. The prefix's own default keys and values surround the test key.
TEST_F(RegExport, WholeRegistryGolden) {
  const std::string expected =
      std::string(
          "REGEDIT4\n"
          "\n"
          "[HKEY_CLASSES_ROOT]\n"
          "\n"
          "[HKEY_CURRENT_USER]\n"
          "\n"
          "[HKEY_CURRENT_USER\\Software]\n"
          "\n"
          "[HKEY_CURRENT_USER\\Software\\Microsoft]\n"
          "\n"
          "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows]\n"
          "\n"
          "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion]\n"
          "\n") +
      kTestKeyText +
      "[HKEY_LOCAL_MACHINE]\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\Software]\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Microsoft]\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows]\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion]\n"
      "\"ProgramFilesDir\"=\"C:\\\\Program Files\"\n"
      "\"CommonFilesDir\"=\"C:\\\\Program Files\\\\Common Files\"\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\System]\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet]\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control]\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Session Manager]\n"
      "\n"
      "[HKEY_USERS]\n"
      "\n";
  EXPECT_EQ(ExportRegistry(), expected);
}

TEST_F(RegExport, OneKeyWithItsSubkeysInItsOwnSpelling) {
  // A short root name and a different case still find the key, and the export uses each key's
  // stored spelling.
  const auto key = ParseRegKeyName("hkcu\\SOFTWARE\\test");
  ASSERT_TRUE(key);
  EXPECT_EQ(ExportRegistryKey(*key), std::string("REGEDIT4\n\n") + kTestKeyText);
  // The trailing backslash is dropped, and a key without subkeys exports just its header.
  const auto leaf = ParseRegKeyName("HKEY_CURRENT_USER\\Software\\Test\\SUB\\");
  ASSERT_TRUE(leaf);
  EXPECT_EQ(ExportRegistryKey(*leaf), "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Test\\Sub]\n\n");
  // A missing key gives an empty optional instead of an export with no keys.
  EXPECT_FALSE(ExportRegistryKey({os::RootKey::CurrentUser, "Software\\Missing"}));
}

// Long and short root names are accepted in any case, and a trailing backslash is dropped. A root
// alone gives an empty path. Text without a known root, such as "HKEY_LOCAL", and empty text give
// nullopt.
TEST(RegKeyNames, ParseRootsAndPaths) {
  struct Case {
    const char* text;
    std::optional<os::RootKey> root;
    const char* path;
    const char* full;
  };
  const Case cases[] = {
      {"HKEY_LOCAL_MACHINE\\Software\\X", os::RootKey::LocalMachine, "Software\\X",
       "HKEY_LOCAL_MACHINE\\Software\\X"},
      {"HKLM\\Software\\X\\", os::RootKey::LocalMachine, "Software\\X",
       "HKEY_LOCAL_MACHINE\\Software\\X"},
      {"hkcr", os::RootKey::ClassesRoot, "", "HKEY_CLASSES_ROOT"},
      {"HKCU\\", os::RootKey::CurrentUser, "", "HKEY_CURRENT_USER"},
      {"HKU\\.DEFAULT", os::RootKey::Users, ".DEFAULT", "HKEY_USERS\\.DEFAULT"},
      {"Software\\X", std::nullopt, "", ""},
      {"HKEY_LOCAL\\X", std::nullopt, "", ""},
      {"", std::nullopt, "", ""},
  };
  for (const Case& c : cases) {
    const std::optional<RegKeyName> key = ParseRegKeyName(c.text);
    ASSERT_EQ(key.has_value(), c.root.has_value()) << c.text;
    // Refused texts have no root, path or full name to compare.
    if (!key) continue;
    EXPECT_EQ(key->root, *c.root) << c.text;
    EXPECT_EQ(key->path, c.path) << c.text;
    EXPECT_EQ(FullKeyName(*key), c.full) << c.text;
  }
}

// 300 bytes of 0x5a must spread over several lines. Each line is at most 80 characters, every line
// after the first starts with two blanks, and every line but the last ends with a backslash.
TEST(RegValueLines, LongHexListsWrapWithinEightyColumns) {
  const std::string data(300, '\x5a');
  const std::string text = FormatRegValue("Data", {RegType::Binary, data});
  std::istringstream lines(text);
  std::string line;
  std::string joined;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    EXPECT_LE(line.size(), 80u) << line;
    if (count > 1) {
      ASSERT_EQ(line.substr(0, 2), "  ");
      line.erase(0, 2);
    }
    // The continuation backslash is dropped before joining. The comma before it stays on its line,
    // so the joined text is one comma-separated list.
    if (!line.empty() && line.back() == '\\') line.pop_back();
    joined += line;
  }
  EXPECT_GT(count, 1);
  // Joined again, the lines give every byte once.
  std::string expected = "\"Data\"=hex:";
  for (size_t i = 0; i < data.size(); ++i)
    expected += i + 1 < data.size() ? "5a," : "5a";
  EXPECT_EQ(joined, expected);
}

}  // namespace
}  // namespace kx::tools
