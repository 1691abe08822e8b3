// The uninstall record: the uninstall INF as written (golden text) and as the uninstaller reads it
// back, the product's Uninstall registry entries, the errors, and the lookup of an installed
// product's uninstall command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ActionsTestSupport.h"
#include "base/KxError.h"
#include "platform/Files.h"
#include "system/qvINFFiles.h"
#include "system/riVadivuInt.h"

namespace kx {
namespace {

using namespace std::string_literals;
using os::RootKey;

// The Uninstall key path below HKEY_LOCAL_MACHINE, where each product gets a subkey named by
// ProgramName.
constexpr const char* kUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// Holds one value per product name: the record's IconValue.
constexpr const char* kIcons = "Software\\Ardevo Systems\\Uninstall Icons";
// The uninstaller's path in quotes, followed by one blank. This is the form QuoteArgument gives a
// path with blanks, so the expected commands begin with it.
constexpr const char* kUninstaller =
    "\"C:\\Program Files\\Common Files\\Ardevo Systems\\riVadivu.exe\" ";

class UninstallTest : public test::ActionsTest {
 protected:
  // The uninstall INF goes into the product's folder, which the setup has made by then.
  void SetUp() override {
    // The base fixture is set up first, so the prefix exists before folders are made in it.
    ActionsTest::SetUp();
    ASSERT_TRUE(os::CreateDirectory("C:\\Apps"));
    ASSERT_TRUE(os::CreateDirectory("C:\\Program Files\\Tool"));
  }
  // A record as a setup leaves it.
  void FillRecord() {
    record_.ProgramName = "Tool";
    record_.AfterUninstall = "C:\\Apps\\cleanup.exe";
    record_.AfterUninstallParamString = "/quiet";
    record_.IconValue = "C:\\Apps\\Tool.exe,0";
    record_.FileList = {"C:\\Apps\\Tool.exe", "C:\\Users\\User\\Desktop\\Tool.lnk"};
    record_.FolderList = {"C:\\Apps", "C:\\Apps\\Data"};
    record_.RegistryKeyList = {"HKEY_LOCAL_MACHINE\\Software\\Vendor\\Tool",
                               "HKEY_LOCAL_MACHINE\\Software\\Vendor"};
    // V1 and V2 are values of one key. The [Registry] section holds one line per key path, so the
    // later V2 replaces V1. Software\\Vendor=Shared is dropped because Software\\Vendor is already
    // recorded whole as "=*".
    record_.RegistryValueList = {"HKEY_CURRENT_USER\\Software\\Tool=V1",
                                 "HKEY_CURRENT_USER\\Software\\Tool=V2",
                                 "HKEY_LOCAL_MACHINE\\Software\\Vendor=Shared"};
  }
  // Writes raw data of the given type under Uninstall\\product, creating the key. String data
  // carries its terminating NUL explicitly.
  static void SetValue(const std::string& product, const std::string& name, uint32_t type,
                       const std::string& data) {
    auto key = os::RegKey::Create(RootKey::LocalMachine, std::string(kUninstall) + "\\" + product);
    ASSERT_TRUE(key && key->Set(name, type, data));
  }
  // Returns the message of the Exception that SaveUninstallInfo throws, or an empty string when it
  // does not throw.
  std::string ErrorOf(const std::string& infPath) {
    try {
      record_.SaveUninstallInfo(infPath);
    } catch (const Exception& e) {
      return e.what();
    }
    return {};
  }

