// A user interface for tests whose message boxes are answered by a function of the test (which
// may change the world before it answers); the other dialogs answer at once.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dialogs/Ui.h"

namespace kx::test {

// A user interface whose message boxes are answered by a function of the test.
class FakeUi : public TUserInterface {
 public:
  struct Box {
    std::string text, caption;
    uint32_t style;
  };
  std::vector<Box> boxes;
  std::function<int(const Box&)> answerBox = [](const Box&) { return Id::Cancel; };
  std::function<bool(std::string&)> browse = [](std::string&) { return false; };
  int browsed = 0;

  int MessageBox(const std::string& text, const std::string& caption, uint32_t style,
                 os::WindowHandle) override {
    boxes.push_back({text, caption, style});
    return answerBox(boxes.back());
  }
  bool ConfirmDialog(const std::string&, const std::string&, const std::string&,
                     const std::string&) override {
    return true;
  }
  void MessageDialog(const std::string&, const std::string&, const std::string&) override {}
  bool LicenseDialog(const std::string&) override { return true; }
  bool PasswordDialog(const PasswordDialogTexts&,
                      const std::function<bool(const std::string&)>&) override {
    return false;
  }
  bool ProgressDialog(const std::string&, const std::string&, const std::string&,
                      const std::function<void(TProgressControl&)>&) override {
    return false;
  }
  bool BrowseForFolder(const std::string&, const std::string&, std::string& folder) override {
    ++browsed;
    return browse(folder);
  }
};

}  // namespace kx::test
