// The user interface behind every dialog and message box of the setup. Windows shows dialog
// templates; Linux has a console interface and a scripted one (chosen by KX_UI).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Windows.h"

namespace kx {

// MessageBoxA styles and results.
namespace Mb {
constexpr uint32_t Ok = 0x0;
constexpr uint32_t OkCancel = 0x1;
constexpr uint32_t AbortRetryIgnore = 0x2;
constexpr uint32_t YesNoCancel = 0x3;
constexpr uint32_t YesNo = 0x4;
constexpr uint32_t RetryCancel = 0x5;
constexpr uint32_t ButtonsMask = 0xF;
constexpr uint32_t IconError = 0x10;
constexpr uint32_t IconQuestion = 0x20;
constexpr uint32_t IconWarning = 0x30;
constexpr uint32_t IconInformation = 0x40;
constexpr uint32_t DefButton2 = 0x100;
constexpr uint32_t TaskModal = 0x2000;
constexpr uint32_t SetForeground = 0x10000;
}  // namespace Mb

namespace Id {
constexpr int Ok = 1;
constexpr int Cancel = 2;
constexpr int Abort = 3;
constexpr int Retry = 4;
constexpr int Ignore = 5;
constexpr int Yes = 6;
constexpr int No = 7;
}  // namespace Id

// What a callback running inside the progress dialog sees of it.
class TProgressControl {
 public:
  virtual ~TProgressControl() = default;
  // Moves the bar (0 to 100); false once the user has asked to cancel.
  virtual bool SetPosition(int percent) = 0;
  // Ends the dialog; success becomes the dialog's outcome.
  virtual void Finish(bool success) = 0;
  // The file about to be written (index from 0, target path). Shown by the console; the
  // scripted interface presses Cancel here when its answer says so. Nothing on Windows.
  virtual void FileStarted(int index, const std::string& path) = 0;
  // False when nobody watches the bar (the scripted interface): the minimum display times that
  // keep a fast setup readable are then not waited for; the bar still takes every position.
  virtual bool Watched() const { return true; }
};

struct PasswordDialogTexts {
  std::string caption, prompt, wrongPassword, okText, cancelText;
};

// --- the component Internet setup's dialogs

// Control ids of the component download dialog (INET_SETUP_DLG).
namespace LvCtl {
constexpr int Download = 1;     // button; caption set by the owner
constexpr int Abort = 2;        // button; also what closing the window presses
constexpr int Icon = 100;       // intro view only
constexpr int List = 101;       // the component list
constexpr int StatusBar = 102;  // total size and time estimate
constexpr int Message = 103;    // intro view only
constexpr int Progress = 104;   // bar, 0 to 100; progress view only
constexpr int Status1 = 105;    // first status line; progress view only
constexpr int Status2 = 106;    // second status line; progress view only
}  // namespace LvCtl

// The command the download posts to the dialog when it has ended.
constexpr int kDownloadDoneCommand = 200;

struct ListViewColumn {
  std::string caption;
  int width = 0;  // pixels
};

// One row: the first column's text and the texts of the further columns (a missing one shows
// empty).
struct ListViewRow {
  std::string caption;
  std::vector<std::string> subItems;
  int imageIndex = 0;
};

// The open component download dialog as its owner changes it. Every call is made on the
// dialog's thread; the owner carries work of other threads there itself.
class TListViewWindow {
 public:
  virtual ~TListViewWindow() = default;
  virtual void SetControlText(int id, const std::string& text) = 0;
  virtual void ShowControl(int id, bool visible) = 0;
  virtual void EnableControl(int id, bool enabled) = 0;
  // PBM_SETPOS of the bar; positions above 100 show a full bar.
  virtual void SetProgressPosition(int position) = 0;
  // Refills the list with rows.
  virtual void SetRows(const std::vector<ListViewRow>& rows) = 0;
  // Starts the animation of the progress view.
  virtual void PlayAnimation() = 0;
  // The bytes the download has received since the dialog opened (a scripted run presses Abort
  // after a given count).
  virtual void BytesReceived(int64_t total) = 0;
  // Closes the dialog; its Execute returns result.
  virtual void EndDialog(int result) = 0;
  // The dialog's window, owner of the questions asked over it; null where there is none.
  virtual os::WindowHandle Handle() const { return nullptr; }
};

// The owner's side of the component download dialog: what a dialog procedure does.
class TListViewHandler {
 public:
  virtual ~TListViewHandler() = default;
  // The dialog has opened: fill it (texts, rows, buttons).
  virtual void OnInit(TListViewWindow& window) = 0;
  // A command: LvCtl::Download, LvCtl::Abort or kDownloadDoneCommand.
  virtual void OnCommand(TListViewWindow& window, int command) = 0;
  // Runs one piece of work that another thread sent to the dialog, or one command it posted,
  // waiting at most timeoutMs for it. True when something was handled.
  virtual bool DispatchPending(TListViewWindow& window, int timeoutMs) = 0;
  // The icons of the list's small image list, by resource name of the program; image i is the
  // i-th.
  virtual std::vector<std::string> Icons() const { return {}; }
  // An interface whose dialog waits in a window message loop instead of DispatchPending sets
  // notify while the dialog is open (and clears it with null): notify(0) must make the dialog's
  // thread call DispatchPending soon, notify(command) must deliver command to OnCommand there.
  virtual void WakeBy(std::function<void(int)> notify) { (void)notify; }
};

// The exit codes of the Linux setup program, one per way a run can end.
namespace RunCode {
constexpr int Completed = 0;
constexpr int Aborted = 1;     // declined, cancelled, a veto, a failed step, an invalid archive
constexpr int Interface = 2;   // the interface could not start, or the answers did not fit
constexpr int NoInternet = 8;  // the Internet library cannot be loaded (also on Windows)
}  // namespace RunCode

// How a run ended: the exit code and, unless it completed, why, in words for whoever ran it.
struct TRunOutcome {
  int code = RunCode::Completed;
  std::string reason;
};

// "completed", "aborted", "interface" or "internet": the name of an outcome's code.
const char* RunOutcomeName(int code);

class TUserInterface {
 public:
  virtual ~TUserInterface() = default;

