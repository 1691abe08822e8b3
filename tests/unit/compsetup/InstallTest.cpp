// Installing a component from its storage file: what is extracted, the Abort/Retry/Ignore box,
// locked targets, and the completion actions.
#include <gtest/gtest.h>

#include <filesystem>

#include "compsetup/CompSetup.h"
#include "platform/Registry.h"
#include "support/ComponentFixtures.h"
#include "support/FakeUi.h"
#include "support/FileLocker.h"
#include "support/ScriptedUi.h"
#include "support/SmallTmpfs.h"
#include "support/TestSupport.h"

namespace kx {
namespace {

using test::BuildStorage;
using test::BuildVersionedDll;
using test::HostExists;
using test::ReadHostFile;
using test::ScriptedUi;
using test::WriteHostFile;

class Install : public test::PrefixTest {
 protected:
  // A component whose File keys are the values given.
  std::unique_ptr<TCompSetupComponent> Component(const std::vector<std::string>& files,
                                                 const std::string& extra = "") {
    std::string text = "[C]\r\nFileCount=" + std::to_string(files.size()) + "\r\n";
    for (size_t i = 0; i < files.size(); ++i)
      text += "File" + std::to_string(i + 1) + "=" + files[i] + "\r\n";
    text += extra;
    WriteHostFile(Host("C:\\manifest.ini"), text);
    return std::make_unique<TCompSetupComponent>("C:\\manifest.ini", "C");
  }
  void Storage(const std::vector<std::pair<std::string, std::string>>& files) {
    WriteHostFile(Host("C:\\c.stg"), BuildStorage(files));
  }
  std::string File(const std::string& path) { return ReadHostFile(Host(path)); }
  bool Exists(const std::string& path) { return HostExists(Host(path)); }
};

TEST_F(Install, ExtractsWhatIsMissingIntoNewFoldersAndLeavesWhatIsThere) {
  WriteHostFile(Host("C:\\App\\present.dll"), "old and fine");
  WriteHostFile(Host("C:\\App\\setup.inf"), "old inf");
  Storage({{"present.dll", "new"}, {"fresh.dll", "fresh"}, {"setup.inf", "new inf"}});
  auto c =
      Component({"C:\\App\\present.dll", "C:\\App\\Deep\\Er\\fresh.dll", "C:\\App\\setup.inf"});
  ScriptedUi ui("");
  EXPECT_TRUE(c->InstallFromStorage("C:\\c.stg"));
  EXPECT_EQ(File("C:\\App\\present.dll"), "old and fine");
  EXPECT_EQ(File("C:\\App\\Deep\\Er\\fresh.dll"), "fresh");
  EXPECT_EQ(File("C:\\App\\setup.inf"), "new inf");  // always unpacked again
  EXPECT_TRUE(ui.Transcript().empty());
}

TEST_F(Install, AFullDiskLeavesNoPartOfTheFileAndRetryWorksOnceThereIsRoom) {
  const test::SmallTmpfs disk(Host("C:\\Full"), 256 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  const std::string big = test::NoiseBytes(96 * 1024);
  Storage({{"big.dll", big}});
  auto c = Component({"C:\\Full\\big.dll,0.0.0.0"});
  const std::string filler = test::FillDisk(Host("C:\\Full"));
  test::FakeUi* ui = nullptr;
  {
    auto fake = std::make_unique<test::FakeUi>();
    ui = fake.get();
    SetUserInterface(std::move(fake));
  }
  ui->answerBox = [&](const test::FakeUi::Box& box) {
    // Each time the box shows, nothing of the file is there; the second time, room is made.
    EXPECT_FALSE(Exists("C:\\Full\\big.dll"));
    EXPECT_EQ(box.style & Mb::ButtonsMask, Mb::AbortRetryIgnore);
    if (ui->boxes.size() == 2) std::filesystem::remove(filler);
    return Id::Retry;
  };
  EXPECT_TRUE(c->InstallFromStorage("C:\\c.stg"));
  EXPECT_EQ(ui->boxes.size(), 2u);
  EXPECT_EQ(File("C:\\Full\\big.dll"), big);
  SetUserInterface(nullptr);
}

TEST_F(Install, AStorageThatCannotBeOpenedFailsWithoutAMessage) {
  WriteHostFile(Host("C:\\page.stg"), "<html>404 Not Found</html>");
  auto c = Component({"C:\\App\\a.dll"});
  ScriptedUi ui("");
  EXPECT_FALSE(c->InstallFromStorage("C:\\missing.stg"));
  EXPECT_FALSE(c->InstallFromStorage("C:\\page.stg"));
  EXPECT_FALSE(c->InstallFromStorage("C:\\"));
  EXPECT_TRUE(ui.Transcript().empty());
  EXPECT_FALSE(Exists("C:\\App\\a.dll"));
}

TEST_F(Install, AMissingEntryIsAnsweredByAbortRetryOrIgnore) {
  Storage({{"a.dll", "alpha"}, {"c.dll", "charlie"}});
  struct Case {
    const char* answers;
    bool result;
    bool cExtracted;
    size_t boxes;
  } cases[] = {
      {"box ignore\n", true, true, 1},
      {"box retry\nbox retry\nbox ignore\n", true, true, 3},
      {"box retry\nbox abort\n", false, false, 2},
      {"", false, false, 1},  // no answer: the box is closed, which is Abort
  };
  for (const Case& k : cases) {
    std::remove(Host("C:\\App\\c.dll").c_str());
    auto c = Component({"C:\\App\\a.dll,0.0.0.0", "C:\\App\\b.dll", "C:\\App\\c.dll,0.0.0.0"});
    ScriptedUi ui(k.answers);
    EXPECT_EQ(c->InstallFromStorage("C:\\c.stg"), k.result) << k.answers;
    EXPECT_EQ(Exists("C:\\App\\c.dll"), k.cExtracted) << k.answers;
    const std::vector<std::string> shown = ui.Transcript();
    ASSERT_EQ(shown.size(), k.boxes) << k.answers;
    EXPECT_NE(shown[0].find("\"caption\": \"Error\""), std::string::npos);
    EXPECT_NE(shown[0].find("\"buttons\": [\"Abort\", \"Retry\", \"Ignore\"]"), std::string::npos);
    EXPECT_NE(shown[0].find("Cannot write to file:\\r\\n\\\"C:\\\\App\\\\b.dll\\\"\\r\\n\\r\\n"
                            "Possible reasons:\\r\\n1. Disk is full or inaccessible.\\r\\n"),
              std::string::npos)
        << shown[0];
    EXPECT_EQ(File("C:\\App\\a.dll"), "alpha");
  }
}

TEST_F(Install, APathIsShownAsItIsInTheBox) {
  Storage({});
  auto c = Component({"C:\\new\\b.dll"});
  ScriptedUi ui("box abort\n");
  EXPECT_FALSE(c->InstallFromStorage("C:\\c.stg"));
  ASSERT_EQ(ui.Transcript().size(), 1u);
  EXPECT_NE(ui.Transcript()[0].find("\\\"C:\\\\new\\\\b.dll\\\""), std::string::npos)
      << ui.Transcript()[0];
}

TEST_F(Install, ALockedTargetIsWrittenUnderATemporaryNameThatJoinsTheLists) {
  WriteHostFile(Host("C:\\App\\locked.dll"), "in use");
  Storage({{"locked.dll", "replacement"}});
  auto c = Component({"C:\\App\\locked.dll,0.0.0.0"});
  test::FileLocker locker(Host("C:\\App\\locked.dll"));
  TStringList temporaries, finals;
  ScriptedUi ui("");
  EXPECT_TRUE(c->InstallFromStorage("C:\\c.stg", &temporaries, &finals));
  ASSERT_EQ(temporaries.Count(), 1);
  ASSERT_EQ(finals.Count(), 1);
  EXPECT_EQ(finals[0], "C:\\App\\locked.dll");
  EXPECT_EQ(temporaries[0].rfind("C:\\App\\", 0), 0u) << temporaries[0];
  EXPECT_EQ(c->Files[0]->Path, temporaries[0]);
  EXPECT_EQ(File(temporaries[0]), "replacement");
  EXPECT_EQ(File("C:\\App\\locked.dll"), "in use");
}

TEST_F(Install, AnOutdatedVersionIsReplaced) {
  WriteHostFile(Host("C:\\App\\v.dll"), BuildVersionedDll({5, 1, 0, 0}));
  const std::string newer = BuildVersionedDll({5, 1, 0, 60});
  Storage({{"v.dll", newer}});
  auto c = Component({"C:\\App\\v.dll,5.0.0.53"});
  ScriptedUi ui("");
  EXPECT_TRUE(c->IsNeeded());
  EXPECT_TRUE(c->InstallFromStorage("C:\\c.stg"));
  EXPECT_EQ(File("C:\\App\\v.dll"), newer);
}

TEST_F(Install, CompletionActionsRunWhenGiven) {
  WriteHostFile(Host("C:\\done.inf"), "[HKEY_LOCAL_MACHINE]\r\nSoftware\\Comp:Installed=yes\r\n");
  WriteHostFile(Host("C:\\ok.sh"), "#!/bin/sh\necho ran $1 > \"$2\"\nexit 0\n");
  WriteHostFile(Host("C:\\fail.sh"), "#!/bin/sh\nexit 3\n");
  ScriptedUi ui("");
  auto none = Component({});
  EXPECT_TRUE(none->RunOnDoneInf());
  EXPECT_TRUE(none->RunOnDoneCommand());
  auto ok = Component({},
                      "OnDone.InfFile=C:\\done.inf\r\nOnDone.Command=C:\\ok.sh\r\n"
                      "OnDone.Param=fine C:\\ran.txt\r\n");
  EXPECT_TRUE(ok->RunOnDoneInf());
  const auto key =
      os::RegKey::Open(os::RootKey::LocalMachine, "Software\\Comp", os::RegAccess::Read);
  ASSERT_TRUE(key.has_value());
  ASSERT_TRUE(key->Query("Installed").has_value());
  EXPECT_EQ(key->Query("Installed")->data, std::string("yes", 4));
  EXPECT_TRUE(ok->RunOnDoneCommand());
  EXPECT_EQ(File("C:\\ran.txt"), "ran fine\n");
  auto fail = Component({}, "OnDone.Command=C:\\fail.sh\r\n");
  EXPECT_FALSE(fail->RunOnDoneCommand());
  auto missing = Component({}, "OnDone.Command=C:\\nothing.exe\r\n");
  EXPECT_FALSE(missing->RunOnDoneCommand());
}

}  // namespace
}  // namespace kx
