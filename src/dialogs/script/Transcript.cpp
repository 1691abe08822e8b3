// Writing the transcript of a run and recording the dialogs of any user interface in it.
#include "dialogs/script/Transcript.h"

#include <cerrno>
#include <cstring>

#include "base/KxError.h"
#include "base/Text.h"
#include "dialogs/ComponentDialogs.h"
#include "dialogs/SetupDialogs.h"
#include "platform/Terminal.h"

namespace kx::script {

std::string FormatTranscriptEntry(const TranscriptEntry& entry) {
  std::string line = "{\"kind\": " + JsonString(entry.kind);
  line += ", \"caption\": " + JsonString(entry.caption);
  line += ", \"text\": " + JsonString(entry.text);
  line += ", \"buttons\": [";
  for (size_t i = 0; i < entry.buttons.size(); ++i) {
    if (i > 0) line += ", ";
    line += JsonString(entry.buttons[i]);
  }
  line += "], \"answer\": " + JsonString(entry.answer);
  if (entry.attempts) line += ", \"attempts\": " + std::to_string(*entry.attempts);
  if (entry.position) line += ", \"position\": " + std::to_string(*entry.position);
  if (entry.files) {
    line += ", \"files\": [";
    for (size_t i = 0; i < entry.files->size(); ++i) {
      if (i > 0) line += ", ";
      line += JsonString((*entry.files)[i]);
    }
    line += "]";
  }
  if (entry.result) line += std::string(", \"result\": ") + (*entry.result ? "true" : "false");
  if (entry.items) {
    line += ", \"items\": [";
    for (size_t i = 0; i < entry.items->size(); ++i) {
      if (i > 0) line += ", ";
      line += JsonString((*entry.items)[i]);
    }
    line += "]";
  }
  if (entry.bytes) line += ", \"bytes\": " + std::to_string(*entry.bytes);
  if (!entry.error.empty()) line += ", \"error\": " + JsonString(entry.error);
  line += "}";
  return line;
}

TTranscript::TTranscript(const std::string& hostPath)
    : path_(hostPath), file_(std::fopen(hostPath.c_str(), "wb")) {
  if (!file_) {
    throw Exception(
        Format("cannot create the transcript \"%s\": %s", hostPath.c_str(), std::strerror(errno)));
  }
}

std::string FormatTranscriptOutcome(const TRunOutcome& outcome) {
  return "{\"outcome\": " + JsonString(RunOutcomeName(outcome.code)) +
         ", \"code\": " + std::to_string(outcome.code) +
         ", \"reason\": " + JsonString(outcome.reason) + "}";
}

void TTranscript::Write(const TranscriptEntry& entry) {
  WriteLine(FormatTranscriptEntry(entry));
}

void TTranscript::WriteLine(const std::string& json) {
  const std::string line = json + "\n";
  std::lock_guard lock(mutex_);
  const bool ok = std::fwrite(line.data(), 1, line.size(), file_.get()) == line.size() &&
                  std::fflush(file_.get()) == 0;
  if (!ok && !failed_) {
    failed_ = true;
    os::WriteErr(
        Format("cannot write the transcript \"%s\": %s\n", path_.c_str(), std::strerror(errno)));
  }
}

// Passes everything on to the real progress control and notes what the transcript shows: the
// bar's last position, the files started and the file during which Cancel took effect.
class TTranscriptUserInterface::RecordingProgress : public TProgressControl {
 public:
  explicit RecordingProgress(TProgressControl& inner) : inner_(inner) {}

  bool SetPosition(int percent) override {
    position_ = percent;
    const bool goOn = inner_.SetPosition(percent);
    if (!goOn && !cancelled_) {
      cancelled_ = true;
      cancelledDuring_ = current_;
    }
    return goOn;
  }
  void Finish(bool success) override { inner_.Finish(success); }
  void FileStarted(int index, const std::string& path) override {
    current_ = index;
    files_.push_back(path);
    inner_.FileStarted(index, path);
  }
  bool Watched() const override { return inner_.Watched(); }

  void Fill(TranscriptEntry& entry) const {
    entry.position = position_;
    entry.files = files_;
    if (!cancelled_) {
      entry.answer = "run";
    } else if (cancelledDuring_ >= 0) {
      entry.answer = "cancel " + std::to_string(cancelledDuring_);
    } else {
      entry.answer = "cancel";
    }
  }

