// The scripted user interface: every dialog takes the next line of the answer file. A line of
// another kind, an answer the dialog cannot take, or no line left is an error (reported at once)
// and the dialog is answered as Cancel.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "dialogs/Ui.h"
#include "dialogs/script/ScriptAnswers.h"

namespace kx::script {

class TScriptUserInterface : public TUserInterface {
 public:
  // Receives each error and each unused answer as one line of text (without line end).
  using ErrorSink = std::function<void(const std::string&)>;

  // Without a sink the messages go to stderr.
  explicit TScriptUserInterface(TScriptAnswers answers, ErrorSink sink = {});
  // Reports the unused answers unless Finish already did.
  ~TScriptUserInterface() override;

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

  // The component choice dialog: 0 Cancel, 1 automatic download, 2 manual download, 3 local
  // files.
  int ChoiceDialog(const std::string& text) override;
  // The answer to the component list-view dialog; an error answers it with Abort.
  ListAnswer ListDialog(const std::string& text);
  // Runs the component download dialog by its "list" lines: presses Download, or Abort at once,
  // or Abort once the download has received N bytes. When the Abort question is answered No, a
  // "list" line that follows at once is the next instruction (without one a running download
  // goes on to its end, and a dialog whose download never started is closed with an error).
  int ListViewDialog(const std::vector<ListViewColumn>& columns,
                     TListViewHandler& handler) override;

  // Reports the unused answers (Finish) and returns the first error of the run: a reported
  // misfit, else the first unused answer; empty when the answers fitted every dialog.
  std::string EndOfRun() override;

  // The errors of the dialog answered last (several joined by "; "), once; empty when none.
  std::string TakeError();
  // Reports every unused answer through the sink and returns how many there were. Only the first
  // call reports.
  size_t Finish();

 private:
  class Progress;
  class ListWindow;

  // True when the next unused line is a "list" line.
  bool NextIsList();

  // The next line when it is of kind and is used up; nothing (with the error recorded) when
  // none is left or the next one is of another kind, which then stays for a later dialog.
  std::optional<AnswerLine> Take(AnswerKind kind, const std::string& dialog,
                                 const std::string& cancelLabel);
  // Records that line does not answer dialog.
  void Reject(const AnswerLine& line, const std::string& dialog, const std::string& valid,
              const std::string& cancelLabel);
  void Report(const std::string& message);

  std::recursive_mutex mutex_;
  TScriptAnswers answers_;
  ErrorSink sink_;
  std::string error_;
  std::string firstProblem_;  // the first error of the run
  bool finished_ = false;
};

}  // namespace kx::script
