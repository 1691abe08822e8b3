// kxsetup end to end with its component stage: components already present, local storage files,
// the choice dialog, the download page, a folder of storage files, version rules, a manifest
// that cannot be read, and the automatic download from the test HTTP server (success, failures,
// sizes that do not match, Abort during a slow download, and a missing Internet library).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <chrono>
#include <csignal>
#include <thread>

#include <algorithm>
#include <optional>

#include "archive/kxHeader.h"
#include "support/ComponentFixtures.h"
#include "support/FileLocker.h"
#include "support/HttpServer.h"
#include "support/SetupRunner.h"

namespace kx {
namespace {

using test::ArchivePlan;
using test::BuildStorage;
using test::BuildVersionedDll;
using test::HostExists;
using test::NoiseBytes;
using test::ReadHostFile;
using test::SetupResult;
using test::WriteHostFile;

constexpr const char* kDesktopPage = "C:\\Users\\User\\Desktop\\Download Components.htm";

class ComponentSetup : public test::SetupTest {
 protected:
  // A setup that extracts run.sh into C:\App, needs the components of manifest named by names,
  // and then runs run.sh, which writes C:\App\ran.txt.
  ArchivePlan PlanFor(const std::vector<std::string>& names, const std::string& manifest,
                      std::vector<test::TestFile> files = {}) {
    ArchivePlan plan;
    plan.options = Option::UseDefaultFolder | Option::RunCommand | Option::WaitForCommand;
    plan.messages[3] = "";
    plan.files = {{"run.sh", "#!/bin/sh\necho ran > \"$1\"\n", false, -1}};
    plan.files.insert(plan.files.end(), files.begin(), files.end());
    plan.settings = [names, manifest](TKXHeaderSL& h) {
      h.DefaultFolder = "C:\\App";
      h.Command = "C:\\App\\run.sh";
      h.CommandParams = "C:\\App\\ran.txt";
      for (const std::string& name : names)
        h.ComponentNames.Add(name);
      h.ComponentManifest.SetText(manifest);
    };
    return plan;
  }
  static std::string Section(const std::string& name, const std::string& file,
                             const std::string& url, int64_t webSize,
                             const std::string& extra = "") {
    return "[" + name + "]\nWebAddress=" + url + "\nWebSize=" + std::to_string(webSize) +
           "\nFileCount=1\nFile1=" + file + "\n" + extra;
  }
  std::string File(const std::string& path) { return ReadHostFile(Host(path)); }
  bool Exists(const std::string& path) { return HostExists(Host(path)); }
  bool CommandRan() { return Exists("C:\\App\\ran.txt"); }
  // What is left in the temporary folder.
  std::vector<std::string> TempLeft() { return test::ListHostFolder(Host("C:\\Windows\\Temp")); }
  static std::string FinalText(const SetupResult& r) {
    return r.dialogs.empty() ? std::string() : r.dialogs.back().text;
  }
};

TEST_F(ComponentSetup, ComponentsAlreadyInstalledNeedNoDialog) {
  WriteHostFile(Host("C:\\Shared\\a.dll"), "a");
  WriteHostFile(Host("C:\\Shared\\b.dll"), "b");
  const ArchivePlan plan = PlanFor(
      {"A", "B", "C"}, Section("A", "C:\\Shared\\a.dll", "http://127.0.0.1:9/a.stg", 10) +
                           Section("B", "C:\\Shared\\b.dll,", "http://127.0.0.1:9/b.stg", 10) +
                           "[C]\nFileCount=0\n");
  const SetupResult r = RunSetup(MakeModule(plan), "progress run\nmessage ok\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.Kinds(), "progress message");
  EXPECT_EQ(FinalText(r), "Setup completed.");
  EXPECT_TRUE(CommandRan());
  EXPECT_TRUE(TempLeft().empty()) << TempLeft()[0];  // the manifest file is gone
}

TEST_F(ComponentSetup, LocalAddressesInstallOrFailTheSetup) {
  WriteHostFile(Host("C:\\Dist\\good.stg"), BuildStorage({{"good.dll", "good"}}));
  WriteHostFile(Host("C:\\Dist\\bad.stg"), "corrupted");
  const std::string good = Section("Good", "C:\\Shared\\good.dll", "http://127.0.0.1:9/g.stg", 10,
                                   "LocalAddress=C:\\Dist\\good.stg\n");
  SetupResult r = RunSetup(MakeModule(PlanFor({"Good"}, good)), "progress run\nmessage ok\n");
  EXPECT_EQ(r.Kinds(), "progress message");
  EXPECT_EQ(File("C:\\Shared\\good.dll"), "good");
  EXPECT_TRUE(CommandRan());

  const std::string bad = Section("Bad", "C:\\Shared\\bad.dll", "http://127.0.0.1:9/b.stg", 10,
                                  "LocalAddress=C:\\Dist\\bad.stg\n");
  r = RunSetup(MakeModule(PlanFor({"Bad"}, bad)), "progress run\nbox ok\nmessage ok\n");
  ASSERT_EQ(r.Kinds(), "progress box message");
  EXPECT_EQ(r.dialogs[1].caption, "Error");
  EXPECT_NE(r.dialogs[1].text.find("is corrupted"), std::string::npos);
  EXPECT_EQ(FinalText(r), "Setup aborted.");
}

TEST_F(ComponentSetup, CancelInTheChoiceAbortsTheSetupWithoutItsCommand) {
  const ArchivePlan plan =
      PlanFor({"A"}, Section("A", "C:\\Shared\\a.dll", "http://127.0.0.1:9/a.stg", 10));
  const SetupResult r = RunSetup(MakeModule(plan), "progress run\nchoice 0\nmessage ok\n");
  EXPECT_EQ(r.exitCode, 1);
  ASSERT_EQ(r.Kinds(), "progress choice message");
  EXPECT_EQ(r.dialogs[1].text,
            "Larkspan Internet Setup detected that in order to use Test on your computer, you "
            "need to install additional system components.\r\n\r\nHow do you want to proceed?");
  EXPECT_EQ(FinalText(r), "Setup aborted.");
  EXPECT_FALSE(CommandRan());
  EXPECT_TRUE(Exists("C:\\App\\run.sh"));  // extracted files stay
}

TEST_F(ComponentSetup, TheManualDownloadWritesThePageOnceConfirmed) {
  const ArchivePlan plan =
      PlanFor({"A"}, Section("A", "C:\\Shared\\a.dll", "http://127.0.0.1:9/a.stg", 4096));
  const SetupResult r =
      RunSetup(MakeModule(plan), "progress run\nchoice 2\nbox no\nchoice 2\nbox yes\nmessage ok\n");
  EXPECT_EQ(r.Kinds(), "progress choice box choice box message");
  EXPECT_EQ(FinalText(r), "Setup aborted.");
  const std::string page = File(kDesktopPage);
  EXPECT_NE(page.find("In order to use Test on your computer"), std::string::npos);
  EXPECT_NE(page.find("<font size=\"2\">A</font></td><td  bgcolor=\"#FFF0CA\" align=\"center\" "
                      "width=\"100\"><font size=\"2\">4K</font></td><td  bgcolor=\"#FFF0CA\" ><a "
                      "href=\"http://127.0.0.1:9/a.stg\">"),
            std::string::npos)
      << page;
  EXPECT_FALSE(CommandRan());
}

TEST_F(ComponentSetup, AFolderWithSomeFilesMissingAsksAgain) {
  WriteHostFile(Host("C:\\Downloads\\a.stg"), BuildStorage({{"a.dll", "alpha"}}));
  WriteHostFile(Host("C:\\Later\\b.stg"), BuildStorage({{"b.dll", "bravo"}}));
  const ArchivePlan plan = PlanFor(
      {"A", "B"},
      Section("A", "C:\\Shared\\a.dll", "http://x/a.stg", 10, "LocalAddress=C:\\Nowhere\\a.stg\n") +
          Section("B", "C:\\Shared\\b.dll", "http://x/b.stg", 10,
                  "LocalAddress=C:\\Nowhere\\b.stg\n"));
  const SetupResult r = RunSetup(MakeModule(plan),
                                 "progress run\nchoice 3\nfolder C:\\Downloads\nbox ok\n"
                                 "choice 3\nfolder C:\\Later\nmessage ok\n");
  ASSERT_EQ(r.Kinds(), "progress choice folder box choice folder message");
  EXPECT_EQ(r.dialogs[3].text, "Could not find file \"C:\\Downloads\\b.stg\"");
  EXPECT_EQ(File("C:\\Shared\\a.dll"), "alpha");
  EXPECT_EQ(File("C:\\Shared\\b.dll"), "bravo");
  EXPECT_EQ(FinalText(r), "Setup completed.");
  EXPECT_TRUE(CommandRan());
}

TEST_F(ComponentSetup, VersionsDecideWhatIsNeeded) {
  // The setup itself installs the DLLs; the stage runs after the extraction and sees them.
  WriteHostFile(Host("C:\\Dist\\v.stg"),
                BuildStorage({{"old.dll", BuildVersionedDll({5, 1, 0, 60})},
                              {"ok.dll", BuildVersionedDll({9, 9, 9, 9})}}));
  const ArchivePlan plan = PlanFor({"Old", "Ok"},
                                   Section("Old", "C:\\App\\old.dll,5.0.0.53", "http://x/o.stg", 10,
                                           "LocalAddress=C:\\Dist\\v.stg\n") +
                                       Section("Ok", "C:\\App\\ok.dll,5.0.0.53", "http://x/k.stg",
                                               10, "LocalAddress=C:\\Dist\\v.stg\n"),
                                   {{"old.dll", BuildVersionedDll({5, 1, 0, 0}), false, -1},
                                    {"ok.dll", BuildVersionedDll({5, 0, 0, 399}), false, -1}});
  const SetupResult r = RunSetup(MakeModule(plan), "progress run\nmessage ok\n");
  EXPECT_EQ(FinalText(r), "Setup completed.");
  EXPECT_EQ(File("C:\\App\\old.dll"), BuildVersionedDll({5, 1, 0, 60}));  // 5.1.0.0 < 5.0.0.53
  EXPECT_EQ(File("C:\\App\\ok.dll"), BuildVersionedDll({5, 0, 0, 399}));  // left alone
}

TEST_F(ComponentSetup, ALockedComponentFileIsReplacedAtTheNextRestart) {
  WriteHostFile(Host("C:\\Shared\\a.dll"), "in use");
  WriteHostFile(Host("C:\\Dist\\a.stg"), BuildStorage({{"a.dll", "new"}}));
  const ArchivePlan plan =
      PlanFor({"A"}, Section("A", "C:\\Shared\\a.dll,0.0.0.0", "http://x/a.stg", 10,
                             "LocalAddress=C:\\Dist\\a.stg\n"));
  test::FileLocker locker(Host("C:\\Shared\\a.dll"));
  const SetupResult r = RunSetup(MakeModule(plan), "progress run\nmessage ok\nmessage ok\n");
  ASSERT_EQ(r.Kinds(), "progress message message");
  EXPECT_NE(r.dialogs[1].text.find("Some files are locked by system"), std::string::npos);
  EXPECT_FALSE(CommandRan());  // the locked-files notice takes the command's place
  EXPECT_EQ(File("C:\\Shared\\a.dll"), "in use");
}

TEST_F(ComponentSetup, AVersionThatIsNoNumberEndsTheRunSilently) {
  WriteHostFile(Host("C:\\Shared\\a.dll"), "a");
  const ArchivePlan plan =
      PlanFor({"A"}, Section("A", "C:\\Shared\\a.dll,5.x.0.1", "http://x/a.stg", 10));
  const SetupResult r = RunSetup(MakeModule(plan), "progress run\n");
  EXPECT_EQ(r.exitCode, 1);
  // No setup INF, no command, no final message; the reason goes to stderr.
  EXPECT_EQ(r.Kinds(), "progress");
  EXPECT_FALSE(CommandRan());
  EXPECT_NE(r.err.find("'x' is not a valid integer value"), std::string::npos) << r.err;
  EXPECT_TRUE(TempLeft().empty()) << TempLeft()[0];
}

TEST_F(ComponentSetup, AMissingInternetLibraryEndsTheProcessWithCode8) {
  const ArchivePlan plan =
      PlanFor({"A"}, Section("A", "C:\\Shared\\a.dll", "http://127.0.0.1:9/a.stg", 10));
  const SetupResult r = RunSetup(
      MakeModule(plan), "progress run\nchoice 1\nlist download\nbox ok\n", {"KX_WININET=missing"});
  EXPECT_EQ(r.exitCode, 8);
  ASSERT_EQ(r.Kinds(), "progress choice box");
  EXPECT_EQ(r.dialogs[2].caption, "Fatal Error");
  EXPECT_EQ(r.dialogs[2].text, "Failed to load Windows Internet subsystem (wininet.dll)");
  // The transcript and stderr still say how the run ended.
  EXPECT_EQ(
      r.end.line,
      "{\"outcome\": \"internet\", \"code\": 8, \"reason\": \"Failed to load Windows Internet "
      "subsystem (wininet.dll)\"}");
  EXPECT_NE(r.err.find("kxsetup: Failed to load Windows Internet subsystem (wininet.dll)\n"),
            std::string::npos)
      << r.err;
}

// --- the automatic download from the test server

class ComponentDownload : public ComponentSetup {
 protected:
  void SetUp() override {
    ComponentSetup::SetUp();
    WriteHostFile(dir_ / "www/a.stg", BuildStorage({{"a.dll", NoiseBytes(6000, 1)}}));
    WriteHostFile(dir_ / "www/b.stg", BuildStorage({{"b.dll", NoiseBytes(6000, 2)}}));
    WriteHostFile(dir_ / "www/slow.stg", BuildStorage({{"s.dll", NoiseBytes(30000, 3)}}));
    server_ = std::make_unique<test::HttpServer>(dir_ / "www");
  }
  void TearDown() override {
    server_.reset();
    ComponentSetup::TearDown();
  }
  int64_t Size(const std::string& name) {
    return static_cast<int64_t>(ReadHostFile(dir_ / ("www/" + name)).size());
  }
  std::string A(const std::string& path = "/a.stg", int64_t size = -1) {
    return Section("A", "C:\\Shared\\a.dll", server_->Url(path), size < 0 ? Size("a.stg") : size);
  }
  std::unique_ptr<test::HttpServer> server_;
};

TEST_F(ComponentDownload, ComponentsAreDownloadedInstalledAndTheirFilesDeleted) {
  const ArchivePlan plan = PlanFor(
      {"A", "B"}, A() + Section("B", "C:\\Shared\\b.dll", server_->Url("/b.stg"), Size("b.stg")));
  const SetupResult r =
      RunSetup(MakeModule(plan), "progress run\nchoice 1\nlist download\nmessage ok\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(r.Kinds(), "progress choice list message");
  EXPECT_EQ(r.dialogs[2].answer, "download");
  EXPECT_EQ(r.dialogs[2].Field("position"), "100");
  EXPECT_EQ(FinalText(r), "Setup completed.");
  EXPECT_EQ(File("C:\\Shared\\a.dll"), NoiseBytes(6000, 1));
  EXPECT_EQ(File("C:\\Shared\\b.dll"), NoiseBytes(6000, 2));
  EXPECT_TRUE(CommandRan());
  EXPECT_EQ(server_->Log(), (std::vector<std::string>{"GET /a.stg 200", "GET /b.stg 200"}));
  EXPECT_TRUE(TempLeft().empty()) << TempLeft()[0];  // A.stg and B.stg deleted at the end
}

TEST_F(ComponentDownload, TheSecondOfTwoFailingAbortsTheSetupAndKeepsTheFirst) {
  const ArchivePlan plan =
      PlanFor({"A", "B"}, A() + Section("B", "C:\\Shared\\b.dll", server_->Url("/404/b.stg"), 100));
  const SetupResult r =
      RunSetup(MakeModule(plan), "progress run\nchoice 1\nlist download\nmessage ok\n");
  ASSERT_EQ(r.Kinds(), "progress choice list message");
  EXPECT_EQ(FinalText(r), "Setup aborted.");
  EXPECT_EQ(File("C:\\Shared\\a.dll"), NoiseBytes(6000, 1));
  EXPECT_FALSE(Exists("C:\\Shared\\b.dll"));
  EXPECT_FALSE(CommandRan());
  EXPECT_TRUE(TempLeft().empty()) << TempLeft()[0];
}

TEST_F(ComponentDownload, BrokenDownloadsAbortTheSetupWithoutAMessage) {
  struct Case {
    const char* name;
    std::string path;
    int64_t webSize;  // -1: the file's size
    bool requested;
  } cases[] = {
      {"web size 0", "/a.stg", 0, false},
      {"error page", "/404/a.stg", -1, true},
      {"cut body", "/cut/3000/a.stg", -1, true},
      {"nothing listens", "", 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = server_->Log().size();
    const std::string url = c.path.empty() ? "http://127.0.0.1:9/a.stg" : server_->Url(c.path);
    const ArchivePlan plan = PlanFor(
        {"A"}, Section("A", "C:\\Shared\\a.dll", url, c.webSize < 0 ? Size("a.stg") : c.webSize));
    const SetupResult r =
        RunSetup(MakeModule(plan), "progress run\nchoice 1\nlist download\nmessage ok\n");
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.Kinds(), "progress choice list message");
    EXPECT_EQ(FinalText(r), "Setup aborted.");
    EXPECT_FALSE(Exists("C:\\Shared\\a.dll"));
    EXPECT_EQ(server_->Log().size() > before, c.requested);
    EXPECT_TRUE(TempLeft().empty()) << TempLeft()[0];
  }
}

TEST_F(ComponentDownload, SigtermDuringADownloadLeavesNothingInTemp) {
  const ArchivePlan plan = PlanFor(
      {"S"},
      Section("S", "C:\\Shared\\s.dll", server_->Url("/slow/60000/slow.stg"), Size("slow.stg")));
  const pid_t pid =
      StartSetup(MakeModule(plan), "progress run\nchoice 1\nlist download\nmessage ok\n");
  // Once the download has its file in Temp, end the setup. The server pauses a minute after the
  // first 512 bytes, so the transfer is still running however late this loop sees the file.
  const auto downloading = [this] {
    for (const std::string& name : TempLeft()) {
      if (name.ends_with(".stg")) return true;
    }
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!downloading() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(downloading());
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(TempLeft().empty()) << TempLeft()[0];
  EXPECT_FALSE(Exists("C:\\Shared\\s.dll"));
}

TEST_F(ComponentDownload, ABodyLargerThanItsWebSizeShowsMoreThan100Percent) {
  const int64_t size = Size("a.stg");
  const ArchivePlan plan = PlanFor({"A"}, A("/big/" + std::to_string(size) + "/a.stg", size));
  const SetupResult r =
      RunSetup(MakeModule(plan), "progress run\nchoice 1\nlist download\nmessage ok\n");
  ASSERT_EQ(r.Kinds(), "progress choice list message");
  EXPECT_EQ(r.dialogs[2].Field("position"), "200");
  EXPECT_EQ(r.dialogs[2].Field("bytes"), std::to_string(2 * size));
  // Extra bytes after the directory do not spoil the storage.
  EXPECT_EQ(FinalText(r), "Setup completed.");
}

TEST_F(ComponentDownload, AbortAnsweredNoThenYesDuringASlowDownload) {
  const int64_t size = Size("slow.stg");
  const ArchivePlan plan =
      PlanFor({"S"}, Section("S", "C:\\Shared\\s.dll", server_->Url("/slow/5/slow.stg"), size));
  const SetupResult r = RunSetup(MakeModule(plan),
                                 "progress run\nchoice 1\nlist download abort 2000\nbox no\n"
                                 "list download abort 8000\nbox yes\nmessage ok\n");
  EXPECT_EQ(r.exitCode, 1) << r.err;
  ASSERT_EQ(r.Kinds(), "progress choice box box list message");
  EXPECT_EQ(r.dialogs[2].answer, "no");
  EXPECT_EQ(r.dialogs[3].answer, "yes");
  const std::string answer = r.dialogs[4].answer;
  ASSERT_EQ(answer.rfind("download abort ", 0), 0u) << answer;
  EXPECT_GE(std::stoll(answer.substr(15)), 8000);
  EXPECT_LT(std::stoll(answer.substr(15)), size);
  EXPECT_EQ(FinalText(r), "Setup aborted.");
  EXPECT_FALSE(Exists("C:\\Shared\\s.dll"));
  EXPECT_TRUE(TempLeft().empty()) << TempLeft()[0];  // the partial file is deleted too
}

TEST_F(ComponentDownload, AbortAnsweredYesDuringAStalledDownloadEndsTheSetupPromptly) {
  // The server stalls for ten minutes after the first 512 bytes, longer than the Internet
  // library waits for a silent server: only closing the transfer ends the download in time.
  const int64_t size = Size("slow.stg");
  const ArchivePlan plan = PlanFor(
      {"S"}, Section("S", "C:\\Shared\\s.dll", server_->Url("/slow/600000/slow.stg"), size));
  const std::optional<SetupResult> r = RunSetupWithin(
      MakeModule(plan), "progress run\nchoice 1\nlist download abort 512\nbox yes\nmessage ok\n",
      std::chrono::seconds(90), {"KX_WININET_IDLE_TIMEOUT=3600"});
  ASSERT_TRUE(r) << "the setup still ran 90 s after Abort was answered Yes";
  EXPECT_EQ(r->exitCode, 1);
  ASSERT_EQ(r->Kinds(), "progress choice box list message");
  EXPECT_EQ(r->dialogs[2].answer, "yes");
  EXPECT_EQ(FinalText(*r), "Setup aborted.");
  EXPECT_FALSE(Exists("C:\\Shared\\s.dll"));
  EXPECT_TRUE(TempLeft().empty()) << TempLeft()[0];  // the partial file is deleted
}

}  // namespace
}  // namespace kx