 private:
  TProgressControl& inner_;
  int position_ = 3;
  std::vector<std::string> files_;
  int current_ = -1;
  bool cancelled_ = false;
  int cancelledDuring_ = -1;
};

namespace {

TranscriptEntry NewEntry(const char* kind, const std::string& caption, const std::string& text,
                         std::vector<std::string> buttons) {
  TranscriptEntry entry;
  entry.kind = kind;
  entry.caption = caption;
  entry.text = text;
  entry.buttons = std::move(buttons);
  return entry;
}

}  // namespace

TTranscriptUserInterface::TTranscriptUserInterface(std::unique_ptr<TUserInterface> inner,
                                                   std::unique_ptr<TTranscript> transcript,
                                                   std::function<std::string()> takeError)
    : inner_(std::move(inner)),
      transcript_(std::move(transcript)),
      takeError_(std::move(takeError)) {}

void TTranscriptUserInterface::AddInnerError(TranscriptEntry& entry) {
  if (!takeError_) return;
  const std::string error = takeError_();
  if (error.empty()) return;
  if (!entry.error.empty()) entry.error += "; ";
  entry.error += error;
}

void TTranscriptUserInterface::Record(TranscriptEntry& entry, const std::function<void()>& show) {
  try {
    show();
  } catch (const std::exception& e) {
    AddInnerError(entry);
    if (!entry.error.empty()) entry.error += "; ";
    entry.error += std::string("the dialog ended with an error: ") + e.what();
    transcript_->Write(entry);
    throw;
  } catch (...) {
    AddInnerError(entry);
    if (!entry.error.empty()) entry.error += "; ";
    entry.error += "the dialog ended with an error";
    transcript_->Write(entry);
    throw;
  }
  AddInnerError(entry);
  transcript_->Write(entry);
}

int TTranscriptUserInterface::MessageBox(const std::string& text, const std::string& caption,
                                         uint32_t style, os::WindowHandle owner) {
  TranscriptEntry entry = NewEntry("box", caption, text, {});
  for (const BoxButton& b : MessageBoxButtons(style))
    entry.buttons.emplace_back(b.label);
  int result = 0;
  Record(entry, [&] {
    result = inner_->MessageBox(text, caption, style, owner);
    entry.answer = ButtonWord(result);
  });
  return result;
}

bool TTranscriptUserInterface::ConfirmDialog(const std::string& caption, const std::string& text,
                                             const std::string& yesText,
                                             const std::string& noText) {
  TranscriptEntry entry = NewEntry("confirm", caption, text, {yesText, noText});
  bool yes = false;
  Record(entry, [&] {
    yes = inner_->ConfirmDialog(caption, text, yesText, noText);
    entry.answer = yes ? "yes" : "no";
  });
  return yes;
}

void TTranscriptUserInterface::MessageDialog(const std::string& caption, const std::string& text,
                                             const std::string& okText) {
  TranscriptEntry entry = NewEntry("message", caption, text, {okText});
  Record(entry, [&] {
    inner_->MessageDialog(caption, text, okText);
    entry.answer = "ok";
  });
}

bool TTranscriptUserInterface::LicenseDialog(const std::string& text) {
  TranscriptEntry entry = NewEntry("license", "License Agreement", text, {"&Yes", "&No"});
  bool yes = false;
  Record(entry, [&] {
    yes = inner_->LicenseDialog(text);
    entry.answer = yes ? "yes" : "no";
  });
  return yes;
}

bool TTranscriptUserInterface::PasswordDialog(
    const PasswordDialogTexts& texts, const std::function<bool(const std::string&)>& check) {
  // The passwords typed are never written down; only how many were tried.
  TranscriptEntry entry =
      NewEntry("password", texts.caption, texts.prompt, {texts.okText, texts.cancelText});
  int attempts = 0;
  bool accepted = false;
  Record(entry, [&] {
    accepted = inner_->PasswordDialog(texts, [&](const std::string& candidate) {
      ++attempts;
      entry.attempts = attempts;
      return check(candidate);
    });
    entry.answer = accepted ? "ok" : "cancel";
    entry.attempts = attempts;
  });
  return accepted;
}

bool TTranscriptUserInterface::ProgressDialog(
    const std::string& caption, const std::string& text, const std::string& cancelText,
    const std::function<void(TProgressControl&)>& onShow) {
  TranscriptEntry entry = NewEntry("progress", caption, text, {cancelText});
  entry.position = 3;
  entry.files.emplace();
  bool success = false;
  Record(entry, [&] {
    std::optional<RecordingProgress> recorder;
    try {
      success = inner_->ProgressDialog(caption, text, cancelText, [&](TProgressControl& control) {
        // What the inner interface met before the dialog came up belongs to this entry, not to
        // a dialog shown from inside onShow.
        AddInnerError(entry);
        recorder.emplace(control);
        if (onShow) onShow(*recorder);
      });
    } catch (...) {
      if (recorder) recorder->Fill(entry);
      throw;
    }
    if (recorder) {
      recorder->Fill(entry);
    } else {
      entry.answer = success ? "run" : "cancel";
    }
    entry.result = success;
  });
  return success;
}

bool TTranscriptUserInterface::BrowseForFolder(const std::string& caption,
                                               const std::string& prompt, std::string& folder) {
  TranscriptEntry entry = NewEntry("folder", caption, prompt, {"OK", "Cancel"});
  bool chosen = false;
  Record(entry, [&] {
    chosen = inner_->BrowseForFolder(caption, prompt, folder);
    entry.answer = chosen ? folder : "cancel";
  });
  return chosen;
}

}  // namespace kx::script

