// The console user interface: every dialog as text on the terminal, answered by typing. End of
// input or Ctrl-C gives the Cancel-like answer; during the progress dialog Ctrl-C is Cancel.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/Ui.h"

namespace kx::console {

class TConsoleUserInterface : public TUserInterface {
 public:
  int MessageBox(const std::string& text, const std::string& caption, uint32_t style,
                 os::WindowHandle owner = nullptr) override;
  bool ConfirmDialog(const std::string& caption, const std::string& text,
                     const std::string& yesText, const std::string& noText) override;
  void MessageDialog(const std::string& caption, const std::string& text,
                     const std::string& okText) override;
  bool LicenseDialog(const std::string& text) override;
  bool PasswordDialog(const PasswordDialogTexts& texts,
                      const std::function<bool(const std::string&)>& check) override;
  bool ProgressDialog(const std::string& caption, const std::string& text,
                      const std::string& cancelText,
                      const std::function<void(TProgressControl&)>& onShow) override;
  bool BrowseForFolder(const std::string& caption, const std::string& prompt,
                       std::string& folder) override;
  // The three options and Cancel as choices; end of input or Ctrl-C is Cancel.
  int ChoiceDialog(const std::string& text) override;
  // The component list with sizes and addresses, the total and the time estimate, then Download
  // or Abort; during the download the two status lines and the bar, and Ctrl-C presses Abort.
  int ListViewDialog(const std::vector<ListViewColumn>& columns,
                     TListViewHandler& handler) override;

 private:
  class Progress;
  class InterruptScope;
  class DownloadView;

  // Shows the caption as a heading and the text below it.
  void Show(const std::string& caption, const std::string& text);
  // Asks until a button is picked; nothing at the end of input or on Ctrl-C.
  std::optional<size_t> Ask(const std::vector<std::string>& labels,
                            std::optional<size_t> defaultIndex);
  // Shows the licence a screenful at a time; false when the reader gave up (end of input, Ctrl-C).
  bool Page(const std::string& text);

  // Dialogs may be open on two threads at once (a message box of the component download).
  std::atomic<int> interruptDepth_ = 0;
};

}  // namespace kx::console
