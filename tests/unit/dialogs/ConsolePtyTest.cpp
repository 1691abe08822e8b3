// The console interface on a real pseudo-terminal: a child process shows a dialog, the test
// types into the terminal and reads what it shows (questions, hidden passwords, the progress bar
// and Ctrl-C, the licence pager, the folder question, message boxes).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "dialogs/Ui.h"
#include "dialogs/console/ConsoleUi.h"
#include "platform/Terminal.h"
#include "support/PtyChild.h"

namespace kx::console {
namespace {

using test::PtyChild;

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

TEST(ConsoleUi, ConfirmationTakesKeysAndCancelsOnEndOfInputOrCtrlC) {
  const auto confirm = [] {
    TConsoleUserInterface ui;
    return ui.ConfirmDialog("Setup", "Install caf\xe9 now?", "&Yes", "&No") ? 1 : 0;
  };
  const char* prompt = "[Y]es / [N]o (Enter: Yes): ";
  test::RunPtyCases(confirm, {
                                 {"yes by key", {{prompt, "y\n"}}, 1},
                                 {"no by word", {{prompt, "NO\n"}}, 0},
                                 {"Enter takes the default", {{prompt, "\n"}}, 1},
                                 {"asks again", {{prompt, "maybe\n"}, {"Please type", "n\n"}}, 0},
                                 {"end of input", {{prompt, "\x04"}}, 0},
                                 {"Ctrl-C", {{prompt, "\x03"}}, 0},
                             });

  PtyChild child(confirm);
  ASSERT_TRUE(child.WaitFor(prompt));
  child.Send("y\n");
  EXPECT_EQ(child.Finish(), 1);
  EXPECT_NE(child.Output().find("== Setup ==\r\nInstall caf\xc3\xa9 now?\r\n"), std::string::npos)
      << child.Output();
}

TEST(ConsoleUi, MessageBoxOffersTheButtonsOfItsStyle) {
  const auto box = [] {
    TConsoleUserInterface ui;
    return ui.MessageBox("Cannot write to file.", "Error",
                         Mb::AbortRetryIgnore | Mb::IconError | Mb::DefButton2);
  };
  const char* prompt = "[A]bort / [R]etry / [I]gnore (Enter: Retry): ";
  test::RunPtyCases(box, {
                             {"Enter presses the default button", {{prompt, "\n"}}, Id::Retry},
                             {"ignore", {{prompt, "i\n"}}, Id::Ignore},
                             {"end of input is Abort", {{prompt, "\x04"}}, Id::Abort},
                         });
}

// Shows the password dialog, then reads one visible line to show that the echo is back.
int PasswordThenEchoTest() {
  TConsoleUserInterface ui;
  const bool ok = ui.PasswordDialog(
      {"Decrypting Files", "Enter the password:", "Wrong password, try again.", "OK", "Cancel"},
      [](const std::string& p) { return p == "s3cret"; });
  os::WriteOut(ok ? "ACCEPTED\n" : "REFUSED\n");
  const std::optional<std::string> line = os::ReadLine(false, "Echo test: ");
  os::WriteOut("GOT " + line.value_or("<none>") + "\n");
  return ok ? 1 : 0;
}

TEST(ConsoleUi, PasswordIsTypedHiddenAndAskedAgainUntilRight) {
  PtyChild child(PasswordThenEchoTest);
  ASSERT_TRUE(child.WaitFor("Password (Enter alone cancels): "));
  child.Send("badpass1\n");
  ASSERT_TRUE(child.WaitFor("Wrong password, try again."));
  ASSERT_TRUE(child.WaitFor("Password (Enter alone cancels): "));
  child.Send("s3cret\n");
  ASSERT_TRUE(child.WaitFor("ACCEPTED"));
  ASSERT_TRUE(child.WaitFor("Echo test: "));
  child.Send("visible\n");
  EXPECT_EQ(child.Finish(), 1);
  const std::string& out = child.Output();
  EXPECT_NE(out.find("== Decrypting Files ==\r\nEnter the password:\r\n"), std::string::npos);
  EXPECT_EQ(out.find("badpass1"), std::string::npos) << out;
  EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;
  EXPECT_NE(out.find("\aWrong password, try again."), std::string::npos) << out;
  EXPECT_EQ(Count(out, "visible"), 2u) << out;  // echoed again, then printed
}

TEST(ConsoleUi, PasswordCancelledRestoresTheEcho) {
  for (const char* keys : {"\x03", "\n", "\x04"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(keys)));
    PtyChild child(PasswordThenEchoTest);
    ASSERT_TRUE(child.WaitFor("Password (Enter alone cancels): "));
    child.Send(keys);
    ASSERT_TRUE(child.WaitFor("REFUSED"));
    ASSERT_TRUE(child.WaitFor("Echo test: "));
    child.Send("visible\n");
    EXPECT_EQ(child.Finish(), 0);
    EXPECT_EQ(Count(child.Output(), "visible"), 2u) << child.Output();
  }
}

// A progress dialog over two files; with waitForCancel the first file keeps the dialog busy
// until Cancel is noticed.
int Progress(bool waitForCancel) {
  TConsoleUserInterface ui;
  const bool ok = ui.ProgressDialog("Setup", "Copying files", "Cancel", [&](TProgressControl& c) {
    c.FileStarted(0, "C:\\Program Files\\Example\\file0.dat");
    bool goOn = c.SetPosition(20);
    for (int k = 0; waitForCancel && goOn && k < 2000; ++k) {
      usleep(10000);
      goOn = c.SetPosition(20);
    }
    if (!goOn) {
      c.Finish(false);
      return;
    }
    c.FileStarted(1, "C:\\Program Files\\Example\\file1.dat");
    c.SetPosition(100);
    c.Finish(c.SetPosition(100));
  });
  os::WriteOut(ok ? "OUTCOME true\n" : "OUTCOME false\n");
  return ok ? 1 : 0;
}

TEST(ConsoleUi, ProgressBarShowsPercentAndFileAndCtrlCCancels) {
  PtyChild child([] { return Progress(true); });
  ASSERT_TRUE(child.WaitFor("20%  C:\\Program Files\\...\\file0.dat"));
  child.Send("\x03");
  EXPECT_EQ(child.Finish(), 0);
  const std::string& out = child.Output();
  EXPECT_NE(out.find("== Setup ==\r\nCopying files\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\r[--------------------]   3%"), std::string::npos) << out;
  EXPECT_NE(out.find("[####----------------]  20%  C:\\Program Files\\...\\file0.dat"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Cancelled."), std::string::npos) << out;
  EXPECT_EQ(out.find("file1.dat"), std::string::npos) << out;
  EXPECT_NE(out.find("OUTCOME false"), std::string::npos) << out;
}

TEST(ConsoleUi, ProgressRunsToTheEnd) {
  PtyChild child([] { return Progress(false); });
  EXPECT_EQ(child.Finish(), 1);
  const std::string& out = child.Output();
  EXPECT_NE(out.find("[####################] 100%"), std::string::npos) << out;
  EXPECT_EQ(out.find("Cancelled."), std::string::npos) << out;
}

TEST(ConsoleUi, LicenceIsPagedThenAsked) {
  const auto licence = [] {
    TConsoleUserInterface ui;
    std::string text;
    for (int i = 1; i <= 20; ++i)
      text += "Term " + std::to_string(i) + "\r\n";
    return ui.LicenseDialog(text) ? 1 : 0;
  };
  struct Case {
    const char* name;
    const char* afterFirstPage;
    bool secondPage;
    const char* answer;
    int exitCode;
  } cases[] = {
      {"page through and accept", "\n", true, "y\n", 1},
      {"skip to the question and decline", "q\n", false, "n\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyChild child(licence, 10, 60);
    ASSERT_TRUE(child.WaitFor("-- More"));
    EXPECT_NE(child.Output().find("Term 8\r\n"), std::string::npos) << child.Output();
    EXPECT_EQ(child.Output().find("Term 9\r\n"), std::string::npos) << child.Output();
    child.Send(c.afterFirstPage);
    if (c.secondPage) {
      ASSERT_TRUE(child.WaitFor("Term 16\r\n-- More"));
      child.Send("\n");
    }
    ASSERT_TRUE(child.WaitFor("Do you accept all of the terms"));
    ASSERT_TRUE(child.WaitFor("[Y]es / [N]o: "));
    child.Send(c.answer);
    EXPECT_EQ(child.Finish(), c.exitCode);
    EXPECT_EQ(child.Output().find("Term 20") != std::string::npos, c.secondPage);
  }

  PtyChild stopped(licence, 10, 60);
  ASSERT_TRUE(stopped.WaitFor("-- More"));
  stopped.Send("\x03");
  EXPECT_EQ(stopped.Finish(), 0);
  EXPECT_EQ(stopped.Output().find("Do you accept"), std::string::npos);
}

TEST(ConsoleUi, FolderQuestionOffersTheDefaultAndChecksThePath) {
  const auto folder = [] {
    TConsoleUserInterface ui;
    std::string chosen = "C:\\Program Files\\App";
    const bool ok = ui.BrowseForFolder("Target Folder", "Where shall it go?", chosen);
    os::WriteOut("FOLDER " + chosen + "\n");
    return ok ? 1 : 0;
  };
  const char* prompt = "Folder [C:\\Program Files\\App]: ";
  test::RunPtyCases(
      folder,
      {
          {"Enter keeps the default", {{prompt, "\n"}, {"FOLDER C:\\Program Files\\App", ""}}, 1},
          {"a new path, checked first",
           {{prompt, "relative\n"},
            {"Please type a full Windows path", "D:/Data/App\n"},
            {"FOLDER D:\\Data\\App\r\n", ""}},
           1},
          {"Ctrl-C", {{prompt, "\x03"}, {"FOLDER C:\\Program Files\\App", ""}}, 0},
      });
}

TEST(ConsoleUi, MessageWaitsForEnter) {
  PtyChild child([] {
    TConsoleUserInterface ui;
    ui.MessageDialog("Information", "Setup completed.", "OK");
    os::WriteOut("DONE\n");
    return 7;
  });
  ASSERT_TRUE(child.WaitFor("== Information ==\r\nSetup completed.\r\n[O]K (Enter: OK): "));
  EXPECT_EQ(child.Output().find("DONE"), std::string::npos);
  child.Send("\n");
  EXPECT_EQ(child.Finish(), 7);
  EXPECT_NE(child.Output().find("DONE"), std::string::npos);
}

}  // namespace
}  // namespace kx::console
