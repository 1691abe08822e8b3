// kxsetup end to end, what it does to the system: locked files replaced at the next restart on
// both platform families, earlier versions removed first, and the setup INF with what it records
// for the uninstaller.
#include <gtest/gtest.h>

#include "archive/kxHeader.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "support/ChildProcess.h"
#include "support/FileLocker.h"
#include "support/SetupRunner.h"

namespace kx {
namespace {

using test::ArchivePlan;
using test::HostExists;
using test::ReadHostFile;
using test::SetupResult;

class SetupActions : public test::SetupTest {
 protected:
  std::string File(const std::string& windowsPath) { return ReadHostFile(Host(windowsPath)); }
  bool Exists(const std::string& windowsPath) { return HostExists(Host(windowsPath)); }
  test::ChildResult Kxtool(const std::vector<std::string>& args) {
    return test::RunChild(test::BinPath("kxtool"), args, {"KX_PREFIX=" + PrefixRoot()});
  }
  // Two files into C:\App, the first one replacing a file that another process holds open.
  ArchivePlan LockedSpec() {
    ArchivePlan plan;
    plan.options = Option::RunCommand | Option::WaitForCommand;
    plan.messages[3] = "";
    plan.files = {{"lib.dll", "new library", true, 0}, {"other.txt", "other", true, 0}};
    plan.settings = [](TKXHeaderSL& h) {
      h.Folders = {"C:\\App"};
      h.Command = "C:\\App\\never.sh";
    };
    test::WriteHostFile(Host("C:\\App") + "/lib.dll", "old library");
    return plan;
  }
};

TEST_F(SetupActions, ALockedFileIsReplacedAtTheNextRestartOnNt) {
  const ArchivePlan plan = LockedSpec();
  SetupResult r;
  {
    test::FileLocker locker(Host("C:\\App\\lib.dll"));
    r = RunSetup(MakeModule(plan), "progress run\nmessage ok\nmessage ok\n");
  }
  ASSERT_EQ(r.Kinds(), "progress message message");
  EXPECT_EQ(r.dialogs[1].caption, "Information");
  EXPECT_EQ(r.dialogs[1].text,
            "Files were extracted successfully.\r\n\r\nSome files are locked by system, they "
            "will \r\nbe updated after you restart your machine.\r\n");
  EXPECT_EQ(r.dialogs[2].text, "Setup completed.");
  EXPECT_EQ(File("C:\\App\\lib.dll"), "old library");
  EXPECT_EQ(File("C:\\App\\qv~00000.tmp"), "new library");
  EXPECT_EQ(File("C:\\App\\other.txt"), "other");

  auto key =
      os::RegKey::Open(os::RootKey::LocalMachine,
                       "System\\CurrentControlSet\\Control\\Session Manager", os::RegAccess::Read);
  ASSERT_TRUE(key);
  const auto pending = key->Query("PendingFileRenameOperations");
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->type, os::RegType::MultiSz);
  EXPECT_EQ(pending->data, std::string("\\??\\C:\\App\\qv~00000.tmp") + '\0' +
                               "!\\??\\C:\\App\\lib.dll" + '\0' + '\0');