namespace kx::script {

// Stands between the download dialog's owner and the inner interface's window: passes every call
// on and notes what the transcript shows (the texts and rows it opened with, the presses, the
// bar, the bytes and the end).
class TTranscriptUserInterface::RecordingList : public TListViewHandler, public TListViewWindow {
 public:
  RecordingList(TListViewHandler& inner, TTranscriptUserInterface& owner, TranscriptEntry& entry)
      : inner_(inner), owner_(owner), entry_(entry) {}

  // TListViewHandler
  void OnInit(TListViewWindow& window) override {
    window_ = &window;
    // What the inner interface met before the dialog came up belongs to this entry.
    owner_.AddInnerError(entry_);
    inner_.OnInit(*this);
    entry_.text = model_.Text(LvCtl::Message);
    entry_.buttons = {model_.Text(LvCtl::Download), model_.Text(LvCtl::Abort)};
    entry_.items.emplace();
    for (const ListViewRow& row : model_.Rows())
      entry_.items->push_back(TListViewModel::RowText(row));
  }
  void OnCommand(TListViewWindow& window, int command) override {
    window_ = &window;
    if (command == LvCtl::Download) downloadPressed_ = true;
    const int64_t bytes = model_.Bytes();
    inner_.OnCommand(*this, command);
    if (command == LvCtl::Abort && model_.Ended() && !answer_) {
      answer_ = downloadPressed_ ? "download abort " + std::to_string(bytes) : "abort";
    }
  }
  bool DispatchPending(TListViewWindow& window, int timeoutMs) override {
    window_ = &window;
    return inner_.DispatchPending(*this, timeoutMs);
  }

  // TListViewWindow
  void SetControlText(int id, const std::string& text) override {
    model_.SetControlText(id, text);
    window_->SetControlText(id, text);
  }
  void ShowControl(int id, bool visible) override {
    model_.ShowControl(id, visible);
    window_->ShowControl(id, visible);
  }
  void EnableControl(int id, bool enabled) override {
    model_.EnableControl(id, enabled);
    window_->EnableControl(id, enabled);
  }
  void SetProgressPosition(int position) override {
    model_.SetProgressPosition(position);
    window_->SetProgressPosition(position);
  }
  void SetRows(const std::vector<ListViewRow>& rows) override {
    model_.SetRows(rows);
    window_->SetRows(rows);
  }
  void PlayAnimation() override {
    model_.PlayAnimation();
    window_->PlayAnimation();
  }
  void BytesReceived(int64_t total) override {
    model_.BytesReceived(total);
    window_->BytesReceived(total);
  }
  void EndDialog(int result) override {
    model_.EndDialog(result);
    window_->EndDialog(result);
  }

  void Fill(TranscriptEntry& entry) const {
    if (answer_) {
      entry.answer = *answer_;
    } else {
      entry.answer = downloadPressed_ ? "download" : "cancel";
    }
    entry.position = model_.Position();
    entry.bytes = model_.Bytes();
  }

 private:
  TListViewHandler& inner_;
  TTranscriptUserInterface& owner_;
  TranscriptEntry& entry_;
  TListViewWindow* window_ = nullptr;
  TListViewModel model_;
  bool downloadPressed_ = false;
  std::optional<std::string> answer_;
};

int TTranscriptUserInterface::ChoiceDialog(const std::string& text) {
  TranscriptEntry entry = NewEntry("choice", kInternetSetupCaption, text,
                                   {kChoiceOptions[0], kChoiceOptions[1], kChoiceOptions[2]});
  entry.buttons.emplace_back("OK");
  entry.buttons.emplace_back("Cancel");
  int choice = 0;
  Record(entry, [&] {
    choice = inner_->ChoiceDialog(text);
    entry.answer = std::to_string(choice);
  });
  return choice;
}

int TTranscriptUserInterface::ListViewDialog(const std::vector<ListViewColumn>& columns,
                                             TListViewHandler& handler) {
  TranscriptEntry entry = NewEntry("list", kInternetSetupCaption, "", {});
  int result = Id::Cancel;
  Record(entry, [&] {
    RecordingList recorder(handler, *this, entry);
    try {
      result = inner_->ListViewDialog(columns, recorder);
    } catch (...) {
      recorder.Fill(entry);
      throw;
    }
    recorder.Fill(entry);
  });
  return result;
}

void TTranscriptUserInterface::RecordOutcome(const TRunOutcome& outcome) {
  inner_->RecordOutcome(outcome);
  transcript_->WriteLine(FormatTranscriptOutcome(outcome));
}

}  // namespace kx::script
