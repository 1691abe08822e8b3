// The setup's dialogs over their templates (password, progress, message, confirm, licence), the
// folder browser, message boxes, and the Win32 user interface that shows them.
#include "platform/win32/Win32Api.h"
// The common controls after the Windows headers they build on.
#include <commctrl.h>

#include <memory>

#include "dialogs/Ui.h"
#include "dialogs/win32/DialogObj.h"
#include "dialogs/win32/InternetDialogs.h"
#include "platform/Windows.h"
#include "platform/win32/SystemLibrary.h"

namespace kx {

namespace win32ui {

namespace {

// Control identifiers shared by the dialog templates: kText is the message text (an edit control
// in the licence dialog), kPasswordEdit and kWrongPassword belong to DLG_PASSWORD only, and
// kProgressBar to DLG_PROGRESS only.
constexpr int kText = 10;
constexpr int kPasswordEdit = 11;
constexpr int kWrongPassword = 12;
constexpr int kProgressBar = 104;
// The edit's limit; the read buffer in HandleCommand is one byte longer, so a password of full
// length and its terminating zero always fit.
constexpr int kMaxPassword = 127;

// Asks for a password and stays open until check accepts an entry or the user cancels; a rejected
// entry shows texts.wrongPassword and lets the user try again.
class TPasswordDlg : public TSEDialog {
 public:
  // texts and check are kept by reference, so both must outlive the dialog; PasswordDialog builds
  // and runs it within one expression, which keeps that true.
  TPasswordDlg(const PasswordDialogTexts& texts,
               const std::function<bool(const std::string&)>& check)
      : TSEDialog(nullptr, "DLG_PASSWORD"), texts_(texts), check_(check) {
    SetCaption(texts.caption);
  }

  void InitDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    TSEDialog::InitDialog(window, message, wParam, lParam);
    SetItemText(kText, texts_.prompt);
    SetItemText(IDOK, texts_.okText);
    SetItemText(IDCANCEL, texts_.cancelText);
    // The error line starts empty and is filled only after a rejected attempt.
    SetItemText(kWrongPassword, "");
    // Typing is limited to kMaxPassword characters, so GetDlgItemTextA in HandleCommand never cuts
    // an entry short.
    SendDlgItemMessageA(window, kPasswordEdit, EM_LIMITTEXT, kMaxPassword, 0);
  }

  bool HandleCommand(UINT message, WPARAM wParam, LPARAM lParam) override {
    // Any edit clears the error line, so the message about the last attempt does not stay beside a
    // new entry.
    if (LOWORD(wParam) == kPasswordEdit && HIWORD(wParam) == EN_CHANGE) {
      SetItemText(kWrongPassword, "");
      return true;
    }
    // The whole wParam is compared, so this matches IDOK only with notification code zero, which
    // is what a button click (BN_CLICKED) sends.
    if (wParam == IDOK) {
      char buffer[kMaxPassword + 1] = {};
      GetDlgItemTextA(window_, kPasswordEdit, buffer, sizeof buffer);
      // A rejected password keeps the dialog open: the error text appears and the edit gets the
      // focus with all its text selected, so the next keystrokes replace the wrong entry.
      if (check_(buffer)) {
        accepted_ = true;
        End(IDOK);
      } else {
        SetItemText(kWrongPassword, texts_.wrongPassword);
        HWND edit = GetDlgItem(window_, kPasswordEdit);
        SetFocus(edit);
        SendMessageA(edit, EM_SETSEL, 0, -1);
      }
      return true;
    }
    // Everything else, Cancel included, is left to TSEDialog.
    return TSEDialog::HandleCommand(message, wParam, lParam);
  }

 private:
  const PasswordDialogTexts& texts_;
  const std::function<bool(const std::string&)>& check_;
};

// Is both the dialog and the TProgressControl that the work reports to: onShow receives the dialog
// itself, SetPosition moves the bar and reports whether to go on, and Finish ends the dialog.
class TProgressDlg : public TSEDialog, public TProgressControl {
 public:
  TProgressDlg(const std::string& caption, const std::string& text, const std::string& cancelText,
               const std::function<void(TProgressControl&)>& onShow)
      : TSEDialog(nullptr, "DLG_PROGRESS"), text_(text), cancelText_(cancelText) {
    SetCaption(caption);
    // onShow is captured by reference, so it must outlive the dialog; ProgressDialog builds and
    // runs the dialog within one statement.
    SetOnShow([this, &onShow](TDialogObj&) {
      onShow(*this);
      // A callback that returned without Finish would leave the dialog open for good.
      if (!finished_) Finish(false);
    });
  }

  void InitDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    TSEDialog::InitDialog(window, message, wParam, lParam);
    SetItemText(kText, text_);
    SetItemText(IDCANCEL, cancelText_);
    // The bar starts at 3 percent before any progress is reported.
    SetPosition(3);
  }

