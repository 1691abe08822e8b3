// The transcript of a run (KX_TRANSCRIPT): one JSON object per dialog shown, written and flushed
// when the dialog ends; and the user interface wrapper that records every dialog of another one.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/Ui.h"

namespace kx::script {

struct TranscriptEntry {
  // "box", "confirm", "license", "message", "password", "folder", "progress", "choice", "list"
  std::string kind;
  std::string caption;
  std::string text;  // as shown, line breaks as CR LF
  std::vector<std::string> buttons;
  // "ok", "cancel", "yes", "no", "abort", "retry", "ignore"; the folder chosen or "cancel";
  // "run", or "cancel N" when Cancel took effect while file N was written; the choice "0" to "3";
  // "download", "abort", "download abort N" (Abort confirmed after N bytes) or "cancel" (closed
  // otherwise) for the download dialog.
  std::string answer;
  std::optional<int> attempts;                    // password: passwords tried
  std::optional<int> position;                    // progress: final bar position
  std::optional<std::vector<std::string>> files;  // progress: each file started, in order
  std::optional<bool> result;                     // progress: the dialog's outcome
  std::optional<std::vector<std::string>> items;  // list: the rows shown when it opened
  std::optional<int64_t> bytes;                   // list: bytes the download received
  std::string error;                              // what went wrong; left out when empty
};

// The entry as one line of JSON, without line end:
// {"kind": ..., "caption": ..., "text": ..., "buttons": [...], "answer": ..., extras}
std::string FormatTranscriptEntry(const TranscriptEntry& entry);

// The outcome of the run as the transcript's last line, without line end:
// {"outcome": "aborted", "code": 1, "reason": "the user declined the licence"}
std::string FormatTranscriptOutcome(const TRunOutcome& outcome);

// The transcript file on the host, created empty (replacing an earlier one).
class TTranscript {
 public:
  // Raises Exception when the file cannot be created.
  explicit TTranscript(const std::string& hostPath);
  // Appends the entry as one line and flushes it; a failed write is reported once on stderr.
  void Write(const TranscriptEntry& entry);
  // Appends one line of JSON (without line end) the same way.
  void WriteLine(const std::string& json);

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::mutex mutex_;
  std::string path_;
  std::unique_ptr<std::FILE, Closer> file_;
  bool failed_ = false;
};

// Shows every dialog through inner and records it in the transcript. takeError, when given,
// returns the error the inner interface met in the dialog just answered (the scripted
// interface's TakeError).
class TTranscriptUserInterface : public TUserInterface {
 public:
  TTranscriptUserInterface(std::unique_ptr<TUserInterface> inner,
                           std::unique_ptr<TTranscript> transcript,
                           std::function<std::string()> takeError = {});

  TUserInterface& Inner() { return *inner_; }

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
  int ChoiceDialog(const std::string& text) override;
  int ListViewDialog(const std::vector<ListViewColumn>& columns,
                     TListViewHandler& handler) override;
  std::string EndOfRun() override { return inner_->EndOfRun(); }
  // Writes the outcome as the transcript's last line.
  void RecordOutcome(const TRunOutcome& outcome) override;

 private:
  class RecordingProgress;
  class RecordingList;

  // Runs show, which fills in the answer; writes entry (with the inner interface's error) when
  // show returns or raises.
  void Record(TranscriptEntry& entry, const std::function<void()>& show);
  void AddInnerError(TranscriptEntry& entry);

  std::unique_ptr<TUserInterface> inner_;
  std::unique_ptr<TTranscript> transcript_;
  std::function<std::string()> takeError_;
};

}  // namespace kx::script
