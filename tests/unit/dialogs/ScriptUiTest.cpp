// The scripted interface: answer files against sequences of dialogs, with every kind, valid and
// invalid answers, mismatched kinds, running out of answers and unused answers.
#include <gtest/gtest.h>

#include "base/KxError.h"
#include "dialogs/SetupDialogs.h"
#include "dialogs/script/ScriptUi.h"
#include "support/TestSupport.h"

namespace kx::script {
namespace {

enum class Dlg { Box, Confirm, License, Message, Password, Folder, Progress, Choice, List };

struct Dialog {
  Dlg kind;
  uint32_t style = Mb::Ok;  // message boxes only
};

constexpr int kProgressFiles = 5;

// Drives the progress control the way the extraction loop does: a file starts, is written, the
// bar moves and a Cancel is noticed after the file.
std::string RunProgress(TUserInterface& ui) {
  std::string outcome;
  const bool ok = ui.ProgressDialog("Setup", "Copying files", "Cancel", [&](TProgressControl& c) {
    for (int i = 0; i < kProgressFiles; ++i) {
      c.FileStarted(i, "C:\\App\\file" + std::to_string(i));
      if (!c.SetPosition((i + 1) * 100 / kProgressFiles)) {
        outcome = "cancelled after file " + std::to_string(i);
        c.Finish(false);
        return;
      }
    }
    c.Finish(true);
  });
  if (outcome.empty()) outcome = ok ? "run" : "failed";
  return outcome;
}

// Shows one dialog and describes its outcome in the words of the answer file.
std::string Show(TScriptUserInterface& ui, const Dialog& d) {
  switch (d.kind) {
    case Dlg::Box:
      return ButtonWord(ui.MessageBox("Text", "Box", d.style));
    case Dlg::Confirm:
      return ui.ConfirmDialog("Setup", "Go on?", "&Yes", "&No") ? "yes" : "no";
    case Dlg::License:
      return ui.LicenseDialog("Terms") ? "yes" : "no";
    case Dlg::Message:
      ui.MessageDialog("Information", "Done.", "OK");
      return "ok";
    case Dlg::Password: {
      std::string tried;
      const bool ok = ui.PasswordDialog({"Decrypting Files", "Password:", "Wrong", "OK", "Cancel"},
                                        [&](const std::string& p) {
                                          tried += "[" + p + "]";
                                          return p == "secret";
                                        });
      return (ok ? "ok " : "cancel ") + tried;
    }
    case Dlg::Folder: {
      std::string folder = "C:\\Default";
      return ui.BrowseForFolder("Folder", "Choose", folder) ? folder : "cancel " + folder;
    }
    case Dlg::Progress:
      return RunProgress(ui);
    case Dlg::Choice:
      return std::to_string(ui.ChoiceDialog("Components are missing."));
    case Dlg::List: {
      const ListAnswer a = ui.ListDialog("Download");
      if (!a.download) return "abort";
      return a.abortAfter ? "download abort " + std::to_string(*a.abortAfter) : "download";
    }
  }
  return "?";
}

struct Case {
  const char* name;
  const char* answers;
  std::vector<Dialog> dialogs;
  std::vector<std::string> outcomes;
  // One entry per error reported, each a part of the message; then the unused answers.
  std::vector<std::string> errors;
  size_t unused;
};

const Case kCases[] = {
    {"every kind answered",
     "box yes\nconfirm yes\nlicense no\nmessage ok\npassword wrong\npassword secret\n"
     "folder C:\\Apps\\X\nprogress run\nchoice 2\nlist download abort 100\n",
     {{Dlg::Box, Mb::YesNo},
      {Dlg::Confirm},
      {Dlg::License},
      {Dlg::Message},
      {Dlg::Password},
      {Dlg::Folder},
      {Dlg::Progress},
      {Dlg::Choice},
      {Dlg::List}},
     {"yes", "yes", "no", "ok", "ok [wrong][secret]", "C:\\Apps\\X", "run", "2",
      "download abort 100"},
     {},
     0},
    {"comments, blank lines, CR LF, indentation and letter case",
     "# a comment\n\n   \n  box OK\r\n  # indented comment\r\nCONFIRM No\r\nlicense YES\n"
     "folder cancel\nlist abort\nlist download",
     {{Dlg::Box, Mb::OkCancel},
      {Dlg::Confirm},
      {Dlg::License},
      {Dlg::Folder},
      {Dlg::List},
      {Dlg::List}},
     {"ok", "no", "yes", "cancel C:\\Default", "abort", "download"},
     {},
     0},
    {"a password line per attempt; cancel, =cancel and ==cancel",
     "password =cancel\npassword ==cancel\npassword \npassword cancel\npassword secret\n",
     {{Dlg::Password}, {Dlg::Password}},
     {"cancel [cancel][=cancel][]", "ok [secret]"},
     {},
     0},
    {"blanks around a password are typed",
     "password  secret \npassword secret\n",
     {{Dlg::Password}},
     {"ok [ secret ][secret]"},
     {},
     0},
    {"progress cancelled during a file",
     "progress cancel 2\nprogress cancel 0\nprogress cancel\nprogress CANCEL  4\n",
     {{Dlg::Progress}, {Dlg::Progress}, {Dlg::Progress}, {Dlg::Progress}},
     {"cancelled after file 2", "cancelled after file 0", "cancelled after file 0",
      "cancelled after file 4"},
     {},
     0},
    {"progress cancel beyond the last file",
     "progress cancel 9\n",
     {{Dlg::Progress}},
     {"run"},
     {"\"progress cancel 9\" was not used: the progress dialog \"Setup\" wrote 5 file(s)"},
     0},
    {"choices",
     "choice 0\nchoice 1\nchoice 3\n",
     {{Dlg::Choice}, {Dlg::Choice}, {Dlg::Choice}},
     {"0", "1", "3"},
     {},
     0},
    {"a line of another kind stays for the dialog it answers",
     "confirm yes\nbox ok\n",
     {{Dlg::Box, Mb::YesNo}, {Dlg::Confirm}},
     {"no", "yes"},
     {"line:1: \"confirm yes\" does not answer the message box \"Box\" (a \"box\" line was "
      "expected); answered No",
      "line:2: answer not used: \"box ok\""},
     1},
    {"a password line does not show the password in messages",
     "password hunter2\n",
     {{Dlg::Confirm}},
     {"no"},
     {"\"password ...\" does not answer the confirmation \"Setup\"",
      "answer not used: \"password ...\""},
     1},
    {"no answer left: every dialog answered as Cancel",
     "# nothing but a comment\n",
     {{Dlg::Box, Mb::Ok},
      {Dlg::Box, Mb::OkCancel},
      {Dlg::Box, Mb::YesNo},
      {Dlg::Box, Mb::AbortRetryIgnore},
      {Dlg::Confirm},
      {Dlg::License},
      {Dlg::Message},
      {Dlg::Password},
      {Dlg::Folder},
      {Dlg::Progress},
      {Dlg::Choice},
      {Dlg::List}},
     {"ok", "cancel", "no", "abort", "no", "no", "ok", "cancel ", "cancel C:\\Default",
      "cancelled after file 0", "0", "abort"},
     {"no answer left for the message box \"Box\" (a \"box\" line was expected); answered OK",
      "answered Cancel", "answered No", "answered Abort",
      "no answer left for the confirmation \"Setup\"", "no answer left for the licence agreement",
      "no answer left for the message \"Information\" (a \"message\" line was expected); "
      "answered OK",
      "no answer left for the password dialog \"Decrypting Files\"",
      "no answer left for the folder dialog \"Folder\"",
      "no answer left for the progress dialog \"Setup\"",
      "no answer left for the component choice dialog",
      "no answer left for the component download dialog (a \"list\" line was expected); "
      "answered Abort"},
     0},
    {"running out of password attempts",
     "password wrong\n",
     {{Dlg::Password}},
     {"cancel [wrong]"},
     {"no answer left for the password dialog"},
     0},
    {"answers that do not fit their dialog",
     "confirm maybe\nlicense ok\nmessage yes\nfolder relative\\path\nfolder C:/Data\n"
     "progress walk\nprogress cancel x\nprogress cancel -1\nchoice 4\nchoice 1 2\n"
     "list downloadabort\nlist download abort -1\nlist download abort 99999999999999999999\n"
     "list abort 5\n",
     {{Dlg::Confirm},
      {Dlg::License},
      {Dlg::Message},
      {Dlg::Folder},
      {Dlg::Folder},
      {Dlg::Progress},
      {Dlg::Progress},
      {Dlg::Progress},
      {Dlg::Choice},
      {Dlg::Choice},
      {Dlg::List},
      {Dlg::List},
      {Dlg::List},
      {Dlg::List}},
     {"no", "no", "ok", "cancel C:\\Default", "cancel C:\\Default", "cancelled after file 0",
      "cancelled after file 0", "cancelled after file 0", "0", "0", "abort", "abort", "abort",
      "abort"},
     {"line:1: \"confirm maybe\" is not an answer to the confirmation \"Setup\" (yes or no); "
      "answered No",
      "line:2: \"license ok\" is not an answer to the licence agreement (yes or no)",
      "line:3: \"message yes\" is not an answer to the message \"Information\" (ok); answered OK",
      "line:4: \"folder relative\\path\" is not an answer to the folder dialog \"Folder\" (a full "
      "Windows path such as C:\\Program Files\\App, or cancel); answered Cancel",
      "line:5:",
      "line:6: \"progress walk\" is not an answer to the progress dialog \"Setup\" "
      "(run or cancel N); answered Cancel",
      "line:7:", "line:8:",
      "line:9: \"choice 4\" is not an answer to the component choice dialog (0, 1, 2 or 3)",
      "line:10:", "line:11:", "line:12:", "line:13:",
      "line:14: \"list abort 5\" is not an answer to the component download dialog (download, "
      "abort or download abort N); answered Abort"},
     0},
};

TEST(ScriptUi, AnswersDialogsInOrder) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> errors;
    TScriptUserInterface ui(TScriptAnswers::Parse(c.answers, "line"),
                            [&](const std::string& e) { errors.push_back(e); });
    std::vector<std::string> outcomes;
    for (const Dialog& d : c.dialogs)
      outcomes.push_back(Show(ui, d));
    EXPECT_EQ(outcomes, c.outcomes);
    EXPECT_EQ(ui.Finish(), c.unused);
    ASSERT_EQ(errors.size(), c.errors.size()) << ::testing::PrintToString(errors);
    for (size_t i = 0; i < errors.size(); ++i) {
      EXPECT_NE(errors[i].find(c.errors[i]), std::string::npos)
          << errors[i] << "\n  should contain\n"
          << c.errors[i];
    }
  }
}

