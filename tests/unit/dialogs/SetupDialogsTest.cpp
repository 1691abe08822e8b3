// The one-call dialog routines reach the process-wide interface; the message box buttons and the
// folder check that the interfaces share.
#include <gtest/gtest.h>

#include "dialogs/SetupDialogs.h"

namespace kx {
namespace {

// Records what each routine passed on and answers with fixed values.
class RecordingUi : public TUserInterface {
 public:
  std::vector<std::string> calls;

  int MessageBox(const std::string& text, const std::string& caption, uint32_t style,
                 os::WindowHandle) override {
    calls.push_back("box " + caption + "|" + text + "|" + std::to_string(style));
    return Id::Retry;
  }
  bool ConfirmDialog(const std::string& caption, const std::string& text,
                     const std::string& yesText, const std::string& noText) override {
    calls.push_back("confirm " + caption + "|" + text + "|" + yesText + "|" + noText);
    return true;
  }
  void MessageDialog(const std::string& caption, const std::string& text,
                     const std::string& okText) override {
    calls.push_back("message " + caption + "|" + text + "|" + okText);
  }
  bool LicenseDialog(const std::string& text) override {
    calls.push_back("license " + text);
    return true;
  }
  bool PasswordDialog(const PasswordDialogTexts& t,
                      const std::function<bool(const std::string&)>& check) override {
    calls.push_back("password " + t.caption + "|" + t.prompt + "|" + t.wrongPassword + "|" +
                    t.okText + "|" + t.cancelText);
    return check("typed");
  }
  bool ProgressDialog(const std::string& caption, const std::string& text,
                      const std::string& cancelText,
                      const std::function<void(TProgressControl&)>&) override {
    calls.push_back("progress " + caption + "|" + text + "|" + cancelText);
    return true;
  }
  bool BrowseForFolder(const std::string& caption, const std::string& prompt,
                       std::string& folder) override {
    calls.push_back("folder " + caption + "|" + prompt + "|" + folder);
    folder = "C:\\Chosen";
    return true;
  }
};

class SetupDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto ui = std::make_unique<RecordingUi>();
    ui_ = ui.get();
    SetUserInterface(std::move(ui));
  }
  void TearDown() override { SetUserInterface(nullptr); }
  RecordingUi* ui_ = nullptr;
};

TEST_F(SetupDialogsTest, RoutinesForwardTheirTextsAndResults) {
  EXPECT_FALSE(ShowMessageDlg("Information", "Setup completed.", "OK"));
  EXPECT_TRUE(ShowConfirmDlg("Setup", "Install?", "&Yes", "&No"));
  EXPECT_TRUE(ShowLicenseDlg("Terms"));
  std::string seen;
  EXPECT_FALSE(ShowPasswordDlg("Decrypting Files", "Password:", "Wrong", "OK", "Cancel",
                               [&](const std::string& p) {
                                 seen = p;
                                 return false;
                               }));
  EXPECT_EQ(seen, "typed");
  EXPECT_TRUE(ShowProgressDlg("Setup", "Copying", "Cancel", [](TProgressControl&) {}));
  std::string folder = "C:\\Default";
  EXPECT_TRUE(BrowseForFolder(nullptr, "Folder", "Choose", folder));
  EXPECT_EQ(folder, "C:\\Chosen");
  EXPECT_EQ(ShowMessageBox("Failed", "Error", Mb::AbortRetryIgnore | Mb::IconError), Id::Retry);

  const std::vector<std::string> expected = {
      "message Information|Setup completed.|OK",
      "confirm Setup|Install?|&Yes|&No",
      "license Terms",
      "password Decrypting Files|Password:|Wrong|OK|Cancel",
      "progress Setup|Copying|Cancel",
      "folder Folder|Choose|C:\\Default",
      "box Error|Failed|18",
  };
  EXPECT_EQ(ui_->calls, expected);
}

TEST(MessageBoxButtons, FollowTheStyle) {
  struct Case {
    uint32_t style;
    std::vector<std::string> words;
    int cancelLike;
    size_t defaultIndex;
  } cases[] = {
      {Mb::Ok | Mb::IconError, {"ok"}, Id::Ok, 0},
      {Mb::OkCancel | Mb::IconQuestion, {"ok", "cancel"}, Id::Cancel, 0},
      {Mb::AbortRetryIgnore, {"abort", "retry", "ignore"}, Id::Abort, 0},
      {Mb::YesNoCancel | Mb::DefButton2, {"yes", "no", "cancel"}, Id::Cancel, 1},
      {Mb::YesNo | Mb::DefButton2 | Mb::SetForeground, {"yes", "no"}, Id::No, 1},
      {Mb::RetryCancel | 0x200, {"retry", "cancel"}, Id::Cancel, 0},  // no third button
      {0x9, {"ok"}, Id::Ok, 0},                                       // unknown buttons
  };
  for (const Case& c : cases) {
    std::vector<std::string> words;
    for (const BoxButton& b : MessageBoxButtons(c.style)) {
      words.emplace_back(b.word);
      EXPECT_EQ(ButtonWord(b.id), b.word);
    }
    EXPECT_EQ(words, c.words) << c.style;
    EXPECT_EQ(CancelLikeButton(c.style), c.cancelLike) << c.style;
    EXPECT_EQ(DefaultButtonIndex(c.style), c.defaultIndex) << c.style;
  }
  EXPECT_EQ(ButtonWord(0), "");
}

TEST(IsFullWindowsPath, AcceptsDriveRootedPathsOnly) {
  struct Case {
    const char* path;
    bool valid;
  } cases[] = {
      {"C:", true},
      {"C:\\", true},
      {"c:\\Program Files\\App", true},
      {"D:\\Data\\App\\", true},
      {"", false},
      {"C", false},
      {"relative\\path", false},
      {"\\\\server\\share", false},
      {"C:relative", false},
      {"C:/Data", false},
      {"C:\\a\\\\b", false},
      {"C:\\a?b", false},
      {"C:\\a:b", false},
      {"C:\\a\tb", false},
      {"1:\\x", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsFullWindowsPath(c.path), c.valid) << c.path;
}

}  // namespace
}  // namespace kx