  const test::ChildResult reboot = Kxtool({"reboot"});
  EXPECT_EQ(reboot.exitCode, 0) << reboot.err;
  EXPECT_EQ(File("C:\\App\\lib.dll"), "new library");
  EXPECT_FALSE(Exists("C:\\App\\qv~00000.tmp"));
}

TEST_F(SetupActions, ALockedFileIsReplacedAtTheNextRestartOnWindows95) {
  const ArchivePlan plan = LockedSpec();
  test::WriteHostFile(Host("C:\\Windows") + "/WININIT.INI", "[rename]\r\nNUL=C:\\old.tmp\r\n");
  test::WriteHostFile(Host("C:\\") + "/old.tmp", "left over");
  SetupResult r;
  {
    test::FileLocker locker(Host("C:\\App\\lib.dll"));
    r = RunSetup(MakeModule(plan), "progress run\nmessage ok\nmessage ok\n", {"KX_PLATFORM=win95"});
  }
  EXPECT_EQ(r.Kinds(), "progress message message");
  EXPECT_EQ(File("C:\\Windows\\WININIT.INI"),
            "[rename]\r\nC:\\App\\lib.dll=C:\\App\\qv~00000.tmp\r\nNUL=C:\\old.tmp\r\n");
  const test::ChildResult reboot = Kxtool({"reboot"});
  EXPECT_EQ(reboot.exitCode, 0) << reboot.err;
  EXPECT_EQ(File("C:\\App\\lib.dll"), "new library");
  EXPECT_FALSE(Exists("C:\\old.tmp"));
}

TEST_F(SetupActions, OffersToRemoveEachEarlierVersionFirst) {
  test::WriteHostFile(Host("C:\\Tools") + "/remove.sh", "#!/bin/sh\necho \"$2\" >> \"$1\"\n");
  const auto registerProduct = [](const std::string& name, const char* value,
                                  const std::string& command) {
    auto key =
        os::RegKey::Create(os::RootKey::LocalMachine,
                           "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->Set(value, os::RegType::Sz, command + std::string(1, '\0')));
  };
  registerProduct("Test 1.0", "UninstallString", "C:\\Tools\\remove.sh C:\\Tools\\log.txt loud");
  registerProduct("Test 1.0", "SilentUninstall", "C:\\Tools\\remove.sh C:\\Tools\\log.txt silent");
  registerProduct("Old Tool", "UninstallString", "C:\\Tools\\remove.sh C:\\Tools\\log.txt old");

  ArchivePlan plan;
  plan.options = Option::NoFinalMessage;
  plan.messages[3] = "";
  plan.settings = [](TKXHeaderSL& h) {
    h.PreviousProducts = {"<ProductName> 1.0", "Not Installed", "Old Tool"};
  };
  const SetupResult r = RunSetup(MakeModule(plan), "confirm yes\nconfirm no\nprogress run\n");
  ASSERT_EQ(r.Kinds(), "confirm confirm progress");
  EXPECT_EQ(r.dialogs[0].caption, "Test Setup");
  EXPECT_EQ(r.dialogs[0].text,
            "Do you want setup to remove existing Test 1.0 from your system before continue? "
            "(recommended)");
  EXPECT_NE(r.dialogs[1].text.find("Old Tool"), std::string::npos);
  // The silent command is preferred; the product answered No is left alone.
  EXPECT_EQ(File("C:\\Tools\\log.txt"), "silent\n");
}

TEST_F(SetupActions, CarriesOutTheSetupInfAndRecordsItForTheUninstaller) {
  const std::string inf =
      "[HKEY_LOCAL_MACHINE]\r\n"
      "-(uk)Software\\Test\\Settings:Folder=<ProgramFilesDir>\\Test\r\n"
      "Software\\Test\\Settings:Count=DWORD:42\r\n"
      "-(uv)Software\\Shared:TestPlugin=HEX:01,02 ff\r\n"
      "-(dk)Software\\Obsolete=x\r\n"
      "\r\n"
      "[ShellLinks.Desktop]\r\n"
      "Test App=<ProgramFilesDir>\\Test\\app.txt;<ProgramFilesDir>\\Test\\app.ico<<--run "
      "<TempDir>>>\r\n"
      "[ShellLinks.Programs]\r\n"
      "Test\\Read Me=<ProgramFilesDir>\\Test\\readme.txt\r\n"
      "[File Attributes]\r\n"
      "<ProgramFilesDir>\\Test\\readme.txt=rh\r\n"
      "[Delete Files]\r\n"
      "C:\\Old\\obsolete.txt=1\r\n";
  ASSERT_TRUE(os::RegKey::Create(os::RootKey::LocalMachine, "Software\\Obsolete\\Deep"));
  test::WriteHostFile(Host("C:\\Old") + "/obsolete.txt", "old");

  ArchivePlan plan;
  plan.options = Option::RecordUninstall | Option::DeleteTempFolderFiles;
  plan.messages[3] = "";
  plan.files = {
      {"setup.inf", inf, true, 1}, {"app.txt", "app", true, 0}, {"readme.txt", "read me", true, 0}};
  plan.settings = [](TKXHeaderSL& h) {
    h.Folders = {"<ProgramFilesDir>\\Test", "<TempDir>"};
    h.UninstallFolderMask = 1;
    h.TempFolderIndex = 1;
    h.SetupInfIndex = 0;
    h.UninstallInfoFolder = "<ProgramFilesDir>\\Test";
  };
  const SetupResult r = RunSetup(MakeModule(plan), "progress run\nmessage ok\n");
  ASSERT_EQ(r.dialogs.back().text, "Setup completed.");

  auto settings =
      os::RegKey::Open(os::RootKey::LocalMachine, "Software\\Test\\Settings", os::RegAccess::Read);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->Query("Folder")->data, std::string("C:\\Program Files\\Test\0", 22));
  EXPECT_EQ(settings->Query("Count")->data, std::string("\x2a\0\0\0", 4));
  auto shared =
      os::RegKey::Open(os::RootKey::LocalMachine, "Software\\Shared", os::RegAccess::Read);
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->Query("TestPlugin")->data, "\x01\x02\xff");
  EXPECT_FALSE(
      os::RegKey::Open(os::RootKey::LocalMachine, "Software\\Obsolete", os::RegAccess::Read));

