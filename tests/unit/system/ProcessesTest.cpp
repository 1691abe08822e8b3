// The message boxes (through a recording user interface), waiting with a callback and running a
// program to its end inside a prefix.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "dialogs/Ui.h"
#include "support/TestSupport.h"
#include "system/MessageBoxes.h"
#include "system/Processes.h"

namespace kx {
namespace {

using test::ReadHostFile;
using test::WriteHostFile;

// One recorded MessageBox call, with its arguments as passed.
struct ShownBox {
  std::string text;
  std::string caption;
  uint32_t style = 0;
  os::WindowHandle owner = nullptr;
};

// Records every message box and answers it with a fixed button; any other dialog is a fault.
class RecordingUi : public TUserInterface {
 public:
  // The vector is shared with the fixture, so the records outlive each RecordingUi that Answer
  // replaces.
  RecordingUi(std::shared_ptr<std::vector<ShownBox>> boxes, int answer)
      : boxes_(std::move(boxes)), answer_(answer) {}

  int MessageBox(const std::string& text, const std::string& caption, uint32_t style,
                 os::WindowHandle owner) override {
    // Every box is recorded, and each one gets the same fixed answer whatever its style.
    boxes_->push_back({text, caption, style, owner});
    return answer_;
  }
  bool ConfirmDialog(const std::string&, const std::string&, const std::string&,
                     const std::string&) override {
    // A box helper must never open any of these other dialogs; reaching one fails the test.
    ADD_FAILURE() << "unexpected confirm dialog";
    return false;
  }
  void MessageDialog(const std::string&, const std::string&, const std::string&) override {
    ADD_FAILURE() << "unexpected message dialog";
  }
  bool LicenseDialog(const std::string&) override {
    ADD_FAILURE() << "unexpected licence dialog";
    return false;
  }
  bool PasswordDialog(const PasswordDialogTexts&,
                      const std::function<bool(const std::string&)>&) override {
    ADD_FAILURE() << "unexpected password dialog";
    return false;
  }
  bool ProgressDialog(const std::string&, const std::string&, const std::string&,
                      const std::function<void(TProgressControl&)>&) override {
    ADD_FAILURE() << "unexpected progress dialog";
    return false;
  }
  bool BrowseForFolder(const std::string&, const std::string&, std::string&) override {
    ADD_FAILURE() << "unexpected folder dialog";
    return false;
  }

 private:
  std::shared_ptr<std::vector<ShownBox>> boxes_;
  int answer_;
};

class MessageBoxes : public ::testing::Test {
 protected:
  // Each call installs a new interface; the shared vector keeps the boxes shown under earlier
  // answers.
  void Answer(int button) { SetUserInterface(std::make_unique<RecordingUi>(boxes_, button)); }
  std::shared_ptr<std::vector<ShownBox>> boxes_ = std::make_shared<std::vector<ShownBox>>();
};

TEST_F(MessageBoxes, ConfirmBoxIsTrueForYesOnly) {
  struct Case {
    int button;
    bool expected;
  } cases[] = {{Id::Yes, true}, {Id::No, false}, {Id::Cancel, false}, {Id::Ok, false}};
  for (const Case& c : cases) {
    Answer(c.button);
    // Only Id::Yes gives true; No, Cancel and even Ok give false.
    EXPECT_EQ(ConfirmBox("Remove it?"), c.expected) << c.button;
  }
}

TEST_F(MessageBoxes, ConfirmBoxShowsAYesNoQuestion) {
  Answer(Id::Yes);
  ConfirmBox("Remove the old version?\\nIt is recommended.");
  ConfirmBox("");
  ASSERT_EQ(boxes_->size(), 2u);
  const ShownBox& box = boxes_->front();
  // The two characters backslash and n in the text become CR LF.
  EXPECT_EQ(box.text, "Remove the old version?\r\nIt is recommended.");
  EXPECT_EQ(box.caption, "Confirmation");
  EXPECT_EQ(box.style, 0x2024u);
  EXPECT_EQ(box.owner, nullptr);
  // An empty text is still shown as a box.
  EXPECT_EQ(boxes_->back().text, "");
}

TEST_F(MessageBoxes, ErrorBoxShowsAnError) {
  Answer(Id::Ok);
  ErrorBox("Cannot create file C:\\x\\nTry again.");
  ASSERT_EQ(boxes_->size(), 1u);
  const ShownBox& box = boxes_->front();
  // Only the backslash-n pair after "x" becomes CR LF; the backslash in "C:\x" stays.
  EXPECT_EQ(box.text, "Cannot create file C:\\x\r\nTry again.");
  EXPECT_EQ(box.caption, "Error");
  EXPECT_EQ(box.style, 0x12010u);
  EXPECT_EQ(box.owner, nullptr);
  EXPECT_STREQ(kConfirmCaption, "Confirmation");
  EXPECT_STREQ(kErrorCaption, "Error");
}

// The callback runs once per started 50 ms slice, and not at all for zero or negative times: 1 and
// 50 give 1 call, 51 gives 2, 120 gives 3.
TEST(WaitWithCallback, CallsBackOncePerFiftyMillisecondSlice) {
  struct Case {
    int32_t milliseconds;
    int calls;
  } cases[] = {{-10, 0}, {0, 0}, {1, 1}, {50, 1}, {51, 2}, {120, 3}};
  for (const Case& c : cases) {
    int calls = 0;
    WaitWithCallback(c.milliseconds, [&calls] { ++calls; });
    EXPECT_EQ(calls, c.calls) << c.milliseconds;
  }
  // Without a callback the wait still runs through its slices.
  EXPECT_NO_THROW(WaitWithCallback(60));
}

class RunAndWaitTest : public test::PrefixTest {
 protected:
  void SetUp() override {
    PrefixTest::SetUp();
    // Extracted files are not executable; a script is run through the interpreter it names.
    const std::string exitScript = "#!/bin/sh\nexit ${1:-0}\n";
    WriteHostFile(Host("C:\\Tools\\exit.sh"), exitScript);
    WriteHostFile(Host("C:\\Program Files\\Tools\\exit.sh"), exitScript);
    // pwd -P prints the physical folder with links resolved, which is why results are compared
    // with Canonical.
    WriteHostFile(Host("C:\\Tools\\pwd.sh"), "#!/bin/sh\npwd -P > \"$1\"\n");
    // The 0.2 s sleep means the output file exists afterwards only if RunAndWait waited for the
    // end.
    WriteHostFile(Host("C:\\Tools\\late.sh"), "#!/bin/sh\nsleep 0.2\necho done > \"$1\"\n");
  }

