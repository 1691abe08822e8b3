// The one-call dialog routines of the setup (message, confirmation, licence, password, progress,
// folder, message box), each shown by the process-wide user interface; and what the
// implementations of that interface share: the buttons of a message box and the folder check.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/Ui.h"
#include "platform/Windows.h"

namespace kx {

// One OK button with the caller's text; always false, callers ignore it.
bool ShowMessageDlg(const std::string& caption, const std::string& text, const std::string& okText);
// True when Yes was chosen.
bool ShowConfirmDlg(const std::string& caption, const std::string& text, const std::string& yesText,
                    const std::string& noText);
// True when the licence was accepted with Yes.
bool ShowLicenseDlg(const std::string& text);
// Asks until check accepts the typed password (true) or the user cancels (false).
bool ShowPasswordDlg(const std::string& caption, const std::string& prompt,
                     const std::string& wrongText, const std::string& okText,
                     const std::string& cancelText,
                     const std::function<bool(const std::string&)>& check);
// Shows the bar at 3 and runs onShow, which ends the dialog through Finish; returns the success
// given to Finish (false when onShow never called it).
bool ShowProgressDlg(const std::string& caption, const std::string& text,
                     const std::string& cancelText,
                     const std::function<void(TProgressControl&)>& onShow);
// True when a folder was chosen; folder then holds its full path (it is unchanged otherwise and
// is offered as the default where the interface can show one).
bool BrowseForFolder(os::WindowHandle owner, const std::string& caption, const std::string& prompt,
                     std::string& folder);
// MessageBoxA: one of the Id values.
int ShowMessageBox(const std::string& text, const std::string& caption, uint32_t style,
                   os::WindowHandle owner = nullptr);

// --- shared by the implementations of TUserInterface

struct BoxButton {
  int id;             // Id::Ok, Id::Cancel, ...
  const char* label;  // "OK", "Cancel", ... as the box shows it
  const char* word;   // "ok", "cancel", ... as answers and transcripts spell it
};

// The buttons of a message box style, in the order shown. A style with unknown button bits is
// shown as an OK box.
std::vector<BoxButton> MessageBoxButtons(uint32_t style);
// The button that closing the box stands for: Cancel, No for Yes/No, Abort for
// Abort/Retry/Ignore, OK for an OK box.
int CancelLikeButton(uint32_t style);
// The index (in MessageBoxButtons) of the button that Enter presses (MB_DEFBUTTON2/3).
size_t DefaultButtonIndex(uint32_t style);
// The answer word of a button id ("ok", "cancel", ...); empty for an unknown id.
std::string ButtonWord(int id);

// True for a full Windows folder path: a drive letter, a colon, then nothing or a backslash and
// names without the characters Windows forbids in them.
bool IsFullWindowsPath(const std::string& path);

}  // namespace kx
