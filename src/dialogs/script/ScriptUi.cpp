// The scripted user interface: answers from the answer file, errors reported on the spot and
// answered as Cancel, unused answers reported at the end.
#include "dialogs/script/ScriptUi.h"

#include <utility>

#include "base/Text.h"
#include "dialogs/ComponentDialogs.h"
#include "dialogs/SetupDialogs.h"
#include "platform/Terminal.h"

namespace kx::script {

namespace {

constexpr size_t kMaxPasswordLength = 127;  // what the password edit of the dialog takes

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

std::string Named(const char* what, const std::string& caption) {
  return caption.empty() ? std::string(what) : std::string(what) + " " + Quoted(caption);
}

// "a, b or c"
std::string Alternatives(const std::vector<std::string>& words) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += i + 1 == words.size() ? " or " : ", ";
    text += words[i];
  }
  return text;
}

}  // namespace

// The progress control of one scripted progress dialog: Cancel is pressed once the file the
// answer names starts (or at once when the dialog had no valid answer).
class TScriptUserInterface::Progress : public TProgressControl {
 public:
  Progress(int cancelAt, bool cancelAtOnce) : cancelAt_(cancelAt), cancelled_(cancelAtOnce) {}

  bool SetPosition(int) override { return !cancelled_; }
  void Finish(bool success) override {
    finished_ = true;
    success_ = success;
  }
  void FileStarted(int index, const std::string&) override {
    if (index + 1 > filesSeen_) filesSeen_ = index + 1;
    if (cancelAt_ >= 0 && index >= cancelAt_) {
      cancelled_ = true;
      reached_ = true;
    }
  }

  bool Watched() const override { return false; }

  bool Outcome() const { return finished_ && success_; }
  bool CancelNotReached() const { return cancelAt_ >= 0 && !reached_; }
  int FilesSeen() const { return filesSeen_; }

 private:
  int cancelAt_;
  bool cancelled_;
  bool reached_ = false;
  bool finished_ = false;
  bool success_ = false;
  int filesSeen_ = 0;
};

TScriptUserInterface::TScriptUserInterface(TScriptAnswers answers, ErrorSink sink)
    : answers_(std::move(answers)), sink_(std::move(sink)) {
  if (!sink_) sink_ = [](const std::string& line) { os::WriteErr(line + "\n"); };
}

TScriptUserInterface::~TScriptUserInterface() {
  Finish();
}

void TScriptUserInterface::Report(const std::string& message) {
  sink_(message);
  if (firstProblem_.empty()) firstProblem_ = message;
  if (!error_.empty()) error_ += "; ";
  error_ += message;
}

std::optional<AnswerLine> TScriptUserInterface::Take(AnswerKind kind, const std::string& dialog,
                                                     const std::string& cancelLabel) {
  const AnswerLine* next = answers_.Peek();
  if (next == nullptr) {
    Report(Format("%s: no answer left for the %s (a \"%s\" line was expected); answered %s",
                  answers_.Source().c_str(), dialog.c_str(), KindName(kind), cancelLabel.c_str()));
    return std::nullopt;
  }
  if (next->kind != kind) {
    Report(
        Format("%s:%d: \"%s\" does not answer the %s (a \"%s\" line was expected); "
               "answered %s",
               answers_.Source().c_str(), next->lineNumber, next->Display().c_str(), dialog.c_str(),
               KindName(kind), cancelLabel.c_str()));
    return std::nullopt;
  }
  AnswerLine line = *next;
  answers_.Pop();
  return line;
}

void TScriptUserInterface::Reject(const AnswerLine& line, const std::string& dialog,
                                  const std::string& valid, const std::string& cancelLabel) {
  Report(Format("%s:%d: \"%s\" is not an answer to the %s (%s); answered %s",
                answers_.Source().c_str(), line.lineNumber, line.Display().c_str(), dialog.c_str(),
                valid.c_str(), cancelLabel.c_str()));
}