TEST(ScriptUi, BoxAnswersMustBeButtonsOfTheBox) {
  struct BoxCase {
    uint32_t style;
    const char* answer;
    int id;
    bool error;
  } cases[] = {
      {Mb::Ok, "ok", Id::Ok, false},
      {Mb::Ok, "cancel", Id::Ok, true},
      {Mb::OkCancel, "ok", Id::Ok, false},
      {Mb::OkCancel, "cancel", Id::Cancel, false},
      {Mb::OkCancel, "yes", Id::Cancel, true},
      {Mb::AbortRetryIgnore, "abort", Id::Abort, false},
      {Mb::AbortRetryIgnore, "retry", Id::Retry, false},
      {Mb::AbortRetryIgnore, "ignore", Id::Ignore, false},
      {Mb::AbortRetryIgnore, "ok", Id::Abort, true},
      {Mb::AbortRetryIgnore, "cancel", Id::Abort, true},
      {Mb::YesNoCancel, "yes", Id::Yes, false},
      {Mb::YesNoCancel, "no", Id::No, false},
      {Mb::YesNoCancel, "cancel", Id::Cancel, false},
      {Mb::YesNoCancel, "retry", Id::Cancel, true},
      {Mb::YesNo | Mb::IconQuestion | Mb::DefButton2, "yes", Id::Yes, false},
      {Mb::YesNo, "no", Id::No, false},
      {Mb::YesNo, "cancel", Id::No, true},
      {Mb::RetryCancel, "retry", Id::Retry, false},
      {Mb::RetryCancel, "cancel", Id::Cancel, false},
      {Mb::RetryCancel, "ignore", Id::Cancel, true},
      {Mb::OkCancel, "", Id::Cancel, true},
      {Mb::OkCancel, "ok ok", Id::Cancel, true},
  };
  for (const BoxCase& c : cases) {
    std::vector<std::string> errors;
    TScriptUserInterface ui(TScriptAnswers::Parse(std::string("box ") + c.answer, "answers"),
                            [&](const std::string& e) { errors.push_back(e); });
    EXPECT_EQ(ui.MessageBox("Text", "Caption", c.style), c.id) << c.style << " " << c.answer;
    EXPECT_EQ(errors.size(), c.error ? 1u : 0u) << c.style << " " << c.answer;
    EXPECT_EQ(ui.TakeError().empty(), !c.error);
    EXPECT_EQ(ui.Finish(), 0u);
  }
}