  static std::string Canonical(const std::string& host) {
    // Resolves links the same way as pwd -P, so the two paths are equal when the folder is right.
    return std::filesystem::canonical(host).string();
  }
};

TEST_F(RunAndWaitTest, PassesTheExitCodeThrough) {
  struct Case {
    const char* program;
    const char* parameters;
    int32_t expected;
  } cases[] = {
      {"C:\\Tools\\exit.sh", "", 0},
      {"C:\\Tools\\exit.sh", "1", 1},
      {"C:\\Tools\\exit.sh", "7", 7},
      {"C:\\Tools\\exit.sh", "255", 255},
      // The program path is quoted when it holds a blank.
      {"C:\\Program Files\\Tools\\exit.sh", "9", 9},
      // The whole command in the parameters, as registered uninstall commands are run.
      {"", "\"C:\\Program Files\\Tools\\exit.sh\"  5 ", 5},
  };
  // Exit codes up to 255 come back unchanged, including when the whole quoted command line is
  // passed in the parameters with extra blanks.
  for (const Case& c : cases) {
    EXPECT_EQ(RunAndWait(c.program, c.parameters, 1), c.expected)
        << c.program << " " << c.parameters;
  }
}

TEST_F(RunAndWaitTest, AProgramThatCannotBeStartedGivesMinusOne) {
  // A missing program or folder, or an empty command, gives -1 instead of an exception.
  EXPECT_EQ(RunAndWait("C:\\Missing\\prog.exe", "", 1), -1);
  EXPECT_EQ(RunAndWait("C:\\Tools\\missing.exe", "/x", 5), -1);
  EXPECT_EQ(RunAndWait("", "", 1), -1);
}

TEST_F(RunAndWaitTest, WaitsForTheProgramToEnd) {
  EXPECT_EQ(RunAndWait("C:\\Tools\\late.sh", "C:\\late.txt", 1), 0);
  EXPECT_EQ(ReadHostFile(Host("C:\\late.txt")), "done\n");
}

TEST_F(RunAndWaitTest, RunsInTheProgramsFolder) {
  ASSERT_EQ(RunAndWait("C:\\Tools\\pwd.sh", "C:\\where.txt", 1), 0);
  // The script runs with its own folder, C:\Tools, as its current folder.
  EXPECT_EQ(ReadHostFile(Host("C:\\where.txt")), Canonical(Host("C:\\Tools")) + "\n");
}

TEST_F(RunAndWaitTest, FallsBackToTheCurrentFolder) {
  // Without a backslash in the parameters there is no folder to take: the process's own
  // current folder is used.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::create_directories(Host("C:\\Work"));
  std::filesystem::current_path(Host("C:\\Work"));
  // Forward slashes keep backslashes out of the parameters, so no program folder can be taken from
  // them.
  const int32_t code = RunAndWait("", "C:/Tools/pwd.sh " + dir_.Path() + "/where.txt", 1);
  // The previous folder is restored before the ASSERT, so a failure cannot leave the test process
  // in C:\Work.
  std::filesystem::current_path(previous);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(ReadHostFile(dir_.Path() + "/where.txt"), Canonical(Host("C:\\Work")) + "\n");
}

TEST_F(RunAndWaitTest, OutsideThePrefixTheCurrentFolderIsTheRootOfC) {
  const std::filesystem::path previous = std::filesystem::current_path();
  // The current folder is now outside the prefix, so it cannot be used and the root of C: is taken
  // instead.
  std::filesystem::current_path(dir_.Path());
  const int32_t code = RunAndWait("", "C:/Tools/pwd.sh " + dir_.Path() + "/where.txt", 1);
  std::filesystem::current_path(previous);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(ReadHostFile(dir_.Path() + "/where.txt"), Canonical(Host("C:\\")) + "\n");
}

}  // namespace
}  // namespace kx