  bool HandleCommand(UINT /*message*/, WPARAM wParam, LPARAM /*lParam*/) override {
    // IDCANCEL through IDCLOSE (2 to 8) covers Cancel, Escape and the close box; none of them
    // closes the dialog, they only set a flag that the next SetPosition reports, and the dialog
    // stays until Finish.
    if (wParam >= IDCANCEL && wParam <= IDCLOSE) {
      cancelRequested_ = true;
      return true;
    }
    return false;
  }

  // The bar is still moved after a cancel; the false return is the work's signal to stop and call
  // Finish.
  bool SetPosition(int percent) override {
    SendDlgItemMessageA(window_, kProgressBar, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
    return !cancelRequested_;
  }
  // Ends the dialog with code 1 in every case; success only decides accepted_.
  void Finish(bool success) override {
    finished_ = true;
    accepted_ = success;
    End(1);
  }
  // Per-file notices are not shown in this dialog.
  void FileStarted(int /*index*/, const std::string& /*path*/) override {}

 private:
  std::string text_, cancelText_;
  bool cancelRequested_ = false;
  bool finished_ = false;
};

// A plain notice: WM_COMMAND of any kind, from any control, closes it with code 0.
class TMessageDlg : public TSEDialog {
 public:
  TMessageDlg(const std::string& caption, const std::string& text, const std::string& okText)
      : TSEDialog(nullptr, "DLG_NOTIFY"), text_(text), okText_(okText) {
    SetCaption(caption);
  }
  void InitDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    TSEDialog::InitDialog(window, message, wParam, lParam);
    SetItemText(kText, text_);
    SetItemText(IDOK, okText_);
  }
  bool HandleCommand(UINT, WPARAM, LPARAM) override {
    End(0);
    return true;
  }

 private:
  std::string text_, okText_;
};

// Yes/No dialogs: the confirmation and the licence. Escape and the close box count as No.
class TYesNoDlg : public TSEDialog {
 public:
  using TSEDialog::TSEDialog;
  // IDYES is the only answer that sets accepted_; each of the four ends the dialog with its own
  // identifier as the result.
  bool HandleCommand(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (wParam == IDCANCEL || wParam == IDYES || wParam == IDNO || wParam == IDCLOSE) {
      accepted_ = wParam == IDYES;
      End(static_cast<INT_PTR>(wParam));
      return true;
    }
    (void)message;
    (void)lParam;
    return false;  // IDOK and the rest are not the dialog's
  }
};

// The Yes/No question whose buttons are relabelled with yesText and noText.
class TConfirmDlg : public TYesNoDlg {
 public:
  TConfirmDlg(const std::string& caption, const std::string& text, const std::string& yesText,
              const std::string& noText)
      : TYesNoDlg(nullptr, "DLG_CONFIRM"), text_(text), yesText_(yesText), noText_(noText) {
    SetCaption(caption);
  }
  void InitDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    TYesNoDlg::InitDialog(window, message, wParam, lParam);
    SetItemText(kText, text_);
    SetItemText(IDYES, yesText_);
    SetItemText(IDNO, noText_);
  }

 private:
  std::string text_, yesText_, noText_;
};

// Shows the licence text with Yes and No; Yes is the only answer that accepts it.
class TLicenseDlg : public TYesNoDlg {
 public:
  explicit TLicenseDlg(const std::string& text) : TYesNoDlg(nullptr, "DLG_LICENSE"), text_(text) {}
  void InitDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    TYesNoDlg::InitDialog(window, message, wParam, lParam);
    SetItemText(kText, text_);
  }
  bool HandleCommand(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (HIWORD(wParam) == EN_SETFOCUS) {
      // The edit selects its whole text when it gets the focus; the licence is read, not copied.
      SendDlgItemMessageA(window_, kText, EM_SETSEL, static_cast<WPARAM>(-1), 0);
      // The notification is handled here, so TYesNoDlg never sees it.
      return true;
    }
    return TYesNoDlg::HandleCommand(message, wParam, lParam);
  }

 private:
  std::string text_;
};

// Reaches BrowseCallback through BROWSEINFOA::lParam; it must live until SHBrowseForFolderA
// returns, which ShowFolderBrowser ensures by keeping it on its stack.
struct TBrowseDlgInit {
  HWND owner = nullptr;
  std::string caption;
  std::string initialFolder;
};