TEST(ScriptUi, ReportsUnusedAnswersOnceAtTheEnd) {
  std::vector<std::string> errors;
  {
    TScriptUserInterface ui(TScriptAnswers::Parse("box ok\n\nconfirm yes\n# c\nlist abort\n", "a"),
                            [&](const std::string& e) { errors.push_back(e); });
    EXPECT_EQ(ui.MessageBox("t", "c", Mb::Ok), Id::Ok);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(ui.Finish(), 2u);
    EXPECT_EQ(ui.Finish(), 0u);
  }
  EXPECT_EQ(errors, (std::vector<std::string>{"a:3: answer not used: \"confirm yes\"",
                                              "a:5: answer not used: \"list abort\""}));

  errors.clear();
  {
    TScriptUserInterface ui(TScriptAnswers::Parse("message ok", "b"),
                            [&](const std::string& e) { errors.push_back(e); });
  }
  EXPECT_EQ(errors, (std::vector<std::string>{"b:1: answer not used: \"message ok\""}));
}

TEST(ScriptUi, TheEndOfTheRunGivesTheFirstMisfit) {
  struct EndCase {
    const char* answers;
    std::string firstError;
  } cases[] = {
      {"confirm yes\n", ""},
      {"confirm perhaps\nmessage ok\n",
       "e:1: \"confirm perhaps\" is not an answer to the confirmation \"Setup\" (yes or no); "
       "answered No"},
      {"message ok\nconfirm yes\n",
       "e:1: \"message ok\" does not answer the confirmation \"Setup\" (a \"confirm\" line was "
       "expected); answered No"},
      {"confirm yes\nbox ok\nmessage ok\n", "e:2: answer not used: \"box ok\""},
      {"",
       "e: no answer left for the confirmation \"Setup\" (a \"confirm\" line was expected); "
       "answered No"},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.answers);
    std::vector<std::string> errors;
    TScriptUserInterface ui(TScriptAnswers::Parse(c.answers, "e"),
                            [&](const std::string& e) { errors.push_back(e); });
    ui.ConfirmDialog("Setup", "?", "Yes", "No");
    EXPECT_EQ(ui.EndOfRun(), c.firstError);
    EXPECT_EQ(ui.EndOfRun(), c.firstError);  // the unused answers are reported once
    EXPECT_EQ(errors.empty(), c.firstError.empty());
    if (!errors.empty()) {
      EXPECT_EQ(errors.front(), c.firstError);
    }
  }
}

