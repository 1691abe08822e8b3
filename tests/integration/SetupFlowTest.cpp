// kxsetup end to end in a fresh prefix with scripted answers: the stages of a setup, what each
// option switches, Cancel in each dialog and the answers to extraction errors.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <thread>

#include "archive/kxHeader.h"
#include "support/ChildProcess.h"
#include "support/SetupRunner.h"

namespace kx {
namespace {

using test::ArchivePlan;
using test::HostExists;
using test::ReadHostFile;
using test::SetupResult;

// Fixture for the setup runs: ThreeFiles builds the plan most cases start from, and File and
// Exists turn a Windows path in the prefix into a host path through Host before reading it or
// testing for it.
class SetupFlow : public test::SetupTest {
 protected:
  // Three files: one to the chosen target folder, one to folder 0 (recorded for uninstall), one
  // to the temporary folder 1.
  static ArchivePlan ThreeFiles(uint16_t options) {
    ArchivePlan plan;
    plan.options = options;
    plan.files = {{"a.txt", "alpha", true, -1},
                  {"b.txt", "bravo", true, 0},
                  {"t.tmp", "temporary", false, 1}};
    // Folder 0 is C:\App and folder 1 is <TempDir>. UninstallFolderMask 1 has only bit 0 set, so
    // only folder 0 is recorded for uninstall. TempFolderIndex 1 makes folder 1 the temporary one.
    // Test.del is then expected in C:\App.
    plan.settings = [](TKXHeaderSL& h) {
      h.Folders = {"C:\\App", "<TempDir>"};
      h.UninstallFolderMask = 1;
      h.TempFolderIndex = 1;
      h.UninstallInfoFolder = "C:\\App";
    };
    return plan;
  }
  std::string File(const std::string& windowsPath) { return ReadHostFile(Host(windowsPath)); }
  bool Exists(const std::string& windowsPath) { return HostExists(Host(windowsPath)); }
};

// Each answer line serves the next dialog of its kind, in order. The first password answer is
// wrong and the second is right, yet the password dialog is recorded once, with attempts "2",
// because a dialog is recorded when it ends.
TEST_F(SetupFlow, RunsEveryStageInOrder) {
  ArchivePlan plan = ThreeFiles(Option::PasswordProtected | Option::AskTargetFolder |
                                Option::RecordUninstall | Option::DeleteTempFolderFiles);
  plan.password = "pw";
  // In the C++ source the backslash is escaped, so the licence text holds a literal backslash
  // followed by n. The check on dialogs[2] expects the licence dialog to show it as CR LF.
  plan.messages[20] = "Terms\\nMore terms";
  const SetupResult r = RunSetup(MakeModule(plan),
                                 "confirm yes\n"
                                 "password wrong\n"
                                 "password pw\n"
                                 "license yes\n"
                                 "folder C:\\Chosen\n"
                                 "progress run\n"
                                 "message ok\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  // ASSERT rather than EXPECT, because the indexed checks below need all six dialogs to exist.
  ASSERT_EQ(r.Kinds(), "confirm password license folder progress message");
  EXPECT_EQ(r.dialogs[0].caption, "Welcome to Test Setup");
  EXPECT_EQ(r.dialogs[0].text,
            "This will install Test on your computer.\r\n\r\nDo you wish to continue?\r\n");
  EXPECT_EQ(r.dialogs[1].caption, "Password Required to Decrypt Files");
  EXPECT_EQ(r.dialogs[1].Field("attempts"), "2");
  EXPECT_EQ(r.dialogs[2].text, "Terms\r\nMore terms");
  EXPECT_EQ(r.dialogs[3].caption, "Browse for Folder");
  EXPECT_EQ(r.dialogs[4].caption, "Test Setup");
  EXPECT_EQ(r.dialogs[4].text, "Extracting Files. Please Wait ...");
  EXPECT_EQ(r.dialogs[4].Field("position"), "100");
  EXPECT_EQ(r.dialogs[5].caption, "Information");
  EXPECT_EQ(r.dialogs[5].text, "Setup completed.");

  // a.txt has folder -1, so it follows the answer to the folder browser (C:\Chosen) and not
  // C:\App. b.txt stays in folder 0. t.tmp went to <TempDir>, which is C:\Windows\Temp in the
  // prefix, and was deleted at the end because of DeleteTempFolderFiles.
  EXPECT_EQ(File("C:\\Chosen\\a.txt"), "alpha");
  EXPECT_EQ(File("C:\\App\\b.txt"), "bravo");
  EXPECT_FALSE(Exists("C:\\Windows\\Temp\\t.tmp"));
  const std::string del = File("C:\\App\\Test.del");
  // Test.del is sectioned text with CR LF lines. b.txt, from the recorded folder 0, is the first
  // entry under [Files], and C:\App is the first entry under [Folders].
  EXPECT_NE(del.find("[Files]\r\nC:\\App\\b.txt\r\n"), std::string::npos) << del;
  EXPECT_NE(del.find("[Folders]\r\nC:\\App\r\n"), std::string::npos) << del;
  EXPECT_NE(del.find("ProgramName=Test"), std::string::npos) << del;
}

// A backslash in a file name makes subfolders below the file's folder.
TEST_F(SetupFlow, NamesWithSubfoldersAreWrittenThereAndTheSubfoldersRecordedOutermostFirst) {
  ArchivePlan plan;
  plan.options = Option::UseDefaultFolder | Option::RecordUninstall |
                 Option::DeleteTempFolderFiles | Option::NoFinalMessage;
  // An empty message 3 (the welcome text, as the product-name test shows) means no confirm dialog
  // is shown. Each run with it set this way starts straight at a later dialog.
  plan.messages[3] = "";
  plan.files = {{"top.txt", "top", true, 0},         {"bin\\tools\\x.dll", "x", true, 0},
                {"bin\\y.dll", "y", false, 0},       {"docs\\a.txt", "a", true, 1},
                {"work\\deep\\t.tmp", "t", true, 2}, {"sub\\c.txt", "c", true, -1}};
  plan.settings = [](TKXHeaderSL& h) {
    h.DefaultFolder = "C:\\Target";
    h.Folders = {"C:\\App", "C:\\Docs", "<TempDir>"};
    h.UninstallFolderMask = 1;  // folder 0 only
    h.TempFolderIndex = 2;
    h.UninstallInfoFolder = "C:\\App";
  };
  // No question is asked and NoFinalMessage is set, so a single answer for the progress dialog is
  // all the run needs.
  const SetupResult r = RunSetup(MakeModule(plan), "progress run\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(File("C:\\App\\bin\\tools\\x.dll"), "x");
  EXPECT_EQ(File("C:\\App\\bin\\y.dll"), "y");
  EXPECT_EQ(File("C:\\Docs\\docs\\a.txt"), "a");
  EXPECT_EQ(File("C:\\Target\\sub\\c.txt"), "c");
  // The temporary file went at the end, and with it the subfolders made for it.
  EXPECT_FALSE(Exists("C:\\Windows\\Temp\\work"));
  const std::string del = File("C:\\App\\Test.del");
  // The trailing "[" means the next section starts right after these three lines. So docs\a.txt in
  // C:\Docs (folder 1, outside mask 1) and the target-folder file are not listed. Files appear in
  // archive order.
  EXPECT_NE(del.find("[Files]\r\nC:\\App\\top.txt\r\nC:\\App\\bin\\tools\\x.dll\r\n"
                     "C:\\App\\bin\\y.dll\r\n["),
            std::string::npos)
      << del;
  // Folders are listed outermost first: C:\App, then C:\App\bin, then C:\App\bin\tools.
  EXPECT_NE(del.find("[Folders]\r\nC:\\App\r\nC:\\App\\bin\r\nC:\\App\\bin\\tools\r\n["),
            std::string::npos)
      << del;
}

// The raw option word is checked only by its outcome: no question, only a progress dialog, files
// placed, the temporary file removed, Test.del written and the command started.
TEST_F(SetupFlow, OptionWord0622RunsWithoutQuestions) {
  ArchivePlan plan = ThreeFiles(0x0622);
  plan.messages[3] = "";
  // With folder 0, a.txt lands in C:\App, where the check looks for it.
  plan.files[0].folder = 0;
  // The script writes "started" into the file named by its first argument. CommandParams supplies
  // that path.
  plan.files.push_back({"run.sh", "#!/bin/sh\necho started > \"$1\"\n", false, 0});
  const auto settings = plan.settings;
  // The earlier settings are captured by value because plan.settings is reassigned here. A lambda
  // that called plan.settings itself would then call itself.
  plan.settings = [settings](TKXHeaderSL& h) {
    settings(h);
    h.Command = "C:\\App\\run.sh";
    h.CommandParams = "C:\\App\\started.txt";
  };
  const SetupResult r = RunSetup(MakeModule(plan), "progress run\n");
  EXPECT_EQ(r.Kinds(), "progress");
  EXPECT_EQ(File("C:\\App\\a.txt"), "alpha");
  EXPECT_FALSE(Exists("C:\\Windows\\Temp\\t.tmp"));
  EXPECT_TRUE(Exists("C:\\App\\Test.del"));
  // The command was started without waiting for it.
  for (int i = 0; i < 200 && !Exists("C:\\App\\started.txt"); ++i)
    usleep(50000);
  EXPECT_EQ(File("C:\\App\\started.txt"), "started\n");
}

// The script sleeps one second before writing, and done.txt is read as soon as RunSetup returns.
// The content is there only if the setup waited for the command.
TEST_F(SetupFlow, WaitForCommandRunsTheCommandToItsEnd) {
  ArchivePlan plan;
  plan.options = Option::UseDefaultFolder | Option::RunCommand | Option::WaitForCommand |
                 Option::NoFinalMessage;
  plan.messages[3] = "";
  plan.files = {{"run.sh", "#!/bin/sh\nsleep 1\necho waited > \"$1\"\n", false, -1}};
  plan.settings = [](TKXHeaderSL& h) {
    h.DefaultFolder = "<ProgramFilesDir>\\Waits";
    h.Command = "<ProgramFilesDir>\\Waits\\run.sh";
    // The parameter is quoted because the expanded path holds a space. The file still appears at
    // the unquoted path under C:\Program Files.
    h.CommandParams = "\"<ProgramFilesDir>\\Waits\\done.txt\"";
  };
  const SetupResult r = RunSetup(MakeModule(plan), "progress run\n");
  EXPECT_EQ(r.Kinds(), "progress");
  EXPECT_EQ(File("C:\\Program Files\\Waits\\done.txt"), "waited\n");
}

// Message 1 is the product name. Message 2 is the caption template, where <SetupName> becomes
// "Test Setup". Both <ProductName> occurrences in message 3 are replaced.
TEST_F(SetupFlow, ProductNameIsFilledInEverywhereInTheWelcome) {
  ArchivePlan plan;
  plan.messages[1] = "Demo";
  plan.messages[2] = "<SetupName>: <ProductName>";
  plan.messages[3] = "<ProductName> replaces older <ProductName> releases.";
  // Answering "no" ends the run after the welcome, so only one dialog is recorded.
  const SetupResult r = RunSetup(MakeModule(plan), "confirm no\n");
  ASSERT_EQ(r.Kinds(), "confirm");
  EXPECT_EQ(r.dialogs[0].caption, "Test Setup: Demo");
  EXPECT_EQ(r.dialogs[0].text, "Demo replaces older Demo releases.");
  EXPECT_EQ(r.dialogs[0].Field("buttons"), "[\"&Yes\", \"&No\"]");
}

// Each case cancels in a different dialog. In the folder case, the first "box no" returns to the
// browser, and the second cancel, confirmed with "box yes", aborts.
TEST_F(SetupFlow, CancelInEachDialogAbortsTheSetup) {
  struct Case {
    const char* what;
    uint16_t options;
    std::string answers;
    const char* kinds;
  } cases[] = {
      {"password", Option::PasswordProtected, "confirm yes\npassword cancel\nmessage ok\n",
       "confirm password message"},
      {"licence", 0, "confirm yes\nlicense no\nmessage ok\n", "confirm license message"},
      {"folder", Option::AskTargetFolder,
       "confirm yes\nlicense yes\nfolder cancel\nbox no\nfolder cancel\nbox yes\nmessage ok\n",
       "confirm license folder box folder box message"},
      {"progress", 0, "confirm yes\nlicense yes\nprogress cancel 1\nmessage ok\n",
       "confirm license progress message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArchivePlan plan =
        ThreeFiles(c.options | Option::DeleteTempFolderFiles | Option::RecordUninstall);
    plan.password = c.options & Option::PasswordProtected ? "pw" : "";
    plan.messages[20] = "Licence";
    // first.tmp goes to the temporary folder ahead of the other files, so a cancel during progress
    // still has a temporary file to remove.
    plan.files.insert(plan.files.begin(), {"first.tmp", "temp", false, 1});
    const SetupResult r = RunSetup(MakeModule(plan), c.answers);
    EXPECT_EQ(r.Kinds(), c.kinds);
    EXPECT_EQ(r.dialogs.back().text, "Setup aborted.");
    // The temporary files are deleted after an aborted setup too.
    EXPECT_FALSE(Exists("C:\\Windows\\Temp\\first.tmp"));
    // Even with RecordUninstall, an aborted setup writes no Test.del.
    EXPECT_FALSE(Exists("C:\\App\\Test.del"));
  }
}

// The settings replace those of ThreeFiles, so there is no temporary folder and no
// DeleteTempFolderFiles. C:\Temp2 is an ordinary folder, and the missing t.tmp there shows that
// extraction stopped, not that a cleanup ran. a.txt and b.txt were written before the cancel took
// effect.
TEST_F(SetupFlow, ProgressCancelStopsAfterTheFileBeingWritten) {
  ArchivePlan plan = ThreeFiles(Option::UseDefaultFolder);
  plan.messages[3] = "";
  plan.settings = [](TKXHeaderSL& h) {
    h.Folders = {"C:\\App", "C:\\Temp2"};
    h.DefaultFolder = "C:\\Target";
  };
  const SetupResult r = RunSetup(MakeModule(plan), "progress cancel 1\nmessage ok\n");
  EXPECT_EQ(r.Kinds(), "progress message");
  EXPECT_EQ(File("C:\\Target\\a.txt"), "alpha");
  EXPECT_EQ(File("C:\\App\\b.txt"), "bravo");
  EXPECT_FALSE(Exists("C:\\Temp2\\t.tmp"));
  EXPECT_EQ(r.dialogs.back().text, "Setup aborted.");
}

// Abort stops the run before c.txt. Ignore skips b.txt and goes on to c.txt. Retry meets the same
// obstacle again, so a second box follows, which is answered with ignore.
TEST_F(SetupFlow, ExtractionErrorsAreAnsweredWithEachButton) {
  struct Case {
    const char* answers;
    const char* kinds;
    const char* final;
    bool lastFile;
  } cases[] = {
      // A dialog is recorded when it ends: the boxes come before their progress dialog.
      {"box abort\nmessage ok\n", "box progress message", "Setup aborted.", false},
      {"box ignore\nmessage ok\n", "box progress message", "Setup completed.", true},
      {"box retry\nbox ignore\nmessage ok\n", "box box progress message", "Setup completed.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    // The target is rebuilt for each case, so a c.txt written by an earlier case cannot satisfy
    // the next one.
    test::RemoveTree(Host("C:\\Target"));
    // A folder where file b.txt should go makes its creation fail before its body is read.
    test::WriteHostFile(Host("C:\\Target") + "/b.txt/in-the-way", "");
    ArchivePlan plan;
    plan.options = Option::UseDefaultFolder;
    plan.messages[3] = "";
    plan.settings = [](TKXHeaderSL& h) { h.DefaultFolder = "C:\\Target"; };
    plan.files = {{"a.txt", "alpha"}, {"b.txt", "bravo"}, {"c.txt", "charlie"}};
    const SetupResult r = RunSetup(MakeModule(plan), std::string("progress run\n") + c.answers);
    EXPECT_EQ(r.Kinds(), c.kinds);
    EXPECT_EQ(r.dialogs[0].caption, "Error");
    EXPECT_EQ(r.dialogs[0].Field("buttons"), "[\"Abort\", \"Retry\", \"Ignore\"]");
    EXPECT_EQ(r.dialogs.back().text, c.final);
    EXPECT_EQ(Exists("C:\\Target\\c.txt"), c.lastFile);
  }
}

// Bodies are 64 << 20 = 67,108,864 zero bytes, then 128 MiB, then 256 MiB over the three attempts.
TEST_F(SetupFlow, SigtermWhileAFileIsWrittenLeavesNoPartOfIt) {
  // A body that takes a while to inflate; the signal comes once its file has some bytes. A run
  // that finished before (a very fast machine) is tried again with a body twice the size.
  size_t size = 64 << 20;
  for (int attempt = 0; attempt < 3; ++attempt, size *= 2) {
    ArchivePlan plan;
    plan.options = Option::NoFinalMessage;
    plan.messages[3] = "";
    plan.files = {{"a.txt", "alpha", true, 0}, {"big.bin", std::string(size, '\0'), true, 0}};
    plan.settings = [](TKXHeaderSL& h) { h.Folders = {"C:\\App"}; };
    const std::string big = Host("C:\\App\\big.bin");
    test::RemoveTree(Host("C:\\App"));
    const pid_t pid = StartSetup(MakeModule(plan), "progress run\n");
    // The file is polled every 200 microseconds until it has bytes. A WNOHANG wait catches a setup
    // that already ended, which would make a kill pointless.
    struct stat st {};
    bool ended = false;
    int status = 0;
    while (!(stat(big.c_str(), &st) == 0 && st.st_size > 0)) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (!ended) {
      kill(pid, SIGTERM);
      waitpid(pid, &status, 0);
    }
    // A normal exit means the run ended before the signal could hit a partly written file, so the
    // attempt is repeated with a larger body.
    if (WIFEXITED(status)) continue;  // too late: the file was complete
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    // After SIGTERM the partly written big.bin is gone, while the completed a.txt is kept.
    EXPECT_FALSE(HostExists(big));
    EXPECT_EQ(File("C:\\App\\a.txt"), "alpha");
    return;
  }
  FAIL() << "the signal never came while the file was written";
}

// NumberedSubfolder uses message 21, "Copy%d", below the chosen folder. Copy1 already exists
// because the file x was written into it, so the file goes to C:\Chosen\Copy2.
TEST_F(SetupFlow, UsesTheDefaultFolderAndANumberedSubfolder) {
  ArchivePlan plan;
  plan.options = Option::UseDefaultFolder | Option::AskTargetFolder | Option::NumberedSubfolder;
  plan.messages[3] = "";
  plan.messages[21] = "Copy%d";
  plan.files = {{"a.txt", "alpha"}};
  plan.settings = [](TKXHeaderSL& h) { h.DefaultFolder = "<ProgramFilesDir>\\Default"; };
  ASSERT_TRUE(HostExists(Host("C:\\Program Files")));
  test::WriteHostFile(Host("C:\\Chosen\\Copy1") + "/x", "");
  const SetupResult r = RunSetup(MakeModule(plan), "folder C:\\Chosen\nprogress run\nmessage ok\n");
  EXPECT_EQ(r.Kinds(), "folder progress message");
  // The default folder is created at once even though the browser then chose another one.
  EXPECT_TRUE(Exists("C:\\Program Files\\Default"));
  EXPECT_EQ(File("C:\\Chosen\\Copy2\\a.txt"), "alpha");
}

TEST_F(SetupFlow, ADefaultFolderWithoutDriveIsBesideTheSetupWhereNothingCanBeWritten) {
  ArchivePlan plan;
  plan.options = Option::UseDefaultFolder | Option::NoFinalMessage;
  plan.messages[3] = "";
  plan.files = {{"a.txt", "alpha"}};
  plan.settings = [](TKXHeaderSL& h) { h.DefaultFolder = "Unpacked"; };
  const SetupResult r = RunSetup(MakeModule(plan), "progress run\nbox ok\n");
  // The setup's own folder is a read-only drive of its own (D: in a new prefix), as a setup on a
  // CD would be: the target folder lies there, and the file cannot be written.
  ASSERT_EQ(r.Kinds(), "box progress");
  EXPECT_EQ(r.dialogs[0].caption, "Error");
  EXPECT_NE(r.dialogs[0].text.find("\"D:\\Unpacked\\a.txt\""), std::string::npos)
      << r.dialogs[0].text;
  // D: maps to dir_ on the host, and no Unpacked folder may appear there.
  EXPECT_FALSE(HostExists(dir_ / "Unpacked"));
}

// With 21 messages, indexes 0 to 20 exist. NumberedSubfolder needs message 21 after the folder
// answer, so the run stops with exit code 1 and no further dialog.
TEST_F(SetupFlow, AMissingMessageLineEndsTheRunSilently) {
  ArchivePlan plan;
  plan.options = Option::UseDefaultFolder | Option::NumberedSubfolder | Option::AskTargetFolder;
  plan.messages.resize(21);
  plan.messages[3] = "";
  plan.files = {{"a.txt", "alpha"}};
  const SetupResult r = RunSetup(MakeModule(plan), "folder C:\\X\n");
  EXPECT_EQ(r.Kinds(), "folder");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("List index out of bounds (21)"), std::string::npos) << r.err;
}

// A plan with no messages at all gives a module the setup rejects. Its one error box is answered
// with "box ok", and the run exits with 1.
TEST_F(SetupFlow, AnInvalidArchiveIsReported) {
  const std::string module = dir_ / "broken.exe";
  test::WriteHostFile(module, [] {
    ArchivePlan plan;
    plan.messages = {};
    return test::BuildSetupModule(plan);
  }());
  const SetupResult r = RunSetup(module, "box ok\n");
  ASSERT_EQ(r.Kinds(), "box");
  EXPECT_EQ(r.dialogs[0].text, "Invalid file format.");
  EXPECT_EQ(r.dialogs[0].caption, "Error");
  EXPECT_EQ(r.exitCode, 1);
}

TEST_F(SetupFlow, WithADialogLibraryTheSetupRunsAndLeavesNoModuleBehind) {
  ArchivePlan plan;
  plan.options = Option::DialogLibrary | Option::UseDefaultFolder;
  plan.messages[3] = "";
  plan.files = {{"a.txt", "alpha"}};
  plan.settings = [](TKXHeaderSL& h) { h.DefaultFolder = "C:\\Target"; };
  const std::string library = std::string(KX_TEST_DATA_DIR) + "/pe/resonly.dll";
  // The third MakeModule argument supplies the dialog library. The temporary folder is empty
  // afterwards, so nothing the run placed there for the library remains.
  SetupResult r = RunSetup(MakeModule(plan, "", library), "progress run\nmessage ok\n");
  EXPECT_EQ(r.Kinds(), "progress message");
  EXPECT_EQ(File("C:\\Target\\a.txt"), "alpha");
  EXPECT_TRUE(test::ListHostFolder(Host("C:\\Windows\\Temp")).empty());

  // Without the library's resource, or with one that is no module, the run ends silently.
  r = RunSetup(MakeModule(plan), "");
  EXPECT_EQ(r.Kinds(), "");
  EXPECT_NE(r.err.find("Resource DIALOGS not found"), std::string::npos) << r.err;
  r = RunSetup(MakeModule(plan, "", dir_ / "answers.txt"), "");
  EXPECT_EQ(r.Kinds(), "");
  EXPECT_TRUE(test::ListHostFolder(Host("C:\\Windows\\Temp")).empty());
}

// --help succeeds on its own. With KX_UI, KX_ANSWERS and KX_TRANSCRIPT all empty, the setup exits
// with 2 and its message names KX_UI=script.
TEST_F(SetupFlow, NeedsAnInterfaceToAskItsQuestions) {
  const test::ChildResult help = test::RunChild(test::BinPath("kxsetup"), {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("usage: kxsetup"), std::string::npos);
  const SetupResult r =
      RunSetup(MakeModule(ArchivePlan()), "", {"KX_UI=", "KX_ANSWERS=", "KX_TRANSCRIPT="});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("KX_UI=script"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kx
