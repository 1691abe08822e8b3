// Writing the transcript of a run and recording the dialogs of any user interface in it.
#include "dialogs/script/Transcript.h"

#include <cerrno>
#include <cstring>

#include "base/KxError.h"
#include "base/Text.h"
#include "dialogs/SetupDialogs.h"
#include "platform/Terminal.h"

namespace kx::script {

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          out += Format("\\u%04x", c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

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

void TTranscript::Write(const TranscriptEntry& entry) {
  const std::string line = FormatTranscriptEntry(entry) + "\n";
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