TEST(ScriptUi, TakeErrorGivesTheLastDialogsErrorsOnce) {
  TScriptUserInterface ui(TScriptAnswers::Parse("confirm perhaps\nconfirm yes\n", "f"),
                          [](const std::string&) {});
  EXPECT_FALSE(ui.ConfirmDialog("Setup", "?", "Yes", "No"));
  EXPECT_EQ(ui.TakeError(),
            "f:1: \"confirm perhaps\" is not an answer to the confirmation \"Setup\" (yes or no); "
            "answered No");
  EXPECT_EQ(ui.TakeError(), "");
  EXPECT_TRUE(ui.ConfirmDialog("Setup", "?", "Yes", "No"));
  EXPECT_EQ(ui.TakeError(), "");
}

TEST(ScriptUi, PasswordsAreCutAtTheDialogsLimit) {
  const std::string longPassword(200, 'p');
  TScriptUserInterface ui(TScriptAnswers::Parse("password " + longPassword, "f"),
                          [](const std::string&) {});
  std::string seen;
  EXPECT_TRUE(ui.PasswordDialog({}, [&](const std::string& p) {
    seen = p;
    return true;
  }));
  EXPECT_EQ(seen, std::string(127, 'p'));
}

TEST(ScriptUi, ProgressCancelHoldsForTheRestOfTheDialog) {
  TScriptUserInterface ui(TScriptAnswers::Parse("progress cancel 1", "f"),
                          [](const std::string&) {});
  std::vector<bool> positions;
  const bool ok = ui.ProgressDialog("c", "t", "Cancel", [&](TProgressControl& c) {
    positions.push_back(c.SetPosition(10));
    c.FileStarted(0, "a");
    positions.push_back(c.SetPosition(20));
    c.FileStarted(1, "b");
    positions.push_back(c.SetPosition(30));
    positions.push_back(c.SetPosition(40));
    c.Finish(true);  // the callback decides the outcome
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(positions, (std::vector<bool>{true, true, false, false}));
}

TEST(ScriptUi, ProgressWithoutFinishFails) {
  TScriptUserInterface ui(TScriptAnswers::Parse("progress run", "f"), [](const std::string&) {});
  EXPECT_FALSE(ui.ProgressDialog("c", "t", "Cancel", [](TProgressControl&) {}));
}

TEST(ScriptAnswers, UnknownKindIsAnErrorNamingTheLine) {
  try {
    TScriptAnswers::Parse("box ok\n\nconfrim yes\n", "answers.txt");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(),
                 "answers.txt:3: unknown answer kind \"confrim\" (expected box, confirm, license, "
                 "message, password, folder, progress, choice or list)");
  }
}

TEST(ScriptAnswers, LoadsAFileAndNamesAMissingOne) {
  test::TempDir dir;
  test::WriteHostFile(dir / "answers", "# run\r\nbox ok\r\n");
  TScriptAnswers answers = TScriptAnswers::Load(dir / "answers");
  EXPECT_EQ(answers.Source(), dir / "answers");
  ASSERT_NE(answers.Peek(), nullptr);
  EXPECT_EQ(answers.Peek()->lineNumber, 2);
  EXPECT_EQ(answers.Peek()->answer, "ok");
  try {
    TScriptAnswers::Load(dir / "missing");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "cannot read the answer file \"" + (dir / "missing") +
                                         "\": No such file or directory");
  }
}

}  // namespace
}  // namespace kx::script