  EXPECT_TRUE(Exists("C:\\Users\\User\\Desktop\\Test App.lnk"));
  EXPECT_TRUE(Exists("C:\\Users\\User\\Start Menu\\Programs\\Test\\Read Me.lnk"));
  EXPECT_FALSE(Exists("C:\\Old\\obsolete.txt"));
  EXPECT_EQ(os::GetFileAttributes("C:\\Program Files\\Test\\readme.txt") &
                (os::FileAttr::ReadOnly | os::FileAttr::Hidden),
            os::FileAttr::ReadOnly | os::FileAttr::Hidden);
  EXPECT_FALSE(Exists("C:\\Windows\\Temp\\setup.inf"));

  const std::string del = File("C:\\Program Files\\Test\\Test.del");
  for (const char* expected : {
           "[Files]\r\nC:\\Program Files\\Test\\app.txt\r\nC:\\Program Files\\Test\\readme.txt\r\n"
           "C:\\Users\\User\\Desktop\\Test App.lnk\r\n"
           "C:\\Users\\User\\Start Menu\\Programs\\Test\\Read Me.lnk\r\n",
           "[Folders]\r\nC:\\Program Files\\Test\r\nC:\\Users\\User\\Start "
           "Menu\\Programs\\Test\r\n",
           "HKEY_LOCAL_MACHINE\\Software\\Test\\Settings=*\r\n",
           "HKEY_LOCAL_MACHINE\\Software\\Test=*\r\n",
           "HKEY_LOCAL_MACHINE\\Software\\Shared=TestPlugin\r\n",
       }) {
    EXPECT_NE(del.find(expected), std::string::npos) << expected << "\nin\n" << del;
  }
}

TEST_F(SetupActions, AFailedSetupInfAbortsTheSetupAndSkipsTheCommand) {
  ArchivePlan plan;
  plan.options = Option::RunCommand | Option::WaitForCommand;
  plan.messages[3] = "";
  // A line without value name whose data holds a colon does not parse.
  plan.files = {{"setup.inf", "[HKEY_CURRENT_USER]\r\nSoftware\\Test=C:\\x\r\n", true, 0},
                {"cmd.sh", "#!/bin/sh\necho ran > \"$1\"\n", true, 0}};
  plan.settings = [](TKXHeaderSL& h) {
    h.Folders = {"C:\\App"};
    h.SetupInfIndex = 0;
    h.Command = "C:\\App\\cmd.sh";
    h.CommandParams = "C:\\App\\ran.txt";
  };
  const SetupResult r = RunSetup(MakeModule(plan), "progress run\nmessage ok\n");
  EXPECT_EQ(r.dialogs.back().text, "Setup aborted.");
  EXPECT_FALSE(Exists("C:\\App\\ran.txt"));
}

}  // namespace
}  // namespace kx