  TUninstallINF record_;
};

// Sections are written in the order Files, Folders, General, Registry, UninstallKey. Whole keys
// take "=*", and a single value takes its name.
TEST_F(UninstallTest, WritesTheUninstallInfInItsSectionOrder) {
  FillRecord();
  record_.SaveUninstallInfo("C:\\Apps\\Tool.del");
  EXPECT_EQ(Content("C:\\Apps\\Tool.del"),
            "[Files]\r\n"
            "C:\\Apps\\Tool.exe\r\n"
            "C:\\Users\\User\\Desktop\\Tool.lnk\r\n"
            "[Folders]\r\n"
            "C:\\Apps\r\n"
            "C:\\Apps\\Data\r\n"
            "[General]\r\n"
            "ProgramName=Tool\r\n"
            "AfterUninstall=C:\\Apps\\cleanup.exe\r\n"
            "AfterUninstallParamString=/quiet\r\n"
            "[Registry]\r\n"
            "HKEY_LOCAL_MACHINE\\Software\\Vendor\\Tool=*\r\n"
            "HKEY_LOCAL_MACHINE\\Software\\Vendor=*\r\n"
            "HKEY_CURRENT_USER\\Software\\Tool=V2\r\n"
            "[UninstallKey]\r\n"
            "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tool=*"
            "\r\n");
  // SaveUninstallInfo also stores the full path of the product's Uninstall key, prefixed with the
  // root's name.
  EXPECT_EQ(record_.UninstallKey, "HKEY_LOCAL_MACHINE\\" + std::string(kUninstall) + "\\Tool");
}

// Both commands are the quoted uninstaller, a blank, an optional "/silent", and then the INF path
// in QuoteArgument form. Together with kUninstaller's own trailing blank, that leaves two blanks
// before the argument.
TEST_F(UninstallTest, RegistersTheUninstallerCommandLinesAndTheIcon) {
  FillRecord();
  record_.SaveUninstallInfo("C:\\Apps\\Tool.del");
  const std::string key = std::string(kUninstall) + "\\Tool";
  EXPECT_EQ(QueryString(RootKey::LocalMachine, key, "DisplayName"), "Tool");
  EXPECT_EQ(QueryString(RootKey::LocalMachine, key, "UninstallString"),
            kUninstaller + " C:\\Apps\\Tool.del "s);
  EXPECT_EQ(QueryString(RootKey::LocalMachine, key, "SilentUninstall"),
            kUninstaller + " /silent C:\\Apps\\Tool.del "s);
  EXPECT_EQ(QueryString(RootKey::LocalMachine, kIcons, "Tool"), "C:\\Apps\\Tool.exe,0");
}

// With CommonFilesDir set, the uninstaller path is built from it instead of from the default
// Common Files folder. An INF path with blanks gets quoted.
TEST_F(UninstallTest, QuotesAnInfPathWithBlanksAndExpandsTheUninstallerWhenRegistering) {
  {
    auto key =
        os::RegKey::Create(RootKey::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion");
    ASSERT_TRUE(key && key->Set("CommonFilesDir", os::RegType::Sz, "D:\\Shared\0"s));
  }
  record_.ProgramName = "My Tool";
  record_.RegisterUninstall("C:\\My Apps\\My Tool.del");
  const std::string key = std::string(kUninstall) + "\\My Tool";
  EXPECT_EQ(QueryString(RootKey::LocalMachine, key, "UninstallString"),
            "\"D:\\Shared\\Ardevo Systems\\riVadivu.exe\"  \"C:\\My Apps\\My Tool.del\" ");
  EXPECT_EQ(QueryString(RootKey::LocalMachine, key, "SilentUninstall"),
            "\"D:\\Shared\\Ardevo Systems\\riVadivu.exe\"  /silent \"C:\\My Apps\\My Tool.del\" ");
  // The icon value is written even when empty.
  EXPECT_EQ(QueryString(RootKey::LocalMachine, kIcons, "My Tool"), "");
  // RegisterUninstall alone writes no file.
  EXPECT_FALSE(Exists("C:\\My Apps\\My Tool.del"));
}

// Without ProgramName, neither the Uninstall key nor the icon key is created, and no
// [UninstallKey] section is written. Empty file and folder lists give no section, while [General]
// is always written with its three names.
TEST_F(UninstallTest, WithoutProgramNameNothingIsRegisteredAndNoUninstallKeyLineIsWritten) {
  record_.RegistryKeyList = {"HKEY_CURRENT_USER\\Software\\X"};
  record_.SaveUninstallInfo("C:\\Apps\\Tool.del");
  EXPECT_EQ(record_.UninstallKey, "");
  EXPECT_FALSE(KeyExists(RootKey::LocalMachine, kUninstall));
  EXPECT_FALSE(KeyExists(RootKey::LocalMachine, kIcons));
  EXPECT_EQ(Content("C:\\Apps\\Tool.del"),
            "[General]\r\n"
            "ProgramName=\r\n"
            "AfterUninstall=\r\n"
            "AfterUninstallParamString=\r\n"
            "[Registry]\r\n"
            "HKEY_CURRENT_USER\\Software\\X=*\r\n");
}

// Sections that are not rewritten ([Files] here, since FileList is empty, and [Custom]) are kept.
// [General] is updated in place, so Extra stays and the new names follow it. New sections are
// appended at the end.
TEST_F(UninstallTest, ExistingInfKeepsWhatIsNotRewritten) {
  Put("C:\\Apps\\Tool.del",
      "[Files]\r\nC:\\Old\\old.exe\r\n"
      "[Custom]\r\nkeep=1\r\n"
      "[General]\r\nProgramName=Old\r\nExtra=1\r\n");
  record_.ProgramName = "Tool";
  record_.FolderList = {"C:\\Apps"};
  record_.SaveUninstallInfo("C:\\Apps\\Tool.del");
  EXPECT_EQ(Content("C:\\Apps\\Tool.del"),
            "[Files]\r\nC:\\Old\\old.exe\r\n"
            "[Custom]\r\nkeep=1\r\n"
            "[General]\r\nProgramName=Tool\r\nExtra=1\r\n"
            "AfterUninstall=\r\nAfterUninstallParamString=\r\n"
            "[Folders]\r\nC:\\Apps\r\n"
            "[UninstallKey]\r\n"
            "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tool=*"
            "\r\n");
}

// A non-empty FileList replaces the whole old [Files] section, so old.exe is gone. The new section
// is written after the kept [Folders].
TEST_F(UninstallTest, NewFilesReplaceTheOldFilesSection) {
  Put("C:\\Apps\\Tool.del", "[Files]\r\nC:\\Old\\old.exe\r\n[Folders]\r\nC:\\Old\r\n");
  record_.FileList = {"C:\\New\\new.exe"};
  record_.SaveUninstallInfo("C:\\Apps\\Tool.del");
  EXPECT_EQ(Content("C:\\Apps\\Tool.del"),
            "[Folders]\r\nC:\\Old\r\n"
            "[Files]\r\nC:\\New\\new.exe\r\n"
            "[General]\r\nProgramName=\r\nAfterUninstall=\r\nAfterUninstallParamString=\r\n");
}

// With ProgramName set, the registry is written before the file, so the read-only INF fails only
// after the registry entries exist.
TEST_F(UninstallTest, ErrorsNameWhatFailedAndKeepWhatWasWritten) {
  Put("C:\\Apps\\Tool.del", "[General]\r\nProgramName=Old\r\n");
  ASSERT_TRUE(os::SetFileAttributes("C:\\Apps\\Tool.del", os::FileAttr::ReadOnly));

  record_.ProgramName = "Tool";
  EXPECT_EQ(ErrorOf("C:\\Apps\\Tool.del"), "Unable to write to C:\\Apps\\Tool.del");
  // The registry entries came first and stay.
  EXPECT_EQ(QueryString(RootKey::LocalMachine, std::string(kUninstall) + "\\Tool", "DisplayName"),
            "Tool");

  // With a file list to write, the failure reports that the file could not be created, and the old
  // content survives.
  record_.FileList = {"C:\\Apps\\Tool.exe"};
  EXPECT_EQ(ErrorOf("C:\\Apps\\Tool.del"), "Cannot create file C:\\Apps\\Tool.del");
  EXPECT_EQ(Content("C:\\Apps\\Tool.del"), "[General]\r\nProgramName=Old\r\n");
}

TEST_F(UninstallTest, FailedRegistryWriteRaisesBeforeTheInfIsWritten) {
  // The Windows registry limits key names to 255 characters, so creating the product's key and
  // setting DisplayName fails.
  record_.ProgramName = std::string(300, 'p');  // longer than a key name may be
  EXPECT_EQ(ErrorOf("C:\\Apps\\Tool.del"), "Failed to set data for 'DisplayName'");
  // The registry failure aborts SaveUninstallInfo before the INF file is touched.
  EXPECT_FALSE(Exists("C:\\Apps\\Tool.del"));
}

// Runs a setup INF with the record as Recorder, then saves the record. The created keys appear
// innermost first, the single value as "=Tool", and the link with its new folder.
TEST_F(UninstallTest, RecordsOfASetupInfEndUpInTheUninstallInf) {
  TSetupInfFile inf;
  inf.Recorder = &record_;
  // Software exists beforehand, so only the keys below it count as created by the setup.
  ASSERT_TRUE(os::RegKey::Create(RootKey::LocalMachine, "Software").has_value());
  ASSERT_TRUE(
      inf.Execute(WriteInf("[HKEY_LOCAL_MACHINE]\r\n"
                           "-(uk)Software\\Vendor\\Tool:Path=<ProgramFilesDir>\\Tool\r\n"
                           "-(uv)Software\\Shared:Tool=1\r\n"
                           "[ShellLinks.Programs]\r\n"
                           "Vendor\\Tool=<ProgramFilesDir>\\Tool\\tool.exe\r\n")));
  record_.ProgramName = "Tool";
  record_.SaveUninstallInfo("C:\\Program Files\\Tool\\Tool.del");
  EXPECT_EQ(Content("C:\\Program Files\\Tool\\Tool.del"),
            "[Files]\r\n"
            "C:\\Users\\User\\Start Menu\\Programs\\Vendor\\Tool.lnk\r\n"
            "[Folders]\r\n"
            "C:\\Users\\User\\Start Menu\\Programs\\Vendor\r\n"
            "[General]\r\n"
            "ProgramName=Tool\r\n"
            "AfterUninstall=\r\n"
            "AfterUninstallParamString=\r\n"
            "[Registry]\r\n"
            "HKEY_LOCAL_MACHINE\\Software\\Vendor\\Tool=*\r\n"
            "HKEY_LOCAL_MACHINE\\Software\\Vendor=*\r\n"
            "HKEY_LOCAL_MACHINE\\Software\\Shared=Tool\r\n"
            "[UninstallKey]\r\n"
            "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tool=*"
            "\r\n");
}

// A key recorded whole keeps its "=*" line. Values of that key are dropped, including one spelled
// in another case. The earlier run's Earlier=* line outlives a new value of that key, and
// Shared=Tool is added.
TEST_F(UninstallTest, AKeyTheSetupCreatedKeepsItsLineWhenAValueOfItIsRecordedToo) {
  // Recorded in this run, and by an earlier run into the same file.
  Put("C:\\Apps\\Tool.del", "[Registry]\r\nHKEY_CURRENT_USER\\Software\\Earlier=*\r\n");
  record_.ProgramName = "Tool";
  record_.RegistryKeyList = {"HKEY_LOCAL_MACHINE\\Software\\Vendor\\Tool"};
  record_.RegistryValueList = {"HKEY_LOCAL_MACHINE\\Software\\Vendor\\Tool=Extra",
                               "HKEY_LOCAL_MACHINE\\software\\vendor\\tool=Other",
                               "HKEY_CURRENT_USER\\Software\\Earlier=Value",
                               "HKEY_CURRENT_USER\\Software\\Shared=Tool"};
  record_.SaveUninstallInfo("C:\\Apps\\Tool.del");
  const TUninstallInfo info = ParseUninstallInfo(Content("C:\\Apps\\Tool.del"));
  std::vector<std::string> lines;
  for (const TUninstallInfo::RegistryEntry& e : info.Registry)
    lines.push_back(e.key + (e.wholeKey ? "=*" : "=" + e.valueName));
  EXPECT_THAT(lines, ::testing::ElementsAre("HKEY_CURRENT_USER\\Software\\Earlier=*",
                                            "HKEY_LOCAL_MACHINE\\Software\\Vendor\\Tool=*",
                                            "HKEY_CURRENT_USER\\Software\\Shared=Tool"));
}

// --- the command of an installed product

TEST_F(UninstallTest, UninstallCommandPrefersTheSilentForm) {
  // Only string and expandable string values count as commands. The Dword and Binary values below
  // count as missing.
  SetValue("Both", "UninstallString", os::RegType::Sz, "normal\0"s);
  SetValue("Both", "SilentUninstall", os::RegType::Sz, "silent\0"s);
  SetValue("Normal", "UninstallString", os::RegType::Sz, "normal\0"s);
  SetValue("Silent", "SilentUninstall", os::RegType::Sz, "silent\0"s);
  SetValue("Neither", "DisplayName", os::RegType::Sz, "Neither\0"s);
  SetValue("Expand", "UninstallString", os::RegType::ExpandSz, "expand\0"s);
  // Another product's value of another type counts as missing.
  SetValue("Odd", "SilentUninstall", os::RegType::Dword, "\1\0\0\0"s);
  SetValue("Odd", "UninstallString", os::RegType::Sz, "normal\0"s);
  SetValue("OnlyOdd", "UninstallString", os::RegType::Binary, "xx"s);

  // Lookup ignores the case of the product name. Silent wins over normal when both exist. Odd
  // falls back to its string UninstallString because its SilentUninstall is a Dword. An empty or
  // unknown name gives "".
  const std::pair<const char*, const char*> cases[] = {
      {"Both", "silent"},   {"both", "silent"},
      {"Normal", "normal"}, {"Silent", "silent"},
      {"Neither", ""},      {"Expand", "expand"},
      {"Odd", "normal"},    {"OnlyOdd", ""},
      {"Missing", ""},      {"", ""},
  };
  for (const auto& [product, command] : cases) {
    EXPECT_EQ(TUninstallINF::GetUninstallCommand(product), command) << product;
  }
}

// After a real save, the lookup returns the silent command written by RegisterUninstall.
TEST_F(UninstallTest, RegisteredProductGivesItsSilentCommandBack) {
  FillRecord();
  record_.SaveUninstallInfo("C:\\Apps\\Tool.del");
  EXPECT_EQ(TUninstallINF::GetUninstallCommand("Tool"),
            kUninstaller + " /silent C:\\Apps\\Tool.del "s);
}

// --- reading it back

TEST_F(UninstallTest, TheUninstallerReadsBackWhatWasWritten) {
  // Saves the full record and parses the file back as the uninstaller would.
  FillRecord();
  record_.SaveUninstallInfo("C:\\Apps\\Tool.del");
  const TUninstallInfo info = ParseUninstallInfo(Content("C:\\Apps\\Tool.del"));
  EXPECT_EQ(info.ProgramName, "Tool");
  EXPECT_EQ(info.AfterUninstall, "C:\\Apps\\cleanup.exe");
  EXPECT_EQ(info.AfterUninstallParamString, "/quiet");
  EXPECT_EQ(info.Files, record_.FileList.Lines());
  EXPECT_EQ(info.Folders, record_.FolderList.Lines());
  // V1 and Vendor=Shared were never written, so exactly three entries come back.
  ASSERT_EQ(info.Registry.size(), 3u);
  const auto entry = [](const TUninstallInfo::RegistryEntry& e) {
    return e.key + (e.wholeKey ? "=*" : "=" + e.valueName);
  };
  EXPECT_EQ(entry(info.Registry[0]), "HKEY_LOCAL_MACHINE\\Software\\Vendor\\Tool=*");
  EXPECT_EQ(entry(info.Registry[1]), "HKEY_LOCAL_MACHINE\\Software\\Vendor=*");
  EXPECT_EQ(entry(info.Registry[2]), "HKEY_CURRENT_USER\\Software\\Tool=V2");
  EXPECT_THAT(info.UninstallKeys,
              ::testing::ElementsAre("HKEY_LOCAL_MACHINE\\" + std::string(kUninstall) + "\\Tool"));
}

// Lines starting with ";" and unknown sections are skipped. Section and key names ignore case, and
// blanks around names and values are trimmed. The first ProgramName wins. File lines are trimmed,
// blank lines skipped, and an "=" inside them kept. A bare LF also ends a line.
TEST_F(UninstallTest, TheReaderTakesTheFileAsTheProfileApiDoes) {
  const TUninstallInfo info = ParseUninstallInfo(
      "; written by hand\r\n"
      "[general]\r\n"
      "  programname =  Tool  \r\n"
      "ProgramName=Second\r\n"
      "[Custom]\r\n"
      "anything at all\r\n"
      "[FILES]\r\n"
      "  C:\\A\\a.txt  \r\n"
      "\r\n"
      "C:\\A\\b=c.txt\r\n"
      "[Registry]\r\n"
      "HKEY_CURRENT_USER\\Software\\T=\r\n"
      "hkey_current_user\\software\\t=*\n"
      "[UninstallKey]\r\n"
      "HKEY_LOCAL_MACHINE\\X=*\n");
  EXPECT_EQ(info.ProgramName, "Tool");
  EXPECT_THAT(info.Files, ::testing::ElementsAre("C:\\A\\a.txt", "C:\\A\\b=c.txt"));
  EXPECT_TRUE(info.Folders.empty());
  // The first line of a key wins; an empty value name is the key's default value.
  ASSERT_EQ(info.Registry.size(), 1u);
  EXPECT_FALSE(info.Registry[0].wholeKey);
  EXPECT_EQ(info.Registry[0].valueName, "");
}

TEST_F(UninstallTest, ADamagedOrIncompleteFileIsRefusedWithTheReason) {
  const std::string whole =
      "[General]\r\nProgramName=Tool\r\n[UninstallKey]\r\nHKEY_LOCAL_MACHINE\\X=*\r\n";
  const std::pair<std::string, std::string> cases[] = {
      {"", "the file is empty"},
      {whole + std::string(1, '\0'), "the file holds bytes that are no text"},
      {whole + "[Files]\r\nC:\\A\\a.t", "the file ends in the middle of a line"},
      {"C:\\A\\a.txt\r\n" + whole, "line 1: a line outside any section"},
      {"[Files\r\n" + whole, "line 1: a section header without its closing bracket"},
      {whole + "[Registry]\r\nHKEY_LOCAL_MACHINE\\Y\r\n",
       "line 6: a line without \"=\" in [Registry]"},
      {whole + "[General]\r\n=x\r\n", "line 6: a line without a name in [General]"},
      {"[General]\r\nAfterUninstall=x\r\n", "[General] does not name the product"},
      {"[General]\r\nProgramName=Tool\r\n[Registry]\r\nHKEY_LOCAL_MACHINE\\Y=*\r\n",
       "the file ends before its [UninstallKey] section"},
      {"[General]\r\nProgramName=Tool\r\n[UninstallKey]\r\nHKEY_LOCAL_MACHINE\\X=1\r\n",
       "line 4: an [UninstallKey] line must end in \"=*\""},
  };
  for (const auto& [text, error] : cases) {
    try {
      ParseUninstallInfo(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const EUninstallInfoError& e) {
      EXPECT_EQ(std::string(e.what()), error) << text;
    }
  }
  // The same text without damage is accepted, which shows the failures above come from the damage
  // alone.
  EXPECT_EQ(ParseUninstallInfo(whole).ProgramName, "Tool");
  // Without a product name there is no Uninstall entry to expect.
  EXPECT_TRUE(ParseUninstallInfo("[General]\r\nProgramName=\r\n").UninstallKeys.empty());
}

// Every prefix of a written file, from empty to one byte short, must throw. A file cut off while
// being written is therefore never taken for a whole one.
TEST_F(UninstallTest, EveryShorterPartOfAWrittenFileIsRefused) {
  FillRecord();
  record_.SaveUninstallInfo("C:\\Apps\\Tool.del");
  const std::string whole = Content("C:\\Apps\\Tool.del");
  for (size_t length = 0; length < whole.size(); ++length) {
    EXPECT_THROW(ParseUninstallInfo(whole.substr(0, length)), EUninstallInfoError) << length;
  }
}

}  // namespace
}  // namespace kx
