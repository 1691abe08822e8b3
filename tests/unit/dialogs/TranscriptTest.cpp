// The transcript: the golden lines of a scripted run (errors, nested dialogs,
// progress files and position), flushing per dialog and dialogs that end with an exception.
#include <gtest/gtest.h>

#include <stdexcept>

#include "base/KxError.h"
#include "dialogs/script/ScriptUi.h"
#include "dialogs/script/Transcript.h"
#include "support/TestSupport.h"

namespace kx::script {
namespace {

TEST(FormatTranscriptEntry, WritesTheFieldsInOrder) {
  TranscriptEntry entry;
  entry.kind = "progress";
  entry.caption = "Setup";
  entry.text = "Copying";
  entry.buttons = {"Cancel"};
  entry.answer = "run";
  entry.attempts = 1;
  entry.position = 100;
  entry.files = std::vector<std::string>{"C:\\a", "C:\\b"};
  entry.result = true;
  entry.error = "oops";
  EXPECT_EQ(FormatTranscriptEntry(entry),
            "{\"kind\": \"progress\", \"caption\": \"Setup\", \"text\": \"Copying\", \"buttons\": "
            "[\"Cancel\"], \"answer\": \"run\", \"attempts\": 1, \"position\": 100, \"files\": "
            "[\"C:\\\\a\", \"C:\\\\b\"], \"result\": true, \"error\": \"oops\"}");
  TranscriptEntry bare;
  bare.kind = "message";
  EXPECT_EQ(FormatTranscriptEntry(bare),
            "{\"kind\": \"message\", \"caption\": \"\", \"text\": \"\", \"buttons\": [], "
            "\"answer\": \"\"}");
}

class TranscriptTest : public ::testing::Test {
 protected:
  // A scripted interface over answers, recorded into the transcript file.
  std::unique_ptr<TTranscriptUserInterface> Make(const std::string& answers) {
    auto script = std::make_unique<TScriptUserInterface>(TScriptAnswers::Parse(answers, "answers"),
                                                         [](const std::string&) {});
    TScriptUserInterface* inner = script.get();
    return std::make_unique<TTranscriptUserInterface>(std::move(script),
                                                      std::make_unique<TTranscript>(Path()),
                                                      [inner] { return inner->TakeError(); });
  }
  std::string Path() const { return dir_ / "transcript.jsonl"; }
  std::string Lines() const { return test::ReadHostFile(Path()); }

