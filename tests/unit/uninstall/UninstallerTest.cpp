// The uninstaller: what it removes of a recorded installation and in which order, what it keeps
// and refuses, files in use, damaged files, its questions and reports, and its exit codes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/Text.h"
#include "common/Reboot.h"
#include "platform/Files.h"
#include "support/FileLocker.h"
#include "support/ScriptedUi.h"
#include "system/riVadivuInt.h"
#include "uninstall/riVadivu.h"
#include "unit/system/ActionsTestSupport.h"

namespace kx {
namespace {

using namespace std::string_literals;
using os::RootKey;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The record lies inside the product folder, so removing it is part of emptying that folder.
constexpr const char* kInf = "C:\\Program Files\\Tool\\Tool.del";
constexpr const char* kUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// The key that holds the product's icon value, named after the product.
constexpr const char* kIcons = "Software\\Ardevo Systems\\Uninstall Icons";
constexpr const char* kSessionManager = "System\\CurrentControlSet\\Control\\Session Manager";

class UninstallerTest : public test::ActionsTest {
 protected:
  // A product as a setup leaves it (files, a read-only one, a link, two folders, keys and values
  // and the registration), beside things of other programs that must stay.
  void Install() {
    Put("C:\\Program Files\\Tool\\tool.exe", "program");
    Put("C:\\Program Files\\Tool\\Data\\data.bin", "data");
    ASSERT_TRUE(
        os::SetFileAttributes("C:\\Program Files\\Tool\\Data\\data.bin", os::FileAttr::ReadOnly));
    Put("C:\\Users\\User\\Desktop\\Tool.lnk", "link");
    Put("C:\\Program Files\\Other\\keep.txt", "other program");
    SetString(RootKey::LocalMachine, "Software\\Vendor\\Tool\\Settings", "Path", "x");
    SetString(RootKey::LocalMachine, "Software\\Other", "Keep", "x");
    SetString(RootKey::CurrentUser, "Software\\Shared", "Tool", "x");
    SetString(RootKey::CurrentUser, "Software\\Shared", "Other", "x");

    TUninstallINF record;
    record.ProgramName = "Tool";
    record.IconValue = "C:\\Program Files\\Tool\\tool.exe,0";
    record.FileList = {"C:\\Program Files\\Tool\\tool.exe",
                       "C:\\Program Files\\Tool\\Data\\data.bin",
                       "C:\\Users\\User\\Desktop\\Tool.lnk"};
    record.FolderList = {"C:\\Program Files\\Tool", "C:\\Program Files\\Tool\\Data"};
    // The key is recorded before its parent, and ExpectAllGone checks that both go.
    record.RegistryKeyList = {"HKEY_LOCAL_MACHINE\\Software\\Vendor\\Tool",
                              "HKEY_LOCAL_MACHINE\\Software\\Vendor"};
    // The KEY=NAME form names a single value rather than a whole key, so the Other value in the
    // same key stays.
    record.RegistryValueList = {"HKEY_CURRENT_USER\\Software\\Shared=Tool"};
    record.SaveUninstallInfo(kInf);
    ASSERT_TRUE(Exists(kInf));
  }
  static void SetString(RootKey root, const std::string& key, const std::string& name,
                        const std::string& value) {
    auto opened = os::RegKey::Create(root, key);
    // Sz data needs its terminating NUL. ASSERT in a void helper returns only from the helper.
    ASSERT_TRUE(opened && opened->Set(name, os::RegType::Sz, value + '\0'));
  }
  static bool ValueExists(RootKey root, const std::string& key, const std::string& name) {
    return Query(root, key, name).has_value();
  }
  // True when nothing of the product is left.
  void ExpectAllGone() {
    for (const char* path :
         {"C:\\Program Files\\Tool", "C:\\Users\\User\\Desktop\\Tool.lnk", kInf}) {
      EXPECT_FALSE(Exists(path)) << path;
    }
    EXPECT_FALSE(KeyExists(RootKey::LocalMachine, "Software\\Vendor"));
    EXPECT_FALSE(ValueExists(RootKey::CurrentUser, "Software\\Shared", "Tool"));
    EXPECT_FALSE(KeyExists(RootKey::LocalMachine, std::string(kUninstall) + "\\Tool"));
    EXPECT_FALSE(ValueExists(RootKey::LocalMachine, kIcons, "Tool"));
  }
  // True when everything of the other programs is still there.
  void ExpectOthersKept() {
    EXPECT_EQ(Content("C:\\Program Files\\Other\\keep.txt"), "other program");
    EXPECT_TRUE(ValueExists(RootKey::LocalMachine, "Software\\Other", "Keep"));
    EXPECT_TRUE(ValueExists(RootKey::CurrentUser, "Software\\Shared", "Other"));
    EXPECT_TRUE(KeyExists(RootKey::LocalMachine, kUninstall));
    EXPECT_TRUE(KeyExists(RootKey::LocalMachine, kIcons));
  }
  // A silent run; what it prints is collected.
  int RunSilent(const std::vector<std::string>& args) {
    printed_.clear();
    return RunUninstaller(args, [this](const std::string& text, bool problem) {
      printed_ += (problem ? "problem: " : "") + text + "\n";
    });
  }
  // The MultiSz is split at each NUL, keeping empty entries, so the empty targets of deletions and
  // the final terminator show up. For example, "a\0\0b\0\0\0" gives a, "", b, "", "".
  static std::vector<std::string> Pending() {
    const auto value = Query(RootKey::LocalMachine, kSessionManager, "PendingFileRenameOperations");
    std::vector<std::string> entries;
    if (!value) return entries;
    for (size_t start = 0; start < value->data.size();) {
      const size_t end = value->data.find('\0', start);
      entries.push_back(value->data.substr(start, end - start));
      start = end + 1;
    }
    return entries;
  }