// Acts only on BFFM_INITIALIZED: it sets the title, preselects the initial folder (wParam TRUE
// means lParam is a path string) and centres the browser over the owner; it returns 0 for every
// message.
int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM /*lParam*/, LPARAM data) {
  if (message != BFFM_INITIALIZED) return 0;
  const auto* init = reinterpret_cast<const TBrowseDlgInit*>(data);
  if (!init->caption.empty()) SetWindowTextA(window, init->caption.c_str());
  if (!init->initialFolder.empty())
    SendMessageA(window, BFFM_SETSELECTIONA, TRUE,
                 reinterpret_cast<LPARAM>(init->initialFolder.c_str()));
  os::CentreWindow(init->owner, window);
  return 0;
}

// COM for the shell's browser, for as long as it is open.
class ComScope {
 public:
  // CoInitialize also succeeds with S_FALSE when the thread already has COM, and each success must
  // be balanced by one CoUninitialize; a failure calls none.
  ComScope() : initialized_(SUCCEEDED(CoInitialize(nullptr))) {}
  ~ComScope() {
    if (initialized_) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool initialized_;
};

// folder is both the initial selection and the result; on a cancel, or a choice with no
// file-system path, it stays unchanged and the answer is false.
bool ShowFolderBrowser(HWND owner, const std::string& caption, const std::string& prompt,
                       std::string& folder) {
  ComScope com;
  TBrowseDlgInit init{owner, caption, folder};
  char displayName[MAX_PATH] = {};
  BROWSEINFOA info{};
  info.hwndOwner = owner;
  info.pszDisplayName = displayName;
  info.lpszTitle = prompt.c_str();
  // Only file-system folders can be confirmed.
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  info.lpfn = BrowseCallback;
  info.lParam = reinterpret_cast<LPARAM>(&init);
  // Blocks until the browser closes; null means the user cancelled.
  LPITEMIDLIST list = SHBrowseForFolderA(&info);
  if (list == nullptr) return false;
  char path[MAX_PATH + 1] = {};
  const bool found = SHGetPathFromIDListA(list, path) != FALSE;
  // Freed before found is tested, so both outcomes release the list.
  CoTaskMemFree(list);
  if (!found) return false;
  folder = path;
  return true;
}

// Maps TUserInterface onto the dialogs above; each dialog is built as a temporary and run in the
// same expression, which keeps the references held by the password and progress dialogs valid.
class TWin32UserInterface : public TUserInterface {
 public:
  int MessageBox(const std::string& text, const std::string& caption, uint32_t style,
                 os::WindowHandle owner) override {
    // The portable owner handle is used as an HWND, and the result is the identifier of the button
    // MessageBoxA reports.
    return ::MessageBoxA(static_cast<HWND>(owner), text.c_str(), caption.c_str(), style);
  }
  bool ConfirmDialog(const std::string& caption, const std::string& text,
                     const std::string& yesText, const std::string& noText) override {
    return TConfirmDlg(caption, text, yesText, noText).Execute();
  }
  void MessageDialog(const std::string& caption, const std::string& text,
                     const std::string& okText) override {
    TMessageDlg(caption, text, okText).Execute();
  }
  bool LicenseDialog(const std::string& text) override { return TLicenseDlg(text).Execute(); }
  bool PasswordDialog(const PasswordDialogTexts& texts,
                      const std::function<bool(const std::string&)>& check) override {
    return TPasswordDlg(texts, check).Execute();
  }
  bool ProgressDialog(const std::string& caption, const std::string& text,
                      const std::string& cancelText,
                      const std::function<void(TProgressControl&)>& onShow) override {
    // The progress bar's window class must be registered before the progress template is created.
    EnsureCommonControls();
    return TProgressDlg(caption, text, cancelText, onShow).Execute();
  }
  bool BrowseForFolder(const std::string& caption, const std::string& prompt,
                       std::string& folder) override {
    // The browser has no owner window.
    return ShowFolderBrowser(nullptr, caption, prompt, folder);
  }
  int ChoiceDialog(const std::string& text) override { return ShowChoiceDialog(text); }
  int ListViewDialog(const std::vector<ListViewColumn>& columns,
                     TListViewHandler& handler) override {
    return ShowListViewDialog(columns, handler);
  }

 private:
  // The progress bar's window class comes from the common controls, registered once.
  void EnsureCommonControls() {
    // The flag is set before the load, so a failed load is not tried again.
    if (commonControls_) return;
    commonControls_ = true;
    using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    // Loaded from the system folder: an imported comctl32.dll would be looked for beside the
    // program first.
    if (auto init = os::win32::SystemFunction<InitFn>("comctl32.dll", "InitCommonControlsEx")) {
      // Registers the progress bar class only.
      INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
      init(&controls);
    }
  }
  bool commonControls_ = false;
};

}  // namespace

}  // namespace win32ui

// The one way out of this file to the Win32 user interface.
std::unique_ptr<TUserInterface> CreateWin32UserInterface() {
  return std::make_unique<win32ui::TWin32UserInterface>();
}

}  // namespace kx