  test::TempDir dir_;
};

TEST_F(TranscriptTest, RecordsEveryDialogAsShown) {
  auto ui = Make(
      "box retry\nconfirm maybe\npassword wrong\npassword secret\n"
      "folder C:\\Program Files\\Caf\xe9\nprogress cancel 1\nbox ignore\nmessage ok\n");
  EXPECT_EQ(ui->MessageBox("Cannot write to file:\r\n\"C:\\App\\a.dll\"", "Error",
                           Mb::AbortRetryIgnore | Mb::IconError),
            Id::Retry);
  EXPECT_FALSE(ui->ConfirmDialog("Setup", "Install \xe9?", "&Yes", "&No"));
  EXPECT_TRUE(
      ui->PasswordDialog({"Decrypting Files", "Password:", "Wrong password", "OK", "Cancel"},
                         [](const std::string& p) { return p == "secret"; }));
  std::string folder;
  EXPECT_TRUE(ui->BrowseForFolder("Folder", "Choose", folder));
  EXPECT_FALSE(ui->ProgressDialog("Setup", "Copying", "Cancel", [&](TProgressControl& c) {
    c.FileStarted(0, "C:\\App\\f0");
    EXPECT_EQ(ui->MessageBox("Failed", "Error", Mb::AbortRetryIgnore), Id::Ignore);
    EXPECT_TRUE(c.SetPosition(20));
    c.FileStarted(1, "C:\\App\\f1");
    EXPECT_FALSE(c.SetPosition(40));
    c.Finish(false);
  }));
  ui->MessageDialog("Information", "Setup aborted.", "OK");

  EXPECT_EQ(
      Lines(),
      "{\"kind\": \"box\", \"caption\": \"Error\", \"text\": \"Cannot write to "
      "file:\\r\\n\\\"C:\\\\App\\\\a.dll\\\"\", \"buttons\": [\"Abort\", \"Retry\", \"Ignore\"], "
      "\"answer\": \"retry\"}\n"
      "{\"kind\": \"confirm\", \"caption\": \"Setup\", \"text\": \"Install \\u00e9?\", "
      "\"buttons\": [\"&Yes\", \"&No\"], \"answer\": \"no\", \"error\": \"answers:2: \\\"confirm "
      "maybe\\\" is not an answer to the confirmation \\\"Setup\\\" (yes or no); answered No\"}\n"
      "{\"kind\": \"password\", \"caption\": \"Decrypting Files\", \"text\": \"Password:\", "
      "\"buttons\": [\"OK\", \"Cancel\"], \"answer\": \"ok\", \"attempts\": 2}\n"
      "{\"kind\": \"folder\", \"caption\": \"Folder\", \"text\": \"Choose\", \"buttons\": "
      "[\"OK\", \"Cancel\"], \"answer\": \"C:\\\\Program Files\\\\Caf\\u00e9\"}\n"
      "{\"kind\": \"box\", \"caption\": \"Error\", \"text\": \"Failed\", \"buttons\": [\"Abort\", "
      "\"Retry\", \"Ignore\"], \"answer\": \"ignore\"}\n"
      "{\"kind\": \"progress\", \"caption\": \"Setup\", \"text\": \"Copying\", \"buttons\": "
      "[\"Cancel\"], \"answer\": \"cancel 1\", \"position\": 40, \"files\": [\"C:\\\\App\\\\f0\", "
      "\"C:\\\\App\\\\f1\"], \"result\": false}\n"
      "{\"kind\": \"message\", \"caption\": \"Information\", \"text\": \"Setup aborted.\", "
      "\"buttons\": [\"OK\"], \"answer\": \"ok\"}\n");
}

TEST_F(TranscriptTest, RecordsProgressErrorsAndCompletedRuns) {
  auto ui = Make("license yes\nprogress run\n");
  EXPECT_TRUE(ui->LicenseDialog("Terms\r\nmore"));
  const auto run = [](TProgressControl& c) {
    c.FileStarted(0, "C:\\a");
    c.SetPosition(50);
    c.FileStarted(1, "C:\\b");
    c.SetPosition(100);
    c.Finish(c.SetPosition(100));
  };
  EXPECT_TRUE(ui->ProgressDialog("Setup", "Copying", "Cancel", run));
  EXPECT_FALSE(ui->ProgressDialog("Setup", "Again", "Stop", run));  // no answer left
  EXPECT_EQ(Lines(),
            "{\"kind\": \"license\", \"caption\": \"License Agreement\", \"text\": "
            "\"Terms\\r\\nmore\", \"buttons\": [\"&Yes\", \"&No\"], \"answer\": \"yes\"}\n"
            "{\"kind\": \"progress\", \"caption\": \"Setup\", \"text\": \"Copying\", \"buttons\": "
            "[\"Cancel\"], \"answer\": \"run\", \"position\": 100, \"files\": [\"C:\\\\a\", "
            "\"C:\\\\b\"], \"result\": true}\n"
            "{\"kind\": \"progress\", \"caption\": \"Setup\", \"text\": \"Again\", \"buttons\": "
            "[\"Stop\"], \"answer\": \"cancel 0\", \"position\": 100, \"files\": [\"C:\\\\a\", "
            "\"C:\\\\b\"], "
            "\"result\": false, \"error\": \"answers: no answer left for the progress dialog "
            "\\\"Setup\\\" (a \\\"progress\\\" line was expected); answered Cancel\"}\n");
}

TEST_F(TranscriptTest, EachLineIsOnDiskWhenItsDialogEnds) {
  auto ui = Make("box ok\nbox ok\n");
  ui->MessageBox("first", "c", Mb::Ok);
  EXPECT_EQ(Lines(),
            "{\"kind\": \"box\", \"caption\": \"c\", \"text\": \"first\", \"buttons\": [\"OK\"], "
            "\"answer\": \"ok\"}\n");
}

TEST_F(TranscriptTest, ADialogEndedByAnExceptionIsStillRecorded) {
  auto ui = Make("progress run\n");
  EXPECT_THROW(ui->ProgressDialog("Setup", "Copying", "Cancel",
                                  [](TProgressControl& c) {
                                    c.FileStarted(0, "C:\\a");
                                    throw std::runtime_error("disk on fire");
                                  }),
               std::runtime_error);
  EXPECT_EQ(Lines(),
            "{\"kind\": \"progress\", \"caption\": \"Setup\", \"text\": \"Copying\", \"buttons\": "
            "[\"Cancel\"], \"answer\": \"run\", \"position\": 3, \"files\": [\"C:\\\\a\"], "
            "\"error\": \"the dialog ended with an error: disk on fire\"}\n");
}

TEST_F(TranscriptTest, TheOutcomeIsTheLastLine) {
  auto ui = Make("box ok\n");
  ui->MessageBox("first", "c", Mb::Ok);
  EXPECT_EQ(ui->EndOfRun(), "");
  ui->RecordOutcome({RunCode::Aborted, "the user declined the \"licence\""});
  const std::string lines = Lines();
  EXPECT_EQ(lines.substr(lines.find('\n') + 1),
            "{\"outcome\": \"aborted\", \"code\": 1, \"reason\": \"the user declined the "
            "\\\"licence\\\"\"}\n");
  EXPECT_EQ(FormatTranscriptOutcome({RunCode::Completed, ""}),
            "{\"outcome\": \"completed\", \"code\": 0, \"reason\": \"\"}");
  EXPECT_EQ(FormatTranscriptOutcome({RunCode::Interface, "x"}),
            "{\"outcome\": \"interface\", \"code\": 2, \"reason\": \"x\"}");
  EXPECT_EQ(FormatTranscriptOutcome({RunCode::NoInternet, "y"}),
            "{\"outcome\": \"internet\", \"code\": 8, \"reason\": \"y\"}");
}

TEST_F(TranscriptTest, AMisfitOfTheAnswersDecidesTheOutcomeButNotTheInternetCode) {
  struct EndCase {
    const char* answers;
    TRunOutcome given;
    int code;
    std::string reason;
  } cases[] = {
      {"box ok\n", {RunCode::Completed, ""}, RunCode::Completed, ""},
      {"box ok\nbox ok\n",
       {RunCode::Completed, ""},
       RunCode::Interface,
       "the answers did not fit the dialogs: answers:2: answer not used: \"box ok\""},
      {"confirm yes\n",
       {RunCode::Aborted, "declined"},
       RunCode::Interface,
       "the answers did not fit the dialogs: answers:1: \"confirm yes\" does not answer the "
       "message box \"c\" (a \"box\" line was expected); answered OK"},
      {"box ok\nbox ok\n", {RunCode::NoInternet, "no library"}, RunCode::NoInternet, "no library"},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.answers);
    SetUserInterface(Make(c.answers));
    Ui().MessageBox("first", "c", Mb::Ok);
    const TRunOutcome outcome = EndRun("test", c.given);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.reason, c.reason);
    CloseUserInterface();
    const std::string lines = Lines();
    EXPECT_EQ(lines.substr(lines.find('\n') + 1), FormatTranscriptOutcome(outcome) + "\n");
  }
}

TEST_F(TranscriptTest, PasswordsAreNeverWritten) {
  auto ui = Make("password hunter2\npassword cancel\n");
  EXPECT_FALSE(ui->PasswordDialog({"P", "Prompt", "Wrong", "OK", "Cancel"},
                                  [](const std::string&) { return false; }));
  const std::string lines = Lines();
  EXPECT_EQ(lines.find("hunter2"), std::string::npos);
  EXPECT_NE(lines.find("\"answer\": \"cancel\", \"attempts\": 1"), std::string::npos) << lines;
}

TEST(Transcript, AnUnwritableFileIsAnError) {
  test::TempDir dir;
  try {
    TTranscript transcript(dir / "missing/transcript.jsonl");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "cannot create the transcript \"" +
                                         (dir / "missing/transcript.jsonl") +
                                         "\": No such file or directory");
  }
}

}  // namespace
}  // namespace kx::script