  // MessageBoxA: the text as shown (line breaks already CR LF), the caption, the style; returns
  // one of the Id values.
  virtual int MessageBox(const std::string& text, const std::string& caption, uint32_t style,
                         os::WindowHandle owner = nullptr) = 0;
  // ShowConfirmDlg: true for Yes.
  virtual bool ConfirmDialog(const std::string& caption, const std::string& text,
                             const std::string& yesText, const std::string& noText) = 0;
  // ShowMessageDlg.
  virtual void MessageDialog(const std::string& caption, const std::string& text,
                             const std::string& okText) = 0;
  // ShowLicenseDlg: true when accepted with Yes.
  virtual bool LicenseDialog(const std::string& text) = 0;
  // ShowPasswordDlg: asks until check accepts a password (true) or the user cancels (false).
  virtual bool PasswordDialog(const PasswordDialogTexts& texts,
                              const std::function<bool(const std::string&)>& check) = 0;
  // The progress dialog: shown with the bar at 3, then runs onShow, which ends it through
  // Finish; returns the success given to Finish.
  virtual bool ProgressDialog(const std::string& caption, const std::string& text,
                              const std::string& cancelText,
                              const std::function<void(TProgressControl&)>& onShow) = 0;
  // BrowseForFolder: true when a folder was chosen; folder then holds its full path.
  virtual bool BrowseForFolder(const std::string& caption, const std::string& prompt,
                               std::string& folder) = 0;

  // The component choice dialog (NEED_DOWNLOAD_DLG), text as shown: 0 Cancel, 1 download
  // automatically, 2 download by hand, 3 local files. An interface without it answers 0.
  virtual int ChoiceDialog(const std::string& text);
  // The component download dialog (INET_SETUP_DLG) with the given columns, driven by handler
  // until it calls EndDialog; returns that result. An interface without it returns Id::Cancel
  // at once, as if the window had been closed before it opened.
  virtual int ListViewDialog(const std::vector<ListViewColumn>& columns, TListViewHandler& handler);

  // The run is over: reports what the interface left over (a scripted run: every answer that no
  // dialog used) and returns the first thing that went wrong with the interface itself during the
  // run (an answer that did not fit its dialog, an unused answer); empty when nothing did. Only
  // the first call reports.
  virtual std::string EndOfRun() { return {}; }
  // How the run ended; a transcript records it as its last line.
  virtual void RecordOutcome(const TRunOutcome& /*outcome*/) {}
};

// The process-wide user interface: the one set last, else the platform's default (the Win32
// dialogs on Windows; on Linux the one KX_UI selects, see CreateUserInterfaceFromEnvironment).
TUserInterface& Ui();
void SetUserInterface(std::unique_ptr<TUserInterface> ui);

// Linux: the interface KX_UI selects ("console" or "script"; unset: console on a terminal, else
// script when KX_ANSWERS is set), recording to KX_TRANSCRIPT when set. Raises Exception with a
// message for the user when none can be used (no terminal and no answers, an unknown KX_UI, an
// unreadable answer file); the program prints it and stops.
std::unique_ptr<TUserInterface> CreateUserInterfaceFromEnvironment();

// Ends the run as far as its user sees it, and returns the outcome as the program reports it:
// the interface reports what it left over; when the answers did not fit the dialogs, a run that
// completed or was aborted becomes RunCode::Interface with the first misfit as reason; the
// interface records the outcome (a transcript's last line); on Linux a run that did not complete
// is reported as "<program>: <reason>" on stderr. The interface stays open (it may still be in
// use on another thread when the process ends early).
TRunOutcome EndRun(const char* program, TRunOutcome outcome);

// Ends the run's user interface (the next Ui() starts a new one). A scripted run reports the
// answers it left unused on stderr here; the program calls this once at its end.
void CloseUserInterface();

}  // namespace kx
