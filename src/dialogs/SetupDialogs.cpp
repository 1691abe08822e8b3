// The one-call dialog routines, forwarding to the process-wide user interface, and the message
// box buttons and folder check shared by the interfaces.
#include "dialogs/SetupDialogs.h"

#include <cstring>

namespace kx {

bool ShowMessageDlg(const std::string& caption, const std::string& text,
                    const std::string& okText) {
  Ui().MessageDialog(caption, text, okText);
  return false;
}

bool ShowConfirmDlg(const std::string& caption, const std::string& text, const std::string& yesText,
                    const std::string& noText) {
  return Ui().ConfirmDialog(caption, text, yesText, noText);
}

bool ShowLicenseDlg(const std::string& text) {
  return Ui().LicenseDialog(text);
}

bool ShowPasswordDlg(const std::string& caption, const std::string& prompt,
                     const std::string& wrongText, const std::string& okText,
                     const std::string& cancelText,
                     const std::function<bool(const std::string&)>& check) {
  return Ui().PasswordDialog({caption, prompt, wrongText, okText, cancelText}, check);
}

bool ShowProgressDlg(const std::string& caption, const std::string& text,
                     const std::string& cancelText,
                     const std::function<void(TProgressControl&)>& onShow) {
  return Ui().ProgressDialog(caption, text, cancelText, onShow);
}

bool BrowseForFolder(os::WindowHandle /*owner*/, const std::string& caption,
                     const std::string& prompt, std::string& folder) {
  return Ui().BrowseForFolder(caption, prompt, folder);
}

int ShowMessageBox(const std::string& text, const std::string& caption, uint32_t style,
                   os::WindowHandle owner) {
  return Ui().MessageBox(text, caption, style, owner);
}

namespace {

constexpr BoxButton kOk{Id::Ok, "OK", "ok"};
constexpr BoxButton kCancel{Id::Cancel, "Cancel", "cancel"};
constexpr BoxButton kAbort{Id::Abort, "Abort", "abort"};
constexpr BoxButton kRetry{Id::Retry, "Retry", "retry"};
constexpr BoxButton kIgnore{Id::Ignore, "Ignore", "ignore"};
constexpr BoxButton kYes{Id::Yes, "Yes", "yes"};
constexpr BoxButton kNo{Id::No, "No", "no"};

}  // namespace

std::vector<BoxButton> MessageBoxButtons(uint32_t style) {
  switch (style & Mb::ButtonsMask) {
    case Mb::OkCancel:
      return {kOk, kCancel};
    case Mb::AbortRetryIgnore:
      return {kAbort, kRetry, kIgnore};
    case Mb::YesNoCancel:
      return {kYes, kNo, kCancel};
    case Mb::YesNo:
      return {kYes, kNo};
    case Mb::RetryCancel:
      return {kRetry, kCancel};
    default:
      return {kOk};
  }
}

int CancelLikeButton(uint32_t style) {
  switch (style & Mb::ButtonsMask) {
    case Mb::OkCancel:
    case Mb::YesNoCancel:
    case Mb::RetryCancel:
      return Id::Cancel;
    case Mb::AbortRetryIgnore:
      return Id::Abort;
    case Mb::YesNo:
      return Id::No;
    default:
      return Id::Ok;
  }
}

size_t DefaultButtonIndex(uint32_t style) {
  constexpr uint32_t kDefButtonMask = 0xF00;
  const size_t wanted = (style & kDefButtonMask) >> 8;
  const size_t count = MessageBoxButtons(style).size();
  return wanted < count ? wanted : 0;
}

std::string ButtonWord(int id) {
  for (const BoxButton& b : {kOk, kCancel, kAbort, kRetry, kIgnore, kYes, kNo}) {
    if (b.id == id) return b.word;
  }
  return {};
}

bool IsFullWindowsPath(const std::string& path) {
  if (path.size() < 2 || path[1] != ':') return false;
  const char drive = path[0];
  if (!((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z'))) return false;
  if (path.size() == 2) return true;
  if (path[2] != '\\') return false;
  for (size_t i = 3; i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (c < 32 || std::strchr("<>:\"/|?*", c) != nullptr) return false;
    if (c == '\\' && path[i - 1] == '\\') return false;  // an empty name
  }
  return true;
}

}  // namespace kx