int TScriptUserInterface::MessageBox(const std::string& /*text*/, const std::string& caption,
                                     uint32_t style, os::WindowHandle /*owner*/) {
  std::lock_guard lock(mutex_);
  error_.clear();
  const std::vector<BoxButton> buttons = MessageBoxButtons(style);
  const int cancelId = CancelLikeButton(style);
  std::string cancelLabel;
  std::vector<std::string> words;
  for (const BoxButton& b : buttons) {
    words.push_back(b.word);
    if (b.id == cancelId) cancelLabel = b.label;
  }
  const std::string dialog = Named("message box", caption);
  const std::optional<AnswerLine> line = Take(AnswerKind::Box, dialog, cancelLabel);
  if (!line) return cancelId;
  for (const BoxButton& b : buttons) {
    if (SameText(line->answer, b.word)) return b.id;
  }
  Reject(*line, dialog, Alternatives(words), cancelLabel);
  return cancelId;
}

bool TScriptUserInterface::ConfirmDialog(const std::string& caption, const std::string& /*text*/,
                                         const std::string& /*yesText*/,
                                         const std::string& /*noText*/) {
  std::lock_guard lock(mutex_);
  error_.clear();
  const std::string dialog = Named("confirmation", caption);
  const std::optional<AnswerLine> line = Take(AnswerKind::Confirm, dialog, "No");
  if (!line) return false;
  const std::optional<bool> yes = ParseYesNo(line->answer);
  if (!yes) Reject(*line, dialog, "yes or no", "No");
  return yes.value_or(false);
}

void TScriptUserInterface::MessageDialog(const std::string& caption, const std::string& /*text*/,
                                         const std::string& /*okText*/) {
  std::lock_guard lock(mutex_);
  error_.clear();
  const std::string dialog = Named("message", caption);
  const std::optional<AnswerLine> line = Take(AnswerKind::Message, dialog, "OK");
  if (line && !SameText(line->answer, "ok")) Reject(*line, dialog, "ok", "OK");
}

bool TScriptUserInterface::LicenseDialog(const std::string& /*text*/) {
  std::lock_guard lock(mutex_);
  error_.clear();
  const std::string dialog = "licence agreement";
  const std::optional<AnswerLine> line = Take(AnswerKind::License, dialog, "No");
  if (!line) return false;
  const std::optional<bool> yes = ParseYesNo(line->answer);
  if (!yes) Reject(*line, dialog, "yes or no", "No");
  return yes.value_or(false);
}

bool TScriptUserInterface::PasswordDialog(const PasswordDialogTexts& texts,
                                          const std::function<bool(const std::string&)>& check) {
  std::lock_guard lock(mutex_);
  error_.clear();
  const std::string dialog = Named("password dialog", texts.caption);
  for (;;) {
    const std::optional<AnswerLine> line = Take(AnswerKind::Password, dialog, "Cancel");
    if (!line) return false;
    const std::optional<std::string> typed = ParsePasswordAnswer(line->answer);
    if (!typed) return false;
    if (check(typed->substr(0, kMaxPasswordLength))) return true;
  }
}

bool TScriptUserInterface::ProgressDialog(const std::string& caption, const std::string& /*text*/,
                                          const std::string& /*cancelText*/,
                                          const std::function<void(TProgressControl&)>& onShow) {
  std::optional<AnswerLine> line;
  std::optional<int> cancelAt;
  const std::string dialog = Named("progress dialog", caption);
  {
    std::lock_guard lock(mutex_);
    error_.clear();
    line = Take(AnswerKind::Progress, dialog, "Cancel");
    if (line) {
      cancelAt = ParseProgressAnswer(line->answer);
      if (!cancelAt) Reject(*line, dialog, "run or cancel N", "Cancel");
    }
  }
  Progress progress(cancelAt.value_or(-1), !cancelAt.has_value());
  progress.SetPosition(3);
  if (onShow) onShow(progress);
  if (progress.CancelNotReached()) {
    std::lock_guard lock(mutex_);
    Report(Format("%s:%d: \"%s\" was not used: the %s wrote %d file(s)", answers_.Source().c_str(),
                  line->lineNumber, line->Display().c_str(), dialog.c_str(), progress.FilesSeen()));
  }
  return progress.Outcome();
}

bool TScriptUserInterface::BrowseForFolder(const std::string& caption,
                                           const std::string& /*prompt*/, std::string& folder) {
  std::lock_guard lock(mutex_);
  error_.clear();
  const std::string dialog = Named("folder dialog", caption);
  const std::optional<AnswerLine> line = Take(AnswerKind::Folder, dialog, "Cancel");
  if (!line || SameText(line->answer, "cancel")) return false;
  if (!IsFullWindowsPath(line->answer)) {
    Reject(*line, dialog, "a full Windows path such as C:\\Program Files\\App, or cancel",
           "Cancel");
    return false;
  }
  folder = line->answer;
  return true;
}