  std::string printed_;
};

TEST_F(UninstallerTest, RemovesEverythingTheSetupRecordedAndNothingElse) {
  Install();
  EXPECT_EQ(RunSilent({"/silent", kInf}), UninstallExit::Removed) << printed_;
  // When nothing is kept, the report is this single line with no list.
  EXPECT_EQ(printed_, "Tool was removed from your system.\n");
  ExpectAllGone();
  ExpectOthersKept();
  // The folders above the product's stay.
  EXPECT_TRUE(Exists("C:\\Program Files"));
  EXPECT_TRUE(Exists("C:\\Users\\User\\Desktop"));
  EXPECT_TRUE(KeyExists(RootKey::LocalMachine, "Software"));
}

// The recorded value lies inside the recorded key. Removing the key covers it without a failure,
// and Vendor, which is not recorded, stays.
TEST_F(UninstallerTest, AKeyTheSetupCreatedGoesEvenWhenAValueOfItWasRecordedToo) {
  // The setup created the key and then wrote a value into it that it recorded as well.
  SetString(RootKey::LocalMachine, "Software\\Vendor\\Tool", "Path", "x");
  SetString(RootKey::LocalMachine, "Software\\Vendor\\Tool", "Extra", "x");
  Put("C:\\Program Files\\Tool\\tool.exe", "program");
  TUninstallINF record;
  record.ProgramName = "Tool";
  record.FileList = {"C:\\Program Files\\Tool\\tool.exe"};
  record.FolderList = {"C:\\Program Files\\Tool"};
  record.RegistryKeyList = {"HKEY_LOCAL_MACHINE\\Software\\Vendor\\Tool"};
  record.RegistryValueList = {"HKEY_LOCAL_MACHINE\\Software\\Vendor\\Tool=Extra"};
  record.SaveUninstallInfo(kInf);
  EXPECT_EQ(RunSilent({"/silent", kInf}), UninstallExit::Removed) << printed_;
  EXPECT_FALSE(KeyExists(RootKey::LocalMachine, "Software\\Vendor\\Tool"));
  EXPECT_TRUE(KeyExists(RootKey::LocalMachine, "Software\\Vendor"));
  EXPECT_FALSE(Exists("C:\\Program Files\\Tool"));
}

// A quoted path, a path split at its blank into two arguments, and a path in another case all
// reach the same record. Install runs each time because the previous run removed everything.
TEST_F(UninstallerTest, TakesTheInfPathAsTheCommandLinesGiveIt) {
  const std::vector<std::vector<std::string>> commandLines = {
      {"/silent", "\"C:\\Program Files\\Tool\\Tool.del\""},
      {"/SILENT", "C:\\Program", "Files\\Tool\\Tool.del"},
      {"/silent", "c:\\program files\\tool\\TOOL.DEL"},
  };
  for (const std::vector<std::string>& args : commandLines) {
    Install();
    EXPECT_EQ(RunSilent(args), UninstallExit::Removed) << args[1] << "\n" << printed_;
    ExpectAllGone();
  }
}

// UninstallerArguments skips the program name, quoted or not, then takes an optional /silent word,
// matched in any case. The rest of the line, trimmed, is one path kept as given, quotes and inner
// blanks included, and a tab separates like a blank. A word that merely begins with /silent is the
// path. A line with nothing after the program, or with an unclosed quote, gives no arguments.
TEST(UninstallerArgumentsTest, TheWindowsCommandLineGivesTheSwitchAndThePathAsGiven) {
  using Args = std::vector<std::string>;
  const std::pair<const char*, Args> cases[] = {
      // As the setup registers them: the program quoted, two blanks, the path quoted.
      {"\"C:\\Common Files\\riVadivu.exe\"  \"C:\\Program Files\\Tool\\Tool.del\" ",
       {"\"C:\\Program Files\\Tool\\Tool.del\""}},
      {"\"C:\\Common Files\\riVadivu.exe\"  /silent \"C:\\My Tool\\Tool.del\" ",
       {"/silent", "\"C:\\My Tool\\Tool.del\""}},
      {"riVadivu.exe /SILENT C:\\Program Files\\Tool\\Tool.del",
       {"/SILENT", "C:\\Program Files\\Tool\\Tool.del"}},
      {"  riVadivu\tC:\\Tool.del", {"C:\\Tool.del"}},
      // A file whose name starts like the switch is no switch.
      {"riVadivu /silently.del", {"/silently.del"}},
      {"riVadivu /silent", {"/silent"}},
      {"riVadivu   ", {}},
      {"\"C:\\unclosed quote", {}},
      {"", {}},
  };
  for (const auto& [line, expected] : cases) {
    EXPECT_EQ(UninstallerArguments(line), expected) << line;
  }
}

TEST_F(UninstallerTest, AsksFirstAndReportsAtTheEnd) {
  Install();
  // Without /silent, ScriptedUi answers each box in order: yes to the question, then ok to the
  // report.
  test::ScriptedUi ui("box yes\nbox ok\n");
  EXPECT_EQ(RunUninstaller({kInf}), UninstallExit::Removed);
  const std::vector<std::string> shown = ui.Transcript();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_THAT(shown[0], HasSubstr("\"caption\": \"Uninstall Tool\""));
  EXPECT_THAT(shown[0], HasSubstr("\"text\": \"Do you want to remove Tool from your system?\""));
  EXPECT_THAT(shown[0], HasSubstr("\"buttons\": [\"Yes\", \"No\"]"));
  EXPECT_THAT(shown[1], HasSubstr("\"text\": \"Tool was removed from your system.\""));
  EXPECT_EQ(ui.Finish(), 0u);
  ExpectAllGone();
}

// "No" gives Cancelled after only the question; the files, the record and the registration all
// stay.
TEST_F(UninstallerTest, NoRemovesNothing) {
  Install();
  test::ScriptedUi ui("box no\n");
  EXPECT_EQ(RunUninstaller({kInf}), UninstallExit::Cancelled);
  EXPECT_EQ(ui.Transcript().size(), 1u);
  EXPECT_EQ(Content("C:\\Program Files\\Tool\\tool.exe"), "program");
  EXPECT_TRUE(Exists(kInf));
  EXPECT_TRUE(KeyExists(RootKey::LocalMachine, "Software\\Vendor\\Tool\\Settings"));
  EXPECT_TRUE(KeyExists(RootKey::LocalMachine, std::string(kUninstall) + "\\Tool"));
}

// The user's file keeps Data, and Data keeps Tool, each named with what it still holds. Everything
// else goes, the record inside Tool included, and the exit is SomeKept. Report lines end in CR LF;
// the final newline comes from RunSilent.
TEST_F(UninstallerTest, AFolderThatHoldsOtherFilesIsKeptAndNamed) {
  Install();
  Put("C:\\Program Files\\Tool\\Data\\notes.txt", "the user's");
  EXPECT_EQ(RunSilent({"/silent", kInf}), UninstallExit::SomeKept);
  EXPECT_EQ(printed_,
            "Tool was removed from your system, except for what is listed below.\r\n\r\n"
            "Kept, because the folder is not empty:\r\n"
            "  C:\\Program Files\\Tool\\Data: still holds notes.txt\r\n"
            "  C:\\Program Files\\Tool: still holds Data\n");
  EXPECT_EQ(Content("C:\\Program Files\\Tool\\Data\\notes.txt"), "the user's");
  EXPECT_FALSE(Exists("C:\\Program Files\\Tool\\Data\\data.bin"));
  EXPECT_FALSE(Exists("C:\\Program Files\\Tool\\tool.exe"));
  EXPECT_FALSE(Exists(kInf));
  EXPECT_FALSE(KeyExists(RootKey::LocalMachine, "Software\\Vendor"));
  EXPECT_FALSE(KeyExists(RootKey::LocalMachine, std::string(kUninstall) + "\\Tool"));
}

// FileLocker holds tool.exe open, so it cannot be deleted now. The file and then its folder are
// scheduled for deletion, and the exit is still Removed.
TEST_F(UninstallerTest, AFileInUseGoesAtTheNextRestartWithItsFolder) {
  Install();
  {
    test::FileLocker locker(Host("C:\\Program Files\\Tool\\tool.exe"));
    EXPECT_EQ(RunSilent({"/silent", kInf}), UninstallExit::Removed);
  }
  EXPECT_EQ(printed_,
            "Tool was removed from your system.\r\n\r\n"
            "In use now, removed when you restart your computer:\r\n"
            "  C:\\Program Files\\Tool\\tool.exe\r\n"
            "  C:\\Program Files\\Tool\n");
  EXPECT_TRUE(Exists("C:\\Program Files\\Tool\\tool.exe"));
  EXPECT_FALSE(Exists("C:\\Program Files\\Tool\\Data"));
  // The file first, then its folder, each a deletion.
  EXPECT_THAT(Pending(), ElementsAre("\\??\\C:\\Program Files\\Tool\\tool.exe", "",
                                     "\\??\\C:\\Program Files\\Tool", "", ""));
  // Applying the pending list stands for the restart.
  for (const tools::OperationResult& result : tools::ApplyPendingOperations()) {
    EXPECT_EQ(result.error, "") << tools::DescribeOperation(result.operation);
  }
  ExpectAllGone();
  ExpectOthersKept();
}

// KX_PLATFORM=win95 makes the uninstaller schedule through a NUL= line in WININIT.INI. Folders
// cannot be scheduled there, so Tool is kept and the exit is SomeKept.
TEST_F(UninstallerTest, OnTheWindows95FamilyAFileInUseGoesThroughWininit) {
  test::ScopedEnv platform("KX_PLATFORM", "win95");
  Install();
  {
    test::FileLocker locker(Host("C:\\Program Files\\Tool\\tool.exe"));
    EXPECT_EQ(RunSilent({"/silent", kInf}), UninstallExit::SomeKept);
  }
  EXPECT_EQ(Content("C:\\Windows\\WININIT.INI"),
            "[rename]\r\nNUL=C:\\Program Files\\Tool\\tool.exe\r\n");
  // That family removes no folders at start-up.
  EXPECT_THAT(printed_, HasSubstr("C:\\Program Files\\Tool: still holds files that go at the "
                                  "next restart"));
  tools::ApplyPendingOperations();
  EXPECT_FALSE(Exists("C:\\Program Files\\Tool\\tool.exe"));
}

// CheckRecordedPath returns "" for an acceptable path and the reason otherwise. "." and ". ."
// parts are refused like "..". Forward slashes and a trailing backslash are accepted. A doubled
// backslash is ill-formed, and a second ':', '*' or a tab is refused as a name character.
TEST_F(UninstallerTest, RecordedPathsOutsideWhatASetupRecordsAreRefused) {
  // The drive letters on which recorded paths may lie.
  const std::string allowed = "C";
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\Apps\\tool.exe", ""},
      {"c:/Apps/tool.exe", ""},
      {"C:\\Apps\\Data\\", ""},
      {"C:\\Apps\\..\\Windows\\win.ini", "has a \"..\" part"},
      {"C:\\Apps\\.\\tool.exe", "has a \"..\" part"},
      {"C:\\Apps\\. .\\tool.exe", "has a \"..\" part"},
      {"C:/Apps/../x", "has a \"..\" part"},
      {"D:\\Apps\\tool.exe", "is on drive D:, where neither the product nor Windows is"},
      {"Z:\\etc\\passwd", "is on drive Z:, where neither the product nor Windows is"},
      {"Apps\\tool.exe", "is not a full path with a drive letter"},
      {"\\Apps\\tool.exe", "is not a full path with a drive letter"},
      {"\\\\server\\share\\tool.exe", "is not a full path with a drive letter"},
      {"/etc/passwd", "is not a full path with a drive letter"},
      {"C:", "is not a full path with a drive letter"},
      {"C:\\", "is the root folder of a drive"},
      {"C:\\Apps\\\\tool.exe", "is not a well-formed path"},
      {"C:\\Apps\\tool.exe:stream", "holds characters that no file name has"},
      {"C:\\Apps\\*.exe", "holds characters that no file name has"},
      {"C:\\Apps\\tool\t.exe", "holds characters that no file name has"},
  };
  for (const auto& [path, reason] : cases) {
    EXPECT_EQ(CheckRecordedPath(path, allowed), reason) << path;
  }
}

// The second argument says whether the entry names a key to remove (true) or the key of a value
// (false). The keys others need are refused only as keys; a value inside them is still accepted.
TEST_F(UninstallerTest, RecordedKeysThatOthersNeedAreRefused) {
  const std::string system = "is a key that Windows and other programs need";
  const struct {
    std::string key;
    std::string asKey;
    std::string asValue;
  } cases[] = {
      {"HKEY_LOCAL_MACHINE\\Software\\Vendor", "", ""},
      {"HKEY_CURRENT_USER\\Software\\Vendor\\Tool", "", ""},
      {"HKEY_CLASSES_ROOT\\.tool", "", ""},
      {"HKEY_CLASSES_ROOT\\CLSID\\{1234}", "", ""},
      {"HKEY_LOCAL_MACHINE\\Software", system, ""},
      {"HKEY_CURRENT_USER\\Environment", system, ""},
      {"HKEY_LOCAL_MACHINE\\Software\\Microsoft", system, ""},
      {"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion", system, ""},
      {"hkey_local_machine\\software\\microsoft\\windows\\currentversion\\uninstall", system, ""},
      {"HKEY_LOCAL_MACHINE\\Software\\Ardevo Systems", system, ""},
      {"HKEY_CLASSES_ROOT\\CLSID", system, ""},
      {"HKEY_CLASSES_ROOT\\*", system, ""},
      {"HKEY_LOCAL_MACHINE", "is not a well-formed key", "is not a well-formed key"},
      {"HKEY_LOCAL_MACHINE\\Software\\\\Vendor", "is not a well-formed key",
       "is not a well-formed key"},
      {"HKEY_USERS\\.DEFAULT\\Software\\X",
       "is not a key of HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER or HKEY_CLASSES_ROOT",
       "is not a key of HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER or HKEY_CLASSES_ROOT"},
      {"Software\\Vendor",
       "is not a key of HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER or HKEY_CLASSES_ROOT",
       "is not a key of HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER or HKEY_CLASSES_ROOT"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckRecordedKey(c.key, true), c.asKey) << c.key;
    EXPECT_EQ(CheckRecordedKey(c.key, false), c.asValue) << c.key;
  }
}

TEST_F(UninstallerTest, HostileEntriesTouchNothingOutside) {
  // What a hostile or damaged record might point at.
  Put("C:\\Program Files\\Other\\keep.txt", "other program");
  Put("C:\\Windows\\win.ini", "windows");
  Put("D:\\Data\\keep.txt", "drive d");
  // Even with the host's files shown as drive Z.
  const test::ScopedEnv hostDrive("KX_HOST_DRIVE", "Z");
  test::WriteHostFile(dir_ / "host.txt", "host");
  const std::string hostFile = os::GetFullPathName(dir_ / "host.txt");
  ASSERT_EQ(hostFile.substr(0, 3), "Z:\\");
  SetString(RootKey::LocalMachine, "Software\\Other", "Keep", "x");
  SetString(RootKey::ClassesRoot, "CLSID\\{1234}", "", "x");
  Put("C:\\Apps\\Tool.del",
      "[Files]\r\n"
      "C:\\Apps\\..\\Windows\\win.ini\r\n"
      "C:\\Apps\\. .\\Windows\\win.ini\r\n"
      "D:\\Data\\keep.txt\r\n" +
          hostFile +
          "\r\n"
          "Program Files\\Other\\keep.txt\r\n"
          "\\\\server\\share\\x.txt\r\n"
          "C:\\Program Files\\Other\r\n"
          "[Folders]\r\n"
          "C:\\\r\n"
          "C:\\Users\\User\\SendTo\r\n"
          "C:\\Program Files\\Other\r\n"
          "C:\\Windows\\win.ini\r\n"
          "[General]\r\nProgramName=Tool\r\n"
          "[Registry]\r\n"
          "HKEY_LOCAL_MACHINE\\Software=*\r\n"
          "HKEY_CLASSES_ROOT\\CLSID=*\r\n"
          "HKEY_USERS\\.DEFAULT=*\r\n"
          "[UninstallKey]\r\n"
          "HKEY_LOCAL_MACHINE\\Software\\Other=*\r\n"
          "HKEY_LOCAL_MACHINE\\" +
          std::string(kUninstall) + "\\Tool\\Deeper=*\r\n");

  // TUninstaller is used directly so that the report's lists can be inspected: Load reads the
  // record, and Run removes and reports.
  TUninstaller uninstaller("C:\\Apps\\Tool.del");
  uninstaller.Load();
  const TUninstallReport report = uninstaller.Run();
  std::vector<std::string> refused;
  for (const TUninstallItem& item : report.refused)
    refused.push_back(item.item + ": " + item.reason);
  EXPECT_THAT(
      refused,
      ElementsAre(
          "C:\\Apps\\..\\Windows\\win.ini: has a \"..\" part",
          "C:\\Apps\\. .\\Windows\\win.ini: has a \"..\" part",
          "D:\\Data\\keep.txt: is on drive D:, where neither the product nor Windows is",
          hostFile + ": is on drive Z:, where neither the product nor Windows is",
          "Program Files\\Other\\keep.txt: is not a full path with a drive letter",
          "\\\\server\\share\\x.txt: is not a full path with a drive letter",
          "C:\\Program Files\\Other: is a folder, not a file",
          "C:\\Users\\User\\SendTo: is a folder that Windows or other programs need",
          "C:\\Windows\\win.ini: is a file, not a folder", "C:\\: is the root folder of a drive",
          "HKEY_LOCAL_MACHINE\\Software: is a key that Windows and other programs need",
          "HKEY_CLASSES_ROOT\\CLSID: is a key that Windows and other programs need",
          "HKEY_USERS\\.DEFAULT: is not a key of HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER or "
          "HKEY_CLASSES_ROOT",
          "HKEY_LOCAL_MACHINE\\Software\\Other: is not a product's entry under the Uninstall key",
          "HKEY_LOCAL_MACHINE\\" + std::string(kUninstall) +
              "\\Tool\\Deeper: is not a product's entry under the Uninstall key"));
  // Only the Other folder is kept, because it still holds keep.txt; nothing fails.
  ASSERT_EQ(report.kept.size(), 1u);
  EXPECT_EQ(report.kept[0].item + ": " + report.kept[0].reason,
            "C:\\Program Files\\Other: still holds keep.txt");
  EXPECT_TRUE(report.failed.empty());
  EXPECT_EQ(report.removed, 1);  // the INF itself

  EXPECT_EQ(Content("C:\\Program Files\\Other\\keep.txt"), "other program");
  EXPECT_EQ(Content("C:\\Windows\\win.ini"), "windows");
  EXPECT_EQ(Content("D:\\Data\\keep.txt"), "drive d");
  EXPECT_EQ(test::ReadHostFile(dir_ / "host.txt"), "host");
  EXPECT_TRUE(Exists("C:\\Users\\User\\SendTo"));
  EXPECT_TRUE(ValueExists(RootKey::LocalMachine, "Software\\Other", "Keep"));
  EXPECT_TRUE(KeyExists(RootKey::ClassesRoot, "CLSID\\{1234}"));
  EXPECT_FALSE(Exists("C:\\Apps\\Tool.del"));
}

// A record cut in the middle of a line, or cut before its [UninstallKey] section, gives BadInfo
// with that reason. Nothing is touched, and the record stays exactly as it was.
TEST_F(UninstallerTest, ADamagedOrMissingFileRemovesNothing) {
  Install();
  const std::string whole = Content(kInf);
  const std::pair<std::string, std::string> cases[] = {
      {whole.substr(0, whole.size() / 2), "the file ends in the middle of a line"},
      {whole.substr(0, whole.find("[UninstallKey]")),
       "the file ends before its [UninstallKey] section"},
  };
  for (const auto& [text, reason] : cases) {
    Put(kInf, text);
    EXPECT_EQ(RunSilent({"/silent", kInf}), UninstallExit::BadInfo);
    EXPECT_EQ(printed_, "problem: The uninstall information " + std::string(kInf) +
                            " is damaged: " + reason + ".\r\n\r\nNothing was removed.\n");
    EXPECT_EQ(Content("C:\\Program Files\\Tool\\tool.exe"), "program");
    EXPECT_TRUE(Exists("C:\\Users\\User\\Desktop\\Tool.lnk"));
    EXPECT_EQ(Content(kInf), text);
    EXPECT_TRUE(KeyExists(RootKey::LocalMachine, "Software\\Vendor\\Tool"));
    EXPECT_TRUE(ValueExists(RootKey::LocalMachine, kIcons, "Tool"));
  }

  // A record that cannot be read is also BadInfo, with its own message.
  EXPECT_EQ(RunSilent({"/silent", "C:\\Nowhere\\Tool.del"}), UninstallExit::BadInfo);
  EXPECT_EQ(printed_,
            "problem: The uninstall information C:\\Nowhere\\Tool.del cannot be read.\r\n\r\n"
            "Nothing was removed.\n");

  // Without /silent the reason is shown in a box.
  test::ScriptedUi ui("box ok\n");
  // Without /silent the same result is shown in one box, and the record still stays.
  EXPECT_EQ(RunUninstaller({kInf}), UninstallExit::BadInfo);
  ASSERT_EQ(ui.Transcript().size(), 1u);
  EXPECT_THAT(ui.Transcript()[0], HasSubstr("Nothing was removed."));
  EXPECT_TRUE(Exists(kInf));
}

TEST_F(UninstallerTest, RunsTheProgramNamedToRunAfterwards) {
  Put("C:\\Tools\\after.sh", "#!/bin/sh\necho \"$1\" > \"$2\"\n");
  // An empty ProgramName makes the file's name stand for the product. The record has no files, so
  // only the program runs.
  const std::string head = "[General]\r\nProgramName=\r\nAfterUninstall=";
  Put("C:\\Apps\\A.del", head +
                             "C:\\Tools\\after.sh\r\n"
                             "AfterUninstallParamString=done C:\\Tools\\log.txt\r\n");
  EXPECT_EQ(RunSilent({"/silent", "C:\\Apps\\A.del"}), UninstallExit::Removed) << printed_;
  // The parameter string gave $1=done and $2=the log path.
  EXPECT_EQ(Content("C:\\Tools\\log.txt"), "done\n");
  // Without a product name the file's name stands for it.
  EXPECT_EQ(printed_, "A.del was removed from your system.\n");

  Put("C:\\Apps\\B.del", head + "C:\\Tools\\missing.exe\r\n");
  // A program that cannot be started makes the exit SomeKept and is listed under "Could not be
  // removed".
  EXPECT_EQ(RunSilent({"/silent", "C:\\Apps\\B.del"}), UninstallExit::SomeKept);
  EXPECT_THAT(printed_, HasSubstr("Could not be removed:\r\n  C:\\Tools\\missing.exe: could not be "
                                  "started"));
}

// With 20 refused items, the report names the first 15, f00 to f14, and counts the other 5.
TEST_F(UninstallerTest, ALongReportNamesTheFirstItemsAndCountsTheRest) {
  TUninstallReport report;
  for (int i = 0; i < 20; ++i)
    report.refused.push_back({Format("D:\\f%02d", i), "far"});
  const std::string text = DescribeReport("Tool", report);
  EXPECT_THAT(text, HasSubstr("  D:\\f14: far\r\n  ... and 5 more"));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("D:\\f15")));
}

// Without a record path the exit is Usage; silently it prints as a problem, otherwise it is shown
// in a box.
TEST_F(UninstallerTest, WithoutAnInfPathItExplainsItsUsage) {
  EXPECT_EQ(RunSilent({"/silent"}), UninstallExit::Usage);
  EXPECT_EQ(printed_, "problem: usage: riVadivu [/silent] INFPATH\n");
  test::ScriptedUi ui("box ok\n");
  EXPECT_EQ(RunUninstaller({}), UninstallExit::Usage);
  EXPECT_THAT(ui.Transcript().at(0), HasSubstr("usage: riVadivu [/silent] INFPATH"));
}

}  // namespace
}  // namespace kx
