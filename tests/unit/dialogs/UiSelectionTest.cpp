// Choosing the user interface from KX_UI, KX_ANSWERS, KX_TRANSCRIPT and the terminal, and the
// process-wide interface built from the environment.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/KxError.h"
#include "dialogs/SetupDialogs.h"
#include "dialogs/console/ConsoleUi.h"
#include "dialogs/script/ScriptUi.h"
#include "dialogs/script/Transcript.h"
#include "dialogs/script/UiFactory.h"
#include "support/TestSupport.h"

namespace kx::script {
namespace {

TEST(ChooseUserInterface, FollowsKxUiAnswersAndTheTerminal) {
  struct Case {
    std::optional<std::string> ui;
    std::optional<std::string> answers;
    bool terminal;
    std::optional<UiKind> kind;
    const char* error;
  } cases[] = {
      {std::nullopt, std::nullopt, true, UiKind::Console, nullptr},
      {std::nullopt, "a.txt", false, UiKind::Script, nullptr},
      {std::nullopt, "a.txt", true, UiKind::Script, nullptr},
      {std::nullopt, std::nullopt, false, std::nullopt,
       "no terminal for the console interface: set KX_UI=script and KX_ANSWERS=FILE for an "
       "unattended run"},
      {"", "", false, std::nullopt, "no terminal for the console interface"},
      {"", "a.txt", false, UiKind::Script, nullptr},
      {"console", std::nullopt, false, UiKind::Console, nullptr},
      {"console", "a.txt", false, UiKind::Console, nullptr},
      {"Console", std::nullopt, true, UiKind::Console, nullptr},
      {"script", "a.txt", true, UiKind::Script, nullptr},
      {"SCRIPT", "a.txt", false, UiKind::Script, nullptr},
      {"script", std::nullopt, true, std::nullopt,
       "KX_UI=script needs the answers: set KX_ANSWERS=FILE to the answer file"},
      {"script", "", false, std::nullopt, "KX_UI=script needs the answers"},
      {"gui", "a.txt", true, std::nullopt,
       "unknown user interface KX_UI=gui: use console or script"},
  };
  for (const Case& c : cases) {
    const UiSettings settings{c.ui, c.answers, std::nullopt, c.terminal};
    const std::string label = c.ui.value_or("(unset)") + " " + c.answers.value_or("(unset)") +
                              (c.terminal ? " terminal" : " no terminal");
    if (c.kind) {
      EXPECT_EQ(ChooseUserInterface(settings), *c.kind) << label;
      continue;
    }
    try {
      ChooseUserInterface(settings);
      ADD_FAILURE() << label << ": no exception";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos)
          << label << ": " << e.what();
    }
  }
}

TEST(CreateUserInterface, BuildsTheChosenInterfaceWithItsTranscript) {
  test::TempDir dir;
  test::WriteHostFile(dir / "answers", "confirm yes\n");

  auto console = CreateUserInterface({"console", std::nullopt, std::nullopt, false});
  EXPECT_NE(dynamic_cast<console::TConsoleUserInterface*>(console.get()), nullptr);

  auto script = CreateUserInterface({std::nullopt, dir / "answers", std::nullopt, false});
  ASSERT_NE(dynamic_cast<TScriptUserInterface*>(script.get()), nullptr);
  EXPECT_TRUE(script->ConfirmDialog("c", "t", "Yes", "No"));

  auto recorded = CreateUserInterface({"script", dir / "answers", dir / "t.jsonl", false});
  auto* recorder = dynamic_cast<TTranscriptUserInterface*>(recorded.get());
  ASSERT_NE(recorder, nullptr);
  EXPECT_NE(dynamic_cast<TScriptUserInterface*>(&recorder->Inner()), nullptr);
  EXPECT_TRUE(recorded->ConfirmDialog("c", "t", "Yes", "No"));
  EXPECT_FALSE(recorded->ConfirmDialog("c", "t", "Yes", "No"));  // none left: an error
  const std::string lines = test::ReadHostFile(dir / "t.jsonl");
  EXPECT_NE(lines.find("\"answer\": \"yes\"}\n"), std::string::npos) << lines;
  EXPECT_NE(
      lines.find("\"answer\": \"no\", \"error\": \"" + (dir / "answers") + ": no answer left"),
      std::string::npos)
      << lines;

  auto consoleRecorded = CreateUserInterface({"console", std::nullopt, dir / "c.jsonl", true});
  auto* consoleRecorder = dynamic_cast<TTranscriptUserInterface*>(consoleRecorded.get());
  ASSERT_NE(consoleRecorder, nullptr);
  EXPECT_NE(dynamic_cast<console::TConsoleUserInterface*>(&consoleRecorder->Inner()), nullptr);

  EXPECT_THROW(CreateUserInterface({"script", dir / "none", std::nullopt, false}), Exception);
  EXPECT_THROW(CreateUserInterface({"script", dir / "answers", dir / "no/t.jsonl", false}),
               Exception);
}

// Sets or clears an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Points a standard descriptor somewhere else for the lifetime of the object.
class ScopedRedirect {
 public:
  ScopedRedirect(int fd, const std::string& path, int flags) : fd_(fd), saved_(dup(fd)) {
    const int target = open(path.c_str(), flags, 0600);
    dup2(target, fd);
    close(target);
  }
  ~ScopedRedirect() {
    dup2(saved_, fd_);
    close(saved_);
  }

 private:
  int fd_;
  int saved_;
};

TEST(UserInterfaceFromEnvironment, ScriptedRunReportsUnusedAnswersAtClose) {
  test::TempDir dir;
  test::WriteHostFile(dir / "answers", "box ok\nmessage ok\n");
  ScopedEnv ui("KX_UI", "script");
  ScopedEnv answers("KX_ANSWERS", (dir / "answers").c_str());
  ScopedEnv transcript("KX_TRANSCRIPT", (dir / "t.jsonl").c_str());
  SetUserInterface(nullptr);
  {
    ScopedRedirect err(STDERR_FILENO, dir / "stderr", O_WRONLY | O_CREAT | O_TRUNC);
    EXPECT_EQ(ShowMessageBox("Welcome", "Setup", Mb::OkCancel), Id::Ok);
    CloseUserInterface();
  }
  EXPECT_EQ(test::ReadHostFile(dir / "stderr"),
            dir / "answers" + ":2: answer not used: \"message ok\"\n");
  EXPECT_EQ(test::ReadHostFile(dir / "t.jsonl"),
            "{\"kind\": \"box\", \"caption\": \"Setup\", \"text\": \"Welcome\", \"buttons\": "
            "[\"OK\", \"Cancel\"], \"answer\": \"ok\"}\n");
}

TEST(UserInterfaceFromEnvironment, NoTerminalAndNoAnswersIsAnError) {
  test::TempDir dir;
  test::WriteHostFile(dir / "input", "");
  ScopedEnv ui("KX_UI", nullptr);
  ScopedEnv answers("KX_ANSWERS", nullptr);
  ScopedRedirect in(STDIN_FILENO, dir / "input", O_RDONLY);
  try {
    CreateUserInterfaceFromEnvironment();
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(),
                 "no terminal for the console interface: set KX_UI=script and KX_ANSWERS=FILE "
                 "for an unattended run");
  }
  ScopedEnv console("KX_UI", "console");
  auto chosen = CreateUserInterfaceFromEnvironment();
  EXPECT_NE(dynamic_cast<console::TConsoleUserInterface*>(chosen.get()), nullptr);
}

}  // namespace
}  // namespace kx::script