int TScriptUserInterface::ChoiceDialog(const std::string& /*text*/) {
  std::lock_guard lock(mutex_);
  error_.clear();
  const std::string dialog = "component choice dialog";
  const std::optional<AnswerLine> line = Take(AnswerKind::Choice, dialog, "Cancel");
  if (!line) return 0;
  const std::optional<int> choice = ParseChoiceAnswer(line->answer);
  if (!choice) Reject(*line, dialog, "0, 1, 2 or 3", "Cancel");
  return choice.value_or(0);
}

ListAnswer TScriptUserInterface::ListDialog(const std::string& /*text*/) {
  std::lock_guard lock(mutex_);
  error_.clear();
  const std::string dialog = "component download dialog";
  const std::optional<AnswerLine> line = Take(AnswerKind::List, dialog, "Abort");
  if (!line) return {};
  const std::optional<ListAnswer> answer = ParseListAnswer(line->answer);
  if (!answer) Reject(*line, dialog, "download, abort or download abort N", "Abort");
  return answer.value_or(ListAnswer{});
}

// The download dialog of a scripted run: notes when the bytes received reach the count after
// which the answer presses Abort.
class TScriptUserInterface::ListWindow : public TListViewModel {
 public:
  void BytesReceived(int64_t total) override {
    TListViewModel::BytesReceived(total);
    if (abortAfter && total >= *abortAfter) {
      abortAfter.reset();
      abortDue = true;
    }
  }

  std::optional<int64_t> abortAfter;
  bool abortDue = false;
  bool downloadPressed = false;
};

bool TScriptUserInterface::NextIsList() {
  std::lock_guard lock(mutex_);
  const AnswerLine* next = answers_.Peek();
  return next != nullptr && next->kind == AnswerKind::List;
}

int TScriptUserInterface::ListViewDialog(const std::vector<ListViewColumn>& /*columns*/,
                                         TListViewHandler& handler) {
  constexpr int kDispatchWaitMs = 100;
  ListWindow window;
  const ListAnswer first = ListDialog("");
  handler.OnInit(window);
  const auto follow = [&](const ListAnswer& answer) {
    window.abortAfter = answer.download ? answer.abortAfter : std::nullopt;
    if (!answer.download) {
      window.abortDue = true;
    } else if (!window.downloadPressed) {
      window.downloadPressed = true;
      handler.OnCommand(window, LvCtl::Download);
    }
  };
  follow(first);
  while (!window.Ended()) {
    if (!window.abortDue) {
      handler.DispatchPending(window, kDispatchWaitMs);
      continue;
    }
    window.abortDue = false;
    handler.OnCommand(window, LvCtl::Abort);
    if (window.Ended()) break;
    // The Abort question was answered No.
    if (NextIsList()) {
      follow(ListDialog(""));
    } else if (!window.downloadPressed) {
      std::lock_guard lock(mutex_);
      Report(
          Format("%s: no answer left for the component download dialog after Abort was "
                 "declined (a \"list\" line was expected); the dialog was closed",
                 answers_.Source().c_str()));
      window.EndDialog(Id::Cancel);
    }
  }
  if (window.abortAfter) {
    std::lock_guard lock(mutex_);
    Report(
        Format("%s: \"abort after %lld bytes\" was not used: the download ended after %lld "
               "bytes",
               answers_.Source().c_str(), static_cast<long long>(*window.abortAfter),
               static_cast<long long>(window.Bytes())));
  }
  return window.Result();
}

std::string TScriptUserInterface::TakeError() {
  std::lock_guard lock(mutex_);
  return std::exchange(error_, {});
}

size_t TScriptUserInterface::Finish() {
  std::lock_guard lock(mutex_);
  if (finished_) return 0;
  finished_ = true;
  const std::vector<AnswerLine> rest = answers_.TakeRest();
  for (const AnswerLine& line : rest) {
    const std::string message = Format("%s:%d: answer not used: \"%s\"", answers_.Source().c_str(),
                                       line.lineNumber, line.Display().c_str());
    sink_(message);
    if (firstProblem_.empty()) firstProblem_ = message;
  }
  return rest.size();
}

std::string TScriptUserInterface::EndOfRun() {
  Finish();
  std::lock_guard lock(mutex_);
  return firstProblem_;
}

}  // namespace kx::script
