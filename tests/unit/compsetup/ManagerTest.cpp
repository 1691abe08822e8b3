// The component setup manager's flow without the download: nothing needed, local addresses, the
// choice dialog, the download page, a folder of storage files, the dialog's items and the Abort
// button before any download.
#include <gtest/gtest.h>

#include <filesystem>
#include "ComponentTest.h"
#include "base/KxError.h"

#include "platform/Folders.h"
#include "platform/Registry.h"
#include "system/Paths.h"
#include "system/Texts.h"

namespace kx {
namespace {

using test::BuildStorage;
using test::HostExists;
using test::ScriptedUi;
using test::ShownDialog;
using test::WriteHostFile;

class Manager : public test::ComponentTest {
 protected:
  std::string DesktopPage() {
    const std::string desktop = TCompSetupManager::GetSpecialFolderPath(os::Csidl::Desktop).first;
    return JoinPath(desktop, "Download Components.htm");
  }
  // A command that appends its argument to C:\ran.txt.
  void WriteMarkerScript() {
    WriteHostFile(Host("C:\\mark.sh"), "#!/bin/sh\necho \"$1\" >> \"$2\"\n");
  }
  static std::string MarkCommand(const std::string& word) {
    return "OnDone.Command=C:\\mark.sh\r\nOnDone.Param=" + word + " C:\\ran.txt\r\n";
  }
};

constexpr const char* kChoiceText =
    "Larkspan Internet Setup detected that in order to use Test on your computer, you need to "
    "install additional system components.\r\n\r\nHow do you want to proceed?";

TEST_F(Manager, NothingNeededShowsNothingAndRunsEveryCompletionCommand) {
  WriteHostFile(Host("C:\\App\\a.dll"), "a");
  WriteMarkerScript();
  Load(Section("A", "C:\\App\\a.dll", "http://x/a.stg", 10, MarkCommand("a")) +
           "[B]\r\nFileCount=0\r\n" + MarkCommand("b"),
       {"A", "B"});
  ScriptedUi ui("");
  manager.Execute();
  EXPECT_EQ(manager.ResultCode, 0);
  EXPECT_TRUE(ui.Transcript().empty());
  EXPECT_EQ(File("C:\\ran.txt"), "a\nb\n");
  EXPECT_TRUE(test::fakeinet::Requests().empty());
}

TEST_F(Manager, StorageFilesAtTheirLocalAddressAreInstalledWithoutAsking) {
  WriteHostFile(Host("C:\\Local\\a.stg"), BuildStorage({{"a.dll", "alpha"}}));
  WriteHostFile(Host("C:\\a.inf"), "[HKEY_LOCAL_MACHINE]\r\nSoftware\\A:Done=1\r\n");
  Load(Section("A", "C:\\App\\a.dll,0.0.0.0", "http://x/a.stg", 10,
               "LocalAddress=C:\\Local\\a.stg\r\nOnDone.InfFile=C:\\a.inf\r\n"),
       {"A"});
  ScriptedUi ui("");
  manager.Execute();
  EXPECT_EQ(manager.ResultCode, 0);
  EXPECT_TRUE(ui.Transcript().empty());
  EXPECT_EQ(File("C:\\App\\a.dll"), "alpha");
  EXPECT_FALSE(manager.Components[0]->IsNeeded());
  EXPECT_TRUE(os::RegKey::Open(os::RootKey::LocalMachine, "Software\\A", os::RegAccess::Read));
}

TEST_F(Manager, ACorruptLocalStorageFailsWithCode3AfterTryingTheOthers) {
  WriteHostFile(Host("C:\\new\\a.stg"), "not a storage file");
  WriteHostFile(Host("C:\\Local\\b.stg"), BuildStorage({{"b.dll", "bravo"}}));
  Load(
      Section("A", "C:\\App\\a.dll", "http://x/a.stg", 10, "LocalAddress=C:\\new\\a.stg\r\n") +
          Section("B", "C:\\App\\b.dll", "http://x/b.stg", 10, "LocalAddress=C:\\Local\\b.stg\r\n"),
      {"A", "B"});
  ScriptedUi ui("box ok\n");
  manager.Execute();
  EXPECT_EQ(manager.ResultCode, 3);
  const auto shown = Shown(ui);
  ASSERT_EQ(Kinds(shown), "box");
  EXPECT_EQ(shown[0].caption, "Error");
  EXPECT_EQ(shown[0].text,
            "The component \"A\" in \r\n\"C:\\new\\a.stg\" is corrupted. Please try to download it "
            "again.\r\n\r\nIf problem persists, please contact Larkspan support service.");
  EXPECT_EQ(File("C:\\App\\b.dll"), "bravo");
  EXPECT_TRUE(manager.Components[0]->IsNeeded());
}

TEST_F(Manager, CancelInTheChoiceDialogEndsWithCode1) {
  WriteMarkerScript();
  Load(Section("A", "C:\\App\\a.dll", "http://x/a.stg", 10, MarkCommand("a")), {"A"});
  ScriptedUi ui("choice 0\n");
  manager.Execute();
  EXPECT_EQ(manager.ResultCode, 1);
  const auto shown = Shown(ui);
  ASSERT_EQ(Kinds(shown), "choice");
  EXPECT_EQ(shown[0].caption, "Internet Setup");
  EXPECT_EQ(shown[0].text, kChoiceText);
  EXPECT_EQ(shown[0].Field("buttons"),
            "[\"&Download automatically from the Internet\", \"Download &manually, show me "
            "how...\", \"&Use local files that I have downloaded\", \"OK\", \"Cancel\"]");
  EXPECT_EQ(shown[0].answer, "0");
  EXPECT_FALSE(Exists("C:\\ran.txt"));
  EXPECT_TRUE(test::fakeinet::Requests().empty());
}

TEST_F(Manager, TheDownloadPageListsTheComponentsStillNeededOnceConfirmed) {
  WriteHostFile(Host("C:\\Local\\a.stg"), BuildStorage({{"a.dll", "alpha"}}));
  Load(Section("A", "C:\\App\\a.dll", "http://x/a.stg", 10, "LocalAddress=C:\\Local\\a.stg\r\n") +
           Section("B & C", "C:\\App\\b.dll", "http://x/b.stg?x=1&y=2", 2048) +
           Section("D", "C:\\App\\d.dll", "http://x/d.stg", 512),
       {"A", "B & C", "D"});
  ScriptedUi ui("choice 2\nbox no\nchoice 2\nbox yes\n");
  manager.Execute();
  EXPECT_EQ(manager.ResultCode, 1);
  const auto shown = Shown(ui);
  ASSERT_EQ(Kinds(shown), "choice box choice box");
  EXPECT_EQ(shown[1].caption, "Confirmation");
  EXPECT_EQ(shown[1].text,
            "Setup will create on your Windows Desktop \r\nthe HTML file \"Download "
            "Components.htm\"\r\nwith download instructions.\r\n\r\nDo you wish to proceed?");
  const std::string row =
      "<tr><td  bgcolor=\"#FFF0CA\" ><font size=\"2\">%N</font></td><td  bgcolor=\"#FFF0CA\" "
      "align=\"center\" width=\"100\"><font size=\"2\">%S</font></td><td  bgcolor=\"#FFF0CA\" ><a "
      "href=\"%U\"><font size=\"2\">%U</font></td></tr>";
  const auto fill = [&](const std::string& n, const std::string& s, const std::string& u) {
    return ReplaceAll(ReplaceAll(ReplaceAll(row, "%N", n), "%S", s), "%U", u);
  };
  const std::string page =
      "<html><head><title>Download shared Larkspan components.</title></head><body "
      "bgcolor=\"#FFFFF0\"><p><font color=\"#000080\" size=\"4\"><strong>Download shared "
      "components.</strong></font></p><font size=\"2\"><p>Many of components are shared by all "
      "Larkspan applications, so once you downloaded and installed them, you can tremendously "
      "reduce download size for all other products.</p><p>In order to use Test on your "
      "computer, you need to install the listed below component(s).</p><p>Just click the links "
      "in your Internet Browser to start download, save all downloaded files in some folder, "
      "then start setup again and point to this folder when will be prompted.</p></font><table>"
      "<tr><td bgcolor=\"#800000\"><font color=\"#FFFFFF\"><strong>Required "
      "Component</strong></font></td><td bgcolor=\"#800000\" align=\"center\" width=\"100\">"
      "<font color=\"#FFFFFF\"><strong> Size </strong></font></td><td bgcolor=\"#800000\"><font "
      "color=\"#FFFFFF\"><strong>Web Location</strong></font></td></tr>" +
      fill("B &amp; C", "2K", "http://x/b.stg?x=1&amp;y=2") + fill("D", "512B", "http://x/d.stg") +
      "</table><p>&nbsp;</p><p><font size=\"2\"><em><strong>Thank you for using Larkspan "
      "products.</strong></em></font></p></body></html>\r\n";
  EXPECT_EQ(File(DesktopPage()), page);
}

TEST_F(Manager, ADownloadPageThatCannotBeWrittenRaises) {
  Load(Section("A", "C:\\App\\a.dll", "http://x/a.stg", 10), {"A"});
  std::filesystem::create_directories(Host(DesktopPage()));  // a folder in the page's place
  ScriptedUi ui("choice 2\nbox yes\n");
  EXPECT_THROW(manager.Execute(), Exception);
}

TEST_F(Manager, AFolderWithSomeStorageFilesInstallsThemAndAsksAgainForTheRest) {
  WriteHostFile(Host("C:\\Downloads\\a.stg"), BuildStorage({{"a.dll", "alpha"}}));
  WriteMarkerScript();
  Load(Section("A", "C:\\App\\a.dll", "http://x/a.stg", 10, "LocalAddress=C:\\Else\\a.stg\r\n") +
           Section("B", "C:\\App\\b.dll", "http://x/b.stg", 10,
                   "LocalAddress=C:\\Else\\b.stg\r\n" + MarkCommand("b")),
       {"A", "B"});
  ScriptedUi ui("choice 3\nfolder cancel\nchoice 3\nfolder C:\\Downloads\nbox ok\nchoice 0\n");
  manager.Execute();
  EXPECT_EQ(manager.ResultCode, 1);
  const auto shown = Shown(ui);
  ASSERT_EQ(Kinds(shown), "choice folder choice folder box choice");
  EXPECT_EQ(shown[1].text, "Please select folder containing required components...");
  EXPECT_EQ(shown[4].caption, "Error");
  EXPECT_EQ(shown[4].text, "Could not find file \"C:\\Downloads\\b.stg\"");
  EXPECT_EQ(File("C:\\App\\a.dll"), "alpha");
  EXPECT_FALSE(manager.Components[0]->IsNeeded());
  EXPECT_TRUE(manager.Components[1]->IsNeeded());
  EXPECT_FALSE(Exists("C:\\ran.txt"));  // the flow failed: no completion command
}

TEST_F(Manager, TheDialogListsNeededComponentsWithTheTotalAndTheModemTime) {
  struct Case {
    int32_t a, b;
    const char* status;
  } cases[] = {
      {360000, 360000, "The total size is 703K. Download time for 28.8 BPS modem is 3 min 20 sec"},
      {1000, 2599, "The total size is 3K. Download time for 28.8 BPS modem is 0 min 0 sec"},
      {2000000000, 2000000000,
       "The total size is 2,097.2M. Download time for 28.8 BPS modem is 308 hour 38 min 31 sec"},
  };
  for (const Case& c : cases) {
    TCompSetupManager m;
    WriteHostFile(Host("C:\\App\\here.dll"), "x");
    WriteHostFile(Host("C:\\m.ini"), Section("A", "C:\\App\\a.dll", "http://x/a.stg", c.a) +
                                         Section("Here", "C:\\App\\here.dll", "http://x/h.stg", 5) +
                                         Section("B", "C:\\App\\b.dll", "http://x/b.stg", c.b));
    m.LoadManifest("C:\\m.ini", {"A", "Here", "B"});
    m.DialogInfo = std::make_unique<TLVDialogInfoQV>();
    m.InitializeDialogInfo();
    const TLVDialogInfoQV& info = *m.DialogInfo;
    EXPECT_EQ(info.StatusText, c.status);
    ASSERT_EQ(info.Items.Count(), 2);
    EXPECT_EQ(info.Items[0].Caption, "A");
    EXPECT_EQ(info.Items[0].SubItems,
              (std::vector<std::string>{FormatSize(c.a), "http://x/a.stg"}));
    EXPECT_EQ(info.Items[1].Caption, "B");
    EXPECT_EQ(info.OKCaption, "&Download");
    EXPECT_EQ(info.CancelCaption, "&Abort");
    ASSERT_EQ(info.Columns.Items().size(), 3u);
    EXPECT_EQ(info.Columns.Items()[2].Caption, "Web Location");
    EXPECT_EQ(info.Columns.Items()[2].Width, 250);
  }
}

TEST_F(Manager, AbortBeforeDownloadAsksAndEndsWithoutAThread) {
  Load(Section("A", "C:\\App\\a.dll", "http://x/a.stg", 10), {"A"});
  ScriptedUi ui("choice 1\nlist abort\nbox no\nlist abort\nbox yes\n");
  manager.Execute();
  EXPECT_EQ(manager.ResultCode, 1);
  EXPECT_EQ(manager.Thread, nullptr);
  EXPECT_TRUE(test::fakeinet::Requests().empty());
  const auto shown = Shown(ui);
  ASSERT_EQ(Kinds(shown), "choice box box list");
  EXPECT_EQ(shown[1].caption, "Confirmation");
  EXPECT_EQ(shown[1].text,
            "This will terminate the setup. You can continue it later.\r\n\r\nAre you sure you "
            "want to exit setup?");
  EXPECT_EQ(shown[1].Field("buttons"), "[\"Yes\", \"No\"]");
  EXPECT_EQ(shown[3].caption, "Internet Setup");
  EXPECT_EQ(shown[3].answer, "abort");
  EXPECT_EQ(shown[3].Field("buttons"), "[\"&Download\", \"&Abort\"]");
  EXPECT_EQ(shown[3].Field("items"), "[\"A  10B  http://x/a.stg\"]");
  EXPECT_EQ(shown[3].text,
            "To download required component(s) from the Internet, please click the Download "
            "button. To abort setup, click the Abort button.\r\n\r\nNOTE: In case of failure you "
            "can repeat setup at any time and download component(s) either manually or "
            "automatically.");
}

TEST_F(Manager, AListDialogWithoutAnswersIsClosedAndTheChoiceComesBack) {
  Load(Section("A", "C:\\App\\a.dll", "http://x/a.stg", 10), {"A"});
  ScriptedUi ui("choice 1\n");
  manager.Execute();
  EXPECT_EQ(manager.ResultCode, 1);
  EXPECT_EQ(Kinds(Shown(ui)), "choice box list choice");
  EXPECT_EQ(ui.Errors().size(), 4u) << ui.Errors()[0];
}

TEST_F(Manager, ABadVersionEndsTheFlowWithAnError) {
  WriteHostFile(Host("C:\\App\\a.dll"), "a");
  Load(Section("A", "C:\\App\\a.dll,5.0.x.1", "http://x/a.stg", 10), {"A"});
  ScriptedUi ui("");
  EXPECT_THROW(manager.Execute(), Exception);
  EXPECT_TRUE(ui.Transcript().empty());
}

}  // namespace
}  // namespace kx
