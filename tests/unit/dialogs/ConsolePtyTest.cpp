// The console interface on a real pseudo-terminal: a child process shows a dialog, the test
// types into the terminal and reads what it shows (questions, hidden passwords, the progress bar
// and Ctrl-C, the licence pager, the folder question, message boxes).
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "dialogs/Ui.h"
#include "dialogs/console/ConsoleUi.h"
#include "platform/Terminal.h"

namespace kx::console {
namespace {

// A child process running body on a new pseudo-terminal; body's result is its exit code.
class PtyChild {
 public:
  explicit PtyChild(const std::function<int()>& body, unsigned short rows = 24,
                    unsigned short columns = 60) {
    winsize size{};
    size.ws_row = rows;
    size.ws_col = columns;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      int code = 99;
      try {
        code = body();
      } catch (...) {
      }
      _exit(code);
    }
  }
  ~PtyChild() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  bool Started() const { return pid_ > 0; }

  // Reads until text shows after the previous match; false when the output ends first (or
  // nothing comes for a long while, so that a broken dialog fails instead of hanging).
  bool WaitFor(const std::string& text) {
    for (;;) {
      const size_t at = output_.find(text, searchFrom_);
      if (at != std::string::npos) {
        searchFrom_ = at + text.size();
        return true;
      }
      if (!ReadSome()) return false;
    }
  }
  void Send(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // Reads the rest of the output and returns the exit code (-1 when the child did not exit).
  int Finish() {
    while (ReadSome()) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& Output() const { return output_; }

 private:
  bool ReadSome() {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) return false;
    char buffer[1024];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;  // EIO once the child has closed the terminal
    output_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  bool reaped_ = false;
  std::string output_;
  size_t searchFrom_ = 0;
};

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

// One exchange: wait for a text on the terminal, then type keys.
struct Step {
  const char* waitFor;
  const char* keys;
};

struct AnswerCase {
  const char* name;
  std::vector<Step> steps;
  int exitCode;
};

void RunCases(const std::function<int()>& body, const std::vector<AnswerCase>& cases) {
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    PtyChild child(body);
    ASSERT_TRUE(child.Started());
    for (const Step& step : c.steps) {
      ASSERT_TRUE(child.WaitFor(step.waitFor)) << step.waitFor << " not in\n" << child.Output();
      child.Send(step.keys);
    }
    EXPECT_EQ(child.Finish(), c.exitCode) << child.Output();
  }
}

TEST(ConsoleUi, ConfirmationTakesKeysAndCancelsOnEndOfInputOrCtrlC) {
  const auto confirm = [] {
    TConsoleUserInterface ui;
    return ui.ConfirmDialog("Setup", "Install caf\xe9 now?", "&Yes", "&No") ? 1 : 0;
  };
  const char* prompt = "[Y]es / [N]o (Enter: Yes): ";
  RunCases(confirm, {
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
  RunCases(box, {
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
  RunCases(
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
